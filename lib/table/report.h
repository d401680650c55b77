// Report files: a few header lines printed once, then a template of lines
// printed for every row of a table.  Fields in the template name columns:
// "@Name" writes the column's value into the line at the field's place,
// "$Name" sets the variable Name to it for the line's expansion; either may
// be followed by ":start" or ":start-end" to take only those characters.
// Every template line is expanded with glob before it is printed.
//
// A value written in place comes from the table, not from the report's
// author: it is put into the line so that the expansion takes it
// literally (its quotes, backslashes, "$" and backquotes mean nothing).
// The author's own template text keeps the full expansion.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velkor.h"

namespace velkor {

// Reads a report file.  Lines beginning with "#" before the template are
// comments.  The first nheader other lines are header lines, each handed
// (with its newline) to header_line as it is read; after them and any
// further comment lines, every line to the end of the file is a template
// line (held without its newline).  nullopt when the file ends before the
// header lines and the first template line were read.
std::optional<vec> report_read(FILE* in, long nheader, const std::function<void(const std::string&)>& header_line);

struct report_field {
    std::string name;   // the column name
    std::size_t line;   // the template line it is in
    std::size_t pos;    // offset of its "@" or "$"
    int col = -1;       // the column's index, set by the caller
    bool env = false;   // "$": sets a variable; "@": written in place
    long start = 0;     // first character wanted, from 1; 0 for none
    long count = 0;     // number of characters wanted; 0 or less for the rest
};

// The part of a field's text that the field wants: leading blanks
// dropped, then from character start (nothing when start lies beyond the
// end), then at most count characters.
std::string_view report_cut(std::string_view text, long start, long count);

// A text for glob and the variables to set while it is expanded.
struct report_expansion {
    std::string text;
    std::vector<std::pair<std::string, std::string>> vars;
};

// The text whose glob expansion is the expansion of line, with every
// character marked in literal taken as it is.  Literal characters in a
// backquoted command of the line reach the command's shell as a quoted
// variable (REPORT_AT_1, REPORT_AT_2 ... in vars) instead of as command
// text.  A "\" or "$" of the line directly before a literal character is
// taken literally as well.
report_expansion report_literal(std::string_view line, const std::vector<bool>& literal);

// A parsed template.
class report_template {
public:
    // Parses the lines: "\@" becomes a blank and an "@" that starts no
    // field; "@" and "$" start fields; the "@" and the name of an in-place
    // field and the ":start-end" of any field are blanked.
    explicit report_template(vec lines);

    std::vector<report_field>& fields() { return fields_; }
    const std::vector<report_field>& fields() const { return fields_; }
    std::size_t size() const { return lines_.size(); }
    // The template line as parsed (fields blanked).
    const std::string& line(std::size_t i) const { return lines_[i]; }

    // Line i for one row: value(col) gives a column's unpadded display
    // text.  Variable fields are set with velkor::setenv; in-place fields
    // write their text over a copy of the line (which grows when a text
    // runs past its end); the result is glob's expansion of that line.
    std::string expand(std::size_t i, const std::function<std::string(int col)>& value) const;

private:
    vec lines_;
    std::vector<report_field> fields_;
    std::vector<std::pair<std::size_t, std::size_t>> by_line_;  // [first, last) field of each line
};

}  // namespace velkor
