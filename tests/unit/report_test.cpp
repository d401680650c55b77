/*
 * Checks the steps that turn a report template into output: report_read separates header lines
 * from template lines, report_template finds the fields and blanks them out, and expand writes
 * column values into those blanks and evaluates the line much as a shell would. Parsing records
 * each field's line, position and range, and the caller must assign its column before expanding.
 * Expansion runs backquoted commands and changes the process environment, so the fixture removes
 * the variables afterwards.
 */
#include "report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

using namespace velkor;

namespace {

// Reads a report file held in memory; the header lines handed out are
// collected in header.
std::optional<vec> read_text(const std::string& text, long nheader, std::string& header) {
    // The const_cast is harmless because mode "r" never writes to the buffer.
    FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    // Appends to header, so a caller that reads twice gets both headers joined unless it clears
    // the string in between.
    auto lines = report_read(in, nheader, [&](const std::string& line) { header += line; });
    std::fclose(in);
    return lines;
}

TEST(ReportRead, HeaderLinesCommentsAndTemplate) {
    const std::string file =
        "# a comment\n"
        "Title line\n"
        "# between\n"
        "Second header\n"
        "# after the header\n"
        "#  and another\n"
        "Row @A\n"
        "# a template line too\n"
        "\n"
        "last without newline";
    std::string header;
    // With two header lines wanted, comments are dropped until "Row @A" has been read. From then
    // on a line starting with "#" is template text and stays.
    auto lines = read_text(file, 2, header);
    ASSERT_TRUE(lines);
    EXPECT_EQ(header, "Title line\nSecond header\n");
    // Header lines keep their newline, template lines lose it.
    EXPECT_EQ(*lines, (vec{"Row @A", "# a template line too", "", "last without newline"}));

    header.clear();
    lines = read_text(file, 0, header);
    ASSERT_TRUE(lines);
    EXPECT_EQ(header, "");
    EXPECT_EQ(lines->front(), "Title line");
    // Ten lines in the file, less the comment on top. With no header wanted, "Title line" already
    // starts the template, so the later comments count.
    EXPECT_EQ(lines->size(), 9u);  // every line after the first template line
}

TEST(ReportRead, EndingTooEarlyIsBad) {
    std::string header;
    // A template needs at least one line, so an empty input gives no result.
    EXPECT_FALSE(read_text("", 0, header));
    EXPECT_FALSE(read_text("# only comments\n#\n", 0, header));
    EXPECT_FALSE(read_text("one header\n# no template\n", 1, header));
    EXPECT_EQ(header, "one header\n");  // printed before the end was seen
    // Both lines go to the header and nothing is left for the template; with one header line
    // below, "h2" is the template.
    EXPECT_FALSE(read_text("h1\nh2\n", 2, header));
    EXPECT_TRUE(read_text("h1\nh2\n", 1, header));
}

TEST(ReportParse, FieldsBlankedInPlaceAndKeptForVariables) {
    // Blanking keeps the text length, so positions stay valid as columns. "@Name" becomes five
    // blanks, while "$Owner" stays for the shell and loses its ":1-2" alone. The backslash of
    // "\\@" turns into a blank, and ":x" is no range, so it stays.
    report_template r(vec{"Name: @Name   Qty: @Qty", "Owner $Owner:1-2 end", "a\\@b @Code:2-3 @Code:2 x", "@C:-3|@C:x"});
    EXPECT_EQ(r.line(0), "Name:         Qty:     ");
    EXPECT_EQ(r.line(1), "Owner $Owner     end");
    EXPECT_EQ(r.line(2), "a @b" + std::string(19, ' ') + "x");
    EXPECT_EQ(r.line(3), "     |  :x");
    struct Want {
        const char* name;
        std::size_t line, pos;
        bool env;
        long start, count;
    } want[] = {
        {"Name", 0, 6, false, 0, 0}, {"Qty", 0, 19, false, 0, 0}, {"Owner", 1, 6, true, 1, 2},
        {"Code", 2, 5, false, 2, 2}, {"Code", 2, 15, false, 2, 0}, {"C", 3, 0, false, 0, 3},
        {"C", 3, 6, false, 0, 0},
    };
    // Stops the test here if the counts differ, since the loop indexes both lists.
    ASSERT_EQ(r.fields().size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        const report_field& f = r.fields()[i];
        EXPECT_EQ(f.name, want[i].name) << i;
        EXPECT_EQ(f.line, want[i].line) << i;
        EXPECT_EQ(f.pos, want[i].pos) << i;
        EXPECT_EQ(f.env, want[i].env) << i;
        EXPECT_EQ(f.start, want[i].start) << i;
        EXPECT_EQ(f.count, want[i].count) << i;
    }
}

TEST(ReportCut, StartAndCount) {
    // Leading blanks go first, positions count from 1, and a count of 0 means up to the end. A
    // start past the end gives an empty string, and too large a count is clipped.
    EXPECT_EQ(report_cut("  ABCDE", 0, 0), "ABCDE");
    EXPECT_EQ(report_cut("ABCDE", 2, 2), "BC");
    EXPECT_EQ(report_cut("ABCDE", 2, 0), "BCDE");
    EXPECT_EQ(report_cut("ABCDE", 5, 0), "E");
    EXPECT_EQ(report_cut("ABCDE", 6, 0), "");
    EXPECT_EQ(report_cut("ABCDE", 4, 9), "DE");
    EXPECT_EQ(report_cut("ABCDE", 0, 3), "ABC");
    EXPECT_EQ(report_cut("", 1, 1), "");
}

// A template over one row: the columns are named by their index.
class ReportExpand : public testing::Test {
protected:
    // The environment belongs to the whole process, so values set by one test would show up in the
    // next.
    void TearDown() override {
        for (const char* v : {"A", "B", "Owner", "REPORT_AT_1"}) velkor::unsetenv(v);
    }
    std::map<std::string, std::string> row;
    // Grows over all line() calls of a test, so column numbers go on rising and still index the
    // right name.
    std::vector<std::string> names;
    std::string line(const std::string& templ) {
        report_template r(vec{templ});
        for (auto& f : r.fields()) {
            names.push_back(f.name);
            f.col = static_cast<int>(names.size()) - 1;
        }
        // The callback turns the column number back into a name; a name missing from row yields an
        // empty value.
        return r.expand(0, [&](int col) { return row[names[col]]; });
    }
};

TEST_F(ReportExpand, ValuesWrittenAtTheFieldsPlaces) {
    row = {{"A", "Bolt"}, {"B", "12"}};
    EXPECT_EQ(line("Name: @A      Qty: @B  end"), "Name: Bolt    Qty: 12  end");
    row["A"] = "Long name here";
    EXPECT_EQ(line("Name: @A Qty"), "Name: Long name here");  // over the text after it
    // The line ends at the furthest end written, not at the last field's.
    row = {{"A", "ABCDEFGHIJ"}, {"B", "x"}};
    // "@B" starts at 3, so its "x" replaces the D of the longer value written before it.
    EXPECT_EQ(line("@A @B"), "ABCxEFGHIJ");
    row = {{"A", "  Code42"}};
    // The value is stripped to "Code42" before cutting, so 2-3 is "od"; the field's six places
    // leave four blanks.
    EXPECT_EQ(line("[@A:2-3]"), "[od    ]");
    EXPECT_EQ(line("[@A:5]"), "[42  ]");
    EXPECT_EQ(line("[@A:9]"), "[    ]");
}

TEST_F(ReportExpand, VariableFieldsSetTheEnvironment) {
    row = {{"Owner", "Jo Smith"}};
    EXPECT_EQ(line("by $Owner:1-2."), "by Jo    .");
    // The command inside the backquotes sees the variable, so it must be set before the command
    // runs.
    EXPECT_EQ(line("by `echo \"<$Owner>\"`"), "by <Jo Smith>");
    EXPECT_STREQ(std::getenv("Owner"), "Jo Smith");
}

TEST_F(ReportExpand, TemplateTextKeepsTheExpansion) {
    row = {{"A", "v"}};
    // Quotes vanish but the blanks inside them stay. Three blanks stand before "@": one left over
    // from the field, one between the words and one from the backslash.
    EXPECT_EQ(line("'@A  q' \"d  @A\" \\@ a\\\\b `echo cmd`"), "v   q d  v   @ a\\b cmd");
}

// A value is taken literally wherever the template puts it: outside
// quotes, in double or single quotes, after a variable, and inside a
// backquoted command in each of the shell's quoting states.
TEST_F(ReportExpand, ValuesAreTakenLiterally) {
    const char* values[] = {
        "`echo hacked`", "it's", "say \"hi\"", "$HOME and $A", "back\\slash \\n \\", "'$(echo x)'`", "a\"b'c`d$e\\f",
    };
    // Each field "@A" has 20 blanks after it: a value of n characters
    // leaves 22 - n of them.
    struct Case {
        const char* templ;
        // Builds the expected line from the value and its padding. In the unquoted command the
        // padding merely separates words and is lost, while the value still arrives as one
        // argument.
        std::string (*want)(const std::string& value, const std::string& pad);
    } cases[] = {
        {"<@A                    >", [](auto& v, auto& pad) { return "<" + v + pad + ">"; }},
        {"\"<@A                    >\"", [](auto& v, auto& pad) { return "<" + v + pad + ">"; }},
        {"'<@A                    >'", [](auto& v, auto& pad) { return "<" + v + pad + ">"; }},
        {"$B@A                    !", [](auto& v, auto& pad) { return "pre" + v + pad + "!"; }},
        {"`printf %s @A                    `", [](auto& v, auto&) { return v; }},
        {"`printf %s \"@A                    \"`", [](auto& v, auto& pad) { return v + pad; }},
        {"`printf %s '@A                    '`", [](auto& v, auto& pad) { return v + pad; }},
        {"\"`printf %s '@A                    '`\"", [](auto& v, auto& pad) { return v + pad; }},
    };
    for (const char* v : values) {
        row = {{"A", v}, {"B", "pre"}};
        const std::string value = v;
        // Values must not exceed 22 characters, as the unsigned subtraction would wrap around.
        const std::string pad(22 - value.size(), ' ');
        for (const auto& c : cases)
            EXPECT_EQ(line(c.templ), c.want(value, pad)) << "value " << v << " in " << c.templ;
    }
    EXPECT_EQ(std::getenv("REPORT_AT_1"), nullptr);  // set only while the line is expanded
}

}  // namespace
