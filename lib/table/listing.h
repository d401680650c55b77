// Printed listings of a table: aligned text in the columns' display
// formats, comma-separated values, and comma-separated values for a
// spreadsheet (dates as day-month-year texts, a date-time column as two
// cells).  The functions here build lines from rows of fields; the
// printing command reads the table and writes the lines.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

enum class listing_form {
    text,   // display formats, cells separated by one blank
    comma,  // comma-separated values
    sheet,  // comma-separated values for a spreadsheet
};

// How a column prints in the comma forms, from the end of its format.
enum class listing_kind {
    plain,     // the quoted raw display form
    date,      // format ending in "d": the date text in one cell
    datetime,  // format ending in "dt": date text and time (two cells in a sheet)
};

struct listing_column {
    int index = 0;                 // the column's field in a row
    std::string label;             // header text
    const char* format = nullptr;  // display format, nullptr for none
};

listing_kind listing_kind_of(const char* format);

// Appends the date text of a stored value YYYYMMDD[.HHMM[SS]]:
// "15-Mar-2024", then for values longer than 12 characters a blank and
// "09:30", then for values longer than 14 ":" and the seconds.  With
// two_cells the time is a second cell: a comma instead of the blank, and
// an empty second cell when the value has no time.  A value that does not
// begin with exactly eight digits, or whose month is not 01 to 12, gives
// "????" ("????,????" for two cells).
void listing_date(std::string_view value, bool two_cells, std::string& out);

// Appends a comma-separated cell: leading blanks dropped, each double
// quote doubled, the whole put between double quotes when it held a
// double quote or a comma.
void csv_cell(std::string_view text, std::string& out);

// Builds the lines of one listing.  Each function appends one line,
// newline included, to out.
class listing {
public:
    listing(listing_form form, std::span<const listing_column> columns);

    // The header line: the labels (in text form laid out by the formats
    // with the label switch of the formats on).
    void header(std::string& out) const;
    // The dash line under the header (text form only; appends nothing in
    // the comma forms): for each column as many "-" as its format's width.
    void dashes(std::string& out) const;
    // One data line; fields holds at least the highest chosen column + 1.
    void row(const std::string_view* fields, std::string& out) const;

private:
    struct column {
        listing_column c;
        listing_kind kind;
    };
    listing_form form_;
    std::vector<column> cols_;
};

}  // namespace velkor
