/*
 * Checks how stored table rows are turned into text, comma-separated and sheet listings. The
 * helper tests cover dates, cell quoting and the kind of column a format denotes. The fixture then
 * builds a listing from a form and a set of columns, and appends header, dashes and rows to one
 * string that is compared whole.
 */
#include "listing.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "format.h"

using namespace velkor;

namespace {

// Clears DB_DATEFMT before the first test runs, because the text form's expected dates, such as
// 15/03/24, are day first and must not depend on the caller's environment.
class DayFirst : public testing::Environment {
public:
    void SetUp() override { velkor::unsetenv("DB_DATEFMT"); }
};
// The initializer registers the environment during static initialization, ahead of the test run.
// GoogleTest takes ownership of the object, so it must not be deleted here.
const testing::Environment* const day_first = testing::AddGlobalTestEnvironment(new DayFirst);

std::string date(std::string_view v, bool two) {
    std::string out;
    listing_date(v, two, out);
    return out;
}

// The brackets make leading and trailing blanks visible in a failure, and show that csv_cell
// appends to out and does not replace it.
std::string cell(std::string_view v) {
    std::string out = "[";
    csv_cell(v, out);
    return out + "]";
}

TEST(ListingDate, StoredValuesToDayMonthYear) {
    // The length decides how much time is shown: 13 characters give hours and minutes, 15 also
    // seconds, and anything between falls back to the shorter form. With two cells the comma is
    // written even without a time, so later columns stay in place.
    struct Case {
        const char* value;
        const char* one;  // one cell
        const char* two;  // two cells
    } cases[] = {
        {"20240315", "15-Mar-2024", "15-Mar-2024,"},
        {"20240315.0930", "15-Mar-2024 09:30", "15-Mar-2024,09:30"},
        {"20240315.093005", "15-Mar-2024 09:30:05", "15-Mar-2024,09:30:05"},
        {"20240315.09300", "15-Mar-2024 09:30", "15-Mar-2024,09:30"},  // 14 characters: no seconds
        {"20240315.093", "15-Mar-2024", "15-Mar-2024,"},           // 12 characters: no time
        {"20021231", "31-Dec-2002", "31-Dec-2002,"},
        {"20020101", "01-Jan-2002", "01-Jan-2002,"},
        {"", "????", "????,????"},
        {"2024031", "????", "????,????"},         // seven digits
        {"202403151", "????", "????,????"},       // nine digits
        {"x20240315", "????", "????,????"},
        {"20241315", "????", "????,????"},        // month 13
        {"20240015.1200", "????", "????,????"},   // month 00
    };
    for (const auto& c : cases) {
        EXPECT_EQ(date(c.value, false), c.one) << c.value;
        EXPECT_EQ(date(c.value, true), c.two) << c.value;
    }
}

// Leading blanks are dropped before quoting, while trailing ones stay. Only a comma or a quote
// brings on the quotes, and inner quotes are doubled.
TEST(ListingCell, QuotingOfCommaSeparatedCells) {
    EXPECT_EQ(cell("plain text"), "[plain text]");
    EXPECT_EQ(cell("   12.50"), "[12.50]");
    EXPECT_EQ(cell(""), "[]");
    EXPECT_EQ(cell("Hinge, brass"), "[\"Hinge, brass\"]");
    EXPECT_EQ(cell("6\" nail"), "[\"6\"\" nail\"]");
    EXPECT_EQ(cell("  \"a\",b"), "[\"\"\"a\"\",b\"]");
    EXPECT_EQ(cell("trailing  "), "[trailing  ]");
}

TEST(ListingKind, FromTheEndOfTheFormat) {
    EXPECT_EQ(listing_kind_of(nullptr), listing_kind::plain);
    EXPECT_EQ(listing_kind_of("10d"), listing_kind::date);
    EXPECT_EQ(listing_kind_of("17dt"), listing_kind::datetime);
    EXPECT_EQ(listing_kind_of("8n2"), listing_kind::plain);
    EXPECT_EQ(listing_kind_of("10s"), listing_kind::plain);
}

class Listing : public testing::Test {
protected:
    void SetUp() override { fmt_labels = false; }
    // Columns: Part (6s), Price (8n2), When (17dt), Name (10s), Ordered (10d).
    std::vector<listing_column> cols = {
        {0, "Part", "6s"}, {1, "Price", "8n2"}, {2, "When", "17dt"}, {3, "Name", "10s"}, {4, "Ordered", "10d"}};
    std::vector<std::string_view> row1 = {"P1", "3.14159", "20240315.093005", "Bolt, hex", "20240315"};
    // The empty fields show how each form treats missing values, and the quote in the first forces
    // CSV escaping.
    std::vector<std::string_view> row2 = {"P\"2", "", "", "", ""};

    std::string lines(listing_form form) {
        const listing l(form, cols);
        std::string out;
        l.header(out);
        l.dashes(out);
        l.row(row1.data(), out);
        l.row(row2.data(), out);
        return out;
    }
};

TEST_F(Listing, TextFormUsesDisplayFormats) {
    // The widths 6, 8, 17, 10 and 10 plus four separating blanks make 55 characters. The second
    // row shows three and pads with 52.
    EXPECT_EQ(lines(listing_form::text),
              "Part      Price When              Name       Ordered   \n"
              "------ -------- ----------------- ---------- ----------\n"
              "P1         3.14 15/03/24-09:30:05 Bolt, hex  15/03/24  \n"
              "P\"2" + std::string(52, ' ') + "\n");
    EXPECT_FALSE(fmt_labels);  // only on while the header is laid out
}

TEST_F(Listing, CommaForm) {
    EXPECT_EQ(lines(listing_form::comma),
              "Part,Price,When,Name,Ordered\n"
              "P1,3.14,15-Mar-2024 09:30:05,\"Bolt, hex\",15-Mar-2024\n"
              "\"P\"\"2\",,????,,????\n");
}

TEST_F(Listing, SheetFormSplitsDateTimes) {
    EXPECT_EQ(lines(listing_form::sheet),
              "Part,Price,Date,Time,Name,Ordered\n"
              "P1,3.14,15-Mar-2024,09:30:05,\"Bolt, hex\",15-Mar-2024\n"
              "\"P\"\"2\",,????,????,,????\n");
    // Under the labels When and Time the split column is headed Date,Time. A different label is
    // kept, with an empty cell after it so that the header has as many cells as the rows.
    cols[2].label = "Time";
    const listing time(listing_form::sheet, cols);
    std::string out;
    time.header(out);
    EXPECT_EQ(out, "Part,Price,Date,Time,Name,Ordered\n");
    cols[2].label = "Logged, at";
    const listing other(listing_form::sheet, cols);
    out.clear();
    other.header(out);
    EXPECT_EQ(out, "Part,Price,\"Logged, at\",,Name,Ordered\n");
}

TEST_F(Listing, ChosenColumnsInTheirOrder) {
    // The first member picks the field of the row, and the order of this vector sets the output
    // order: field 3 comes before field 0.
    cols = {{3, "Name", "10s"}, {0, "Part", "6s"}};
    const listing l(listing_form::comma, cols);
    std::string out;
    l.row(row1.data(), out);
    EXPECT_EQ(out, "\"Bolt, hex\",P1\n");
}

TEST_F(Listing, WithoutFormatsValuesAsStored) {
    // Without a format a column has no kind or width, so the sheet form does not split When, and
    // the text form's dashes line shrinks to the one separating blank.
    cols = {{0, "Part", nullptr}, {2, "When", nullptr}};
    std::string out;
    for (auto form : {listing_form::text, listing_form::comma, listing_form::sheet}) {
        const listing l(form, cols);
        l.header(out);
        l.dashes(out);
        l.row(row1.data(), out);
    }
    EXPECT_EQ(out,
              "Part When\n \nP1 20240315.093005\n"
              "Part,When\nP1,20240315.093005\n"
              "Part,When\nP1,20240315.093005\n");
}

}  // namespace
