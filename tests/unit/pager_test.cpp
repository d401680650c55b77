/*
 * Checks how the pager reads text into pages, lays out table columns and scroll stops, picks
 * highlight codes and turns lines into cells with attributes. The tests work on the one global
 * `pager`, so they start from pager_configure and set their options after it, before the first
 * read or layout call. Text flows from a memory stream through text_read_line into pager.line, one
 * line ahead, and from there pager_read_to_page stores it in pages. The renderers fill a vector of
 * cells, so no screen is needed.
 */
#include "scroll.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace velkor;

namespace {

// A text input held in memory for the reader.
class TextInput : public testing::Test {
protected:
    // Configuring comes first because it puts the options back to the program's defaults; a test
    // sets squeeze, ff_paging or head_len after this call. The stream reads straight from data_,
    // which is why the text is kept in a member that outlives this function.
    void input(const std::string& text, pager_program prog = pager_program::scroll) {
        pager_configure(prog);
        data_ = text;
        pager.text = fmemopen(data_.data(), data_.size(), "r");
        ASSERT_NE(pager.text, nullptr);
    }
    void TearDown() override { pager_close(); }

    std::vector<std::string> all_lines() {
        std::vector<std::string> lines;
        while (text_read_line()) lines.push_back(pager.line);
        return lines;
    }
    // Reads pages 0..last (the first line already in the buffer) and
    // answers each page's lines.
    std::vector<std::vector<std::string>> pages(int per_page, int last) {
        // Must be set before reading, since it decides where pages end.
        pager.items_per_page = per_page;
        pager.head_len = 0;
        // Input without a line gives no pages at all.
        if (!text_read_line()) return {};
        pager_read_to_page(last);
        std::vector<std::vector<std::string>> out;
        for (int p = 0; p < pager.npages; ++p) {
            out.emplace_back();
            // A page's lines end at the first item without text, so a short page needs no separate
            // count.
            for (int i = 0; pager.pages[p].items[i].text; ++i) out.back().push_back(pager.pages[p].items[i].text.get());
        }
        return out;
    }

    std::string data_;
};

using Pages = std::vector<std::vector<std::string>>;

// A line keeps at most 2047 characters and the rest up to its newline is dropped, not returned as
// a second line. All carriage returns before the newline go, and a last line without a newline
// still counts.
TEST_F(TextInput, LinesAreCutCarriageReturnsDroppedAndTheLastLineKept) {
    input(std::string(3000, 'x') + "\nnext\na\r\r\nlast");
    EXPECT_EQ(all_lines(), (std::vector<std::string>{std::string(2047, 'x'), "next", "a", "last"}));
    EXPECT_TRUE(pager.eof);

    // The newline at the very end does not add an empty third line.
    input("one\ntwo\n");
    EXPECT_EQ(all_lines(), (std::vector<std::string>{"one", "two"}));
}

TEST_F(TextInput, AFormFeedDroppedWithTheRestOfALongLineStillEndsIt) {
    // The form feed lies past the 2047 characters kept, so the reader must still look at the text
    // it drops; otherwise "next" would be lost with it or land on the first page.
    input(std::string(2100, 'y') + "\fnext\n");
    pager.ff_paging = true;
    EXPECT_EQ(pages(10, 5), (Pages{{std::string(2047, 'y')}, {"next"}}));
}

TEST_F(TextInput, FormFeedsEndLinesAndPagesOnlyWhenTheyPage) {
    // A form feed ends the line in either mode; only with ff_paging does it also end the page,
    // giving a, then b and c, then d.
    input("a\fb\nc\fd\n");
    EXPECT_EQ(pages(10, 5), (Pages{{"a", "b", "c", "d"}}));

    input("a\fb\nc\fd\n");
    pager.ff_paging = true;
    EXPECT_EQ(pages(10, 5), (Pages{{"a"}, {"b", "c"}, {"d"}}));

    // A choose input never pages at a form feed.
    input("a\fb\n", pager_program::choose);
    EXPECT_EQ(pages(10, 5), (Pages{{"a", "b"}}));
}

TEST_F(TextInput, SqueezeKeepsOneEmptyLineOfARunAndNoneAtAPageTop) {
    input("top\n\n\n\nx\n\n\ny\n");
    pager.squeeze = true;
    EXPECT_EQ(pages(10, 5), (Pages{{"top", "", "x", "", "y"}}));

    // With two lines to a page, "a" and "b" fill the first. The empty run after them would open
    // the second page and is dropped whole, while the run after "c" leaves one empty line.
    input("a\nb\n\n\nc\n\n\n");
    pager.squeeze = true;
    EXPECT_EQ(pages(2, 5), (Pages{{"a", "b"}, {"c", ""}}));

    // Only empty lines after a full page: no further page.
    input("a\nb\n\n\n");
    pager.squeeze = true;
    EXPECT_EQ(pages(2, 5), (Pages{{"a", "b"}}));
}

TEST_F(TextInput, HeaderLinesWithSqueeze) {
    // Empty lines before the header are skipped, and so is the run after it, which leaves "body"
    // in the buffer as the first data line.
    input("\n\nHead\n\n\nbody\n");
    pager.squeeze = true;
    pager.head_len = 1;
    ASSERT_EQ(text_read_header(), 1);
    EXPECT_EQ(pager.header, (std::vector<std::string>{"Head"}));
    EXPECT_EQ(pager.line, "body");

    // Nothing but empty lines squeezes away to no header and no data, hence 0.
    input("\n\n\n");
    pager.squeeze = true;
    pager.head_len = 1;
    EXPECT_EQ(text_read_header(), 0);

    // A header with no line after it also answers 0, and no_data records that there is nothing to
    // show.
    input("only header\n");
    pager.head_len = 1;
    EXPECT_EQ(text_read_header(), 0);
    EXPECT_TRUE(pager.no_data);
}

TEST_F(TextInput, ThePageArrayDoublesAndReadsNoFurtherThanAsked) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "l" + std::to_string(i) + "\n";
    input(text);
    pager.pages.resize(PAGER_INITIAL_PAGES);
    pager.items_per_page = 1;
    pager.head_len = 0;
    ASSERT_TRUE(text_read_line());
    pager_read_to_page(150);
    // One line to a page makes 151 pages for indexes 0 to 150; doubling takes the array to 200,
    // and later to 400 for all 300 pages.
    EXPECT_EQ(pager.pages.size(), 200u);
    EXPECT_EQ(pager.npages, 151);
    EXPECT_FALSE(pager.eof);
    EXPECT_EQ(pager.line, "l151");  // read ahead by one line
    // Asking for a page beyond the input is allowed: reading stops at the end with the 300 pages
    // there are.
    pager_read_to_page(1000);
    EXPECT_EQ(pager.npages, 300);
    EXPECT_TRUE(pager.eof);
    EXPECT_EQ(pager.pages.size(), 400u);
}

// ---- Layout and stops ------------------------------------------------------

class Layout : public testing::Test {
protected:
    // Builds a table with columns c0, c1 and so on, all displayed in order on an 80 column screen.
    // There may be fewer formats than columns. A second call within a test starts afresh.
    void table(const vec& formats, int ncols) {
        pager_configure(pager_program::tqpage);
        vec names;
        for (int i = 0; i < ncols; ++i) names.push_back("c" + std::to_string(i));
        // The pager owns its table, as when it opens one itself.
        pager.table = db_newhdr(&names, nullptr, &formats, '\t');
        t_ = pager.table.get();
        ASSERT_NE(t_, nullptr);
        std::vector<int> cols;
        for (int i = 0; i < ncols; ++i) cols.push_back(i);
        pager_set_columns(t_, cols);
        pager.cols = 80;
    }
    // t_ only borrows the table that pager.table owns, so both are cleared together.
    void TearDown() override {
        pager.table.reset();
        t_ = nullptr;
    }
    db_table* t_ = nullptr;
};

TEST_F(Layout, ColumnsOneBlankApartEachCutToItsWidth) {
    table({"12s", "30s"}, 2);
    // The second column starts at 12 + 1 blank = 13, and the row ends at 13 + 30 = 43.
    EXPECT_EQ(pager.col_start, (std::vector<int>{0, 13}));
    EXPECT_EQ(pager.data_width, 43);
    std::vector<std::string_view> f{"abcdefghijklmnop", "x"};
    // Text too long for 12 places keeps 11 characters and the mark ">". The last column is not
    // padded.
    EXPECT_EQ(pager_format_row(f, false), "abcdefghijk> x");
    std::vector<std::string_view> labels{"First", "Second"};
    EXPECT_EQ(pager_format_row(labels, true), "First        Second");

    // Numbers go right, a text cut keeps ">" even in the last column, a
    // label is cut without it.
    table({"5n", "4s"}, 2);
    std::vector<std::string_view> g{"42", "abcdef"};
    EXPECT_EQ(pager_format_row(g, false), "   42 abc>");
    std::vector<std::string_view> l{"Amount", "Letters"};
    EXPECT_EQ(pager_format_row(l, true), "Amoun Lett");
}

TEST_F(Layout, AReusedRowBufferHoldsOnlyTheNewRow) {
    table({"7n", "10s", "8n2", "5n", "10d", "20s"}, 6);
    std::vector<std::string_view> wide{"123456789", "a very long name", "-98765.4321", "00042", "20261231",
                                       "a note longer than its column"};
    std::vector<std::string_view> narrow{"1", "", "0.005", "x", "bad", "z"};
    std::string line;
    pager_format_row_into(line, wide, false);
    EXPECT_EQ(line, "123456> a very lo> -98765.>    42 31/12/26   a note longer than >");
    pager_format_row_into(line, narrow, false);
    EXPECT_EQ(line, pager_format_row(narrow, false));
    EXPECT_EQ(line, "      1                0.01     0 ????       z");
}

TEST_F(Layout, AColumnWithoutAFormatIsTenWideAndAnUnusableOneShowsBlanks) {
    testing::internal::CaptureStderr();
    table({"4s", "3q"}, 4);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("3q"), std::string::npos);
    // Widths are 4, 3, 10 and 10: the unusable "3q" keeps its three places, and the two columns
    // without a format get ten.
    EXPECT_EQ(pager.col_start, (std::vector<int>{0, 5, 9, 20}));
    EXPECT_EQ(pager.data_width, 30);
    std::vector<std::string_view> f{"ab", "xyz", "0123456789AB", "last"};
    // The complaint about "3q" belongs to the setup; formatting rows must stay silent, or it would
    // be repeated for every row.
    testing::internal::CaptureStderr();
    EXPECT_EQ(pager_format_row(f, false), "ab       012345678> last");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Layout, KeepLenFromTheLeadingDisplayColumnsInDBKEY) {
    table({"4s", "4s", "4s"}, 3);
    velkor::setenv("DBKEY", "c1\tc0");
    EXPECT_EQ(pager_keylen_from_dbkey(), 0);  // a stream has no name
    t_->name = "t";
    // Both leading columns c0 and c1 are in the key, whatever their order there.
    EXPECT_EQ(pager_keylen_from_dbkey(), 2);
    // Counting stops at the first display column outside the key: c2 leads, so c0 behind it does
    // not count.
    std::vector<int> cols{2, 0};
    pager_set_columns(t_, cols);
    EXPECT_EQ(pager_keylen_from_dbkey(), 0);
    // The environment outlasts the test, so the variable is removed again.
    velkor::unsetenv("DBKEY");
    EXPECT_EQ(pager_keylen_from_dbkey(), 0);
}

TEST_F(Layout, StopsInsideOneWideColumn) {
    table({"5s", "300s"}, 2);
    // keep_len goes in as a number of columns and comes out as a width: one column of 5 and its
    // blank make 6, leaving 80 - 6 = 74 places to scroll.
    pager.keep_len = 1;
    pager_make_scroll_stops();
    EXPECT_EQ(pager.keep_len, 6);
    EXPECT_EQ(pager.visible_width, 74);
    // The row is 5 + 1 + 300 = 306 wide. Stops go on by 65 inside the wide column until the last,
    // 306 - 74 = 232, which shows the end exactly.
    EXPECT_EQ(pager.stops, (std::vector<int>{6, 71, 136, 201, 232}));
}

TEST_F(Layout, KeepLenDropsWhileTheNextColumnStartsOffTheScreen) {
    // The columns start at 0, 41 and 80. Keeping two would put the third just off an 80 column
    // screen, so only the first is kept: 41 wide, with 39 left.
    table({"40s", "38s", "10s"}, 3);
    pager.keep_len = 2;
    pager_make_scroll_stops();
    EXPECT_EQ(pager.keep_len, 41);
    EXPECT_EQ(pager.visible_width, 39);

    // The pointer profiles lose two columns to the pointer.
    table({"40s", "36s", "10s"}, 3);
    // Set after table(), which configures the pager for another program. With 78 usable places the
    // third column, starting at 78, is again out of sight, and 78 - 41 = 37 remain.
    pager.profile = &pager_profile_of(pager_program::tqpicker);
    pager.keep_len = 2;
    pager_make_scroll_stops();
    EXPECT_EQ(pager.keep_len, 41);
    EXPECT_EQ(pager.visible_width, 37);
}

TEST_F(Layout, TheLastStopShowsTheTableEnd) {
    table(vec(20, "10s"), 20);
    pager.keep_len = 1;
    pager_make_scroll_stops();
    EXPECT_EQ(pager.visible_width, 69);
    // Stops fall on column starts, six columns of 11 apart. The row is 219 wide, so its last 69
    // places begin at 150, inside a column; the stop moves up to the next start, 154.
    EXPECT_EQ(pager.stops, (std::vector<int>{11, 77, 143, 154}));
    // The width grows from 219 to 223 so that the last stop still has a full 69 places.
    EXPECT_EQ(pager.data_width, 154 + 69);

    // A table that fits has the one stop.
    table({"10s", "10s"}, 2);
    pager.keep_len = 1;
    pager_make_scroll_stops();
    EXPECT_EQ(pager.stops, (std::vector<int>{11}));
    EXPECT_EQ(pager.data_width, 21);
}

// ---- Highlight map -----------------------------------------------------------

TEST(Highlight, CodesFromPairsOrFromTheValues) {
    pager_configure(pager_program::tqpage);
    // The answer is the column's name; the pairs after the colon go into the map. A value outside
    // the pairs, such as "hold", has no code.
    EXPECT_EQ(hilite_parse_option("Status:open=1,shut=6"), "Status");
    EXPECT_EQ(hilite_code("hold"), nullptr);
    ASSERT_NE(hilite_code("open"), nullptr);
    EXPECT_EQ(*hilite_code("open"), "1");
    EXPECT_EQ(*hilite_code("shut"), "6");

    // Configuring again drops the pairs, so now a value serves as its own code.
    pager_configure(pager_program::tqpage);
    EXPECT_EQ(hilite_parse_option("Status"), "Status");
    EXPECT_TRUE(pager.hilite.values.empty());
    const std::string* two = hilite_code("in stock");
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(*two, "in stock");
    // Compares pointers, not text: equal codes share one stored string.
    EXPECT_EQ(hilite_code("in stock"), two);  // one string for equal codes
    for (const char* none : {"", "0", "0abc", "a-b"}) EXPECT_EQ(hilite_code(none), nullptr) << none;
}

TEST(Highlight, APairWithoutAValueIsASyntaxError) {
    for (const char* bad : {"S:open", "S:open=", "S:a=1,b"}) {
        // The exit happens in a child process, so the test program and its pager state live on. In
        // the third option the good pair "a=1" does not excuse the bare "b".
        EXPECT_EXIT(
            {
                pager_configure(pager_program::tqpage);
                hilite_parse_option(bad);
            },
            testing::ExitedWithCode(1), "Syntax error in \"-l\" option")
            << bad;
    }
}

// The result depends on the base as well: codes 6 and 9 flip reverse video, so on a reversed line
// they take it away and still stand out. In "5x" only the 5 counts.
TEST(Highlight, AttributesByTheCodesFirstCharacter) {
    struct Case {
        const char* code;
        unsigned base;
        unsigned attr;
    } cases[] = {
        {"0", 0, 0},
        {"1", 0, PA_DIM},
        {"2", PA_REVERSE, PA_REVERSE | PA_BOLD},
        {"3", 0, PA_UNDERLINE},
        {"5x", 0, PA_BOLD | PA_UNDERLINE},
        {"6", 0, PA_BOLD | PA_REVERSE},
        {"6", PA_REVERSE, PA_BOLD},
        {"7", 0, PA_BOLD | PA_BLINK},
        {"8", 0, PA_BOLD | PA_BLINK | PA_UNDERLINE},
        {"9", PA_REVERSE, PA_BOLD | PA_BLINK},
        {"9", 0, PA_BOLD | PA_BLINK | PA_REVERSE},
        {"x", 0, PA_BOLD},
    };
    for (const Case& c : cases) {
        std::string code = c.code;
        EXPECT_EQ(hilite_attr(c.base, &code), c.attr) << c.code << " on " << c.base;
    }
}

// ---- Renderers -------------------------------------------------------------

std::string chars(const std::vector<pager_cell>& cells) {
    // Cells drawn as a block are shown as "#", so one string can check both text and blocks.
    std::string s;
    for (const pager_cell& c : cells) s += (c.attr & PA_BLOCK) ? '#' : c.ch;
    return s;
}

std::vector<unsigned> attrs(const std::vector<pager_cell>& cells) {
    std::vector<unsigned> v;
    for (const pager_cell& c : cells) v.push_back(c.attr);
    return v;
}

TEST(Render, OverstrikesBoldAndUnderline) {
    pager_configure(pager_program::scroll);
    std::vector<pager_cell> out;
    // Read in turn: a over a is bold, b over "_" and "_" over b are both underlined, and c is
    // plain. The result 4 is the column after the last character.
    EXPECT_EQ(render_overstrike_line("a\ba_\bbb\b_c", 0, 80, out), 4);
    EXPECT_EQ(chars(out), "abbc");
    EXPECT_EQ(attrs(out), (std::vector<unsigned>{PA_BOLD, PA_UNDERLINE, PA_UNDERLINE, 0}));
    // Bold and underline together; a pair of other characters is drawn as
    // it comes, the second over the first.
    render_overstrike_line("_\bx\bxab\bZ", 0, 80, out);
    EXPECT_EQ(chars(out), "xaZ");
    EXPECT_EQ(out[0].attr, unsigned(PA_UNDERLINE | PA_BOLD));
}

TEST(Render, BackspaceTabAndCarriageReturnMoveTheColumn) {
    pager_configure(pager_program::scroll);
    std::vector<pager_cell> out;
    // The tab moves to column 8, the next multiple of eight, so y ends at 9.
    EXPECT_EQ(render_overstrike_line("x\ty", 0, 80, out), 9);
    EXPECT_EQ(chars(out), "x       y");
    // The result is where the column stands, not the line's length: X replaces a and leaves it at
    // 1, though "bc" stays drawn.
    EXPECT_EQ(render_overstrike_line("abc\rX", 0, 80, out), 1);
    EXPECT_EQ(chars(out), "Xbc");
    EXPECT_EQ(render_overstrike_line("ab\b\b\x01", 0, 80, out), 1);
    EXPECT_EQ(chars(out), "#b");
    // The width of a line is the limit.
    pager.data_width = 5;
    EXPECT_EQ(render_overstrike_line("abcdefgh", 0, 80, out), 5);
    EXPECT_EQ(chars(out), "abcde");
    // Still at least 9 from the tab line above; later, shorter lines do not lower it.
    EXPECT_GE(pager.widest, 9);
}

TEST(Render, VisibleControlCharactersInTheCLocale) {
    pager_configure(pager_program::scroll);
    std::vector<pager_cell> out;
    // Controls take two places and the high byte 0xe9 three, as "~^i". Backspace is spelled out
    // here instead of moving back, which brings the column to 10; the tab still moves, to 16, and
    // z makes 17.
    EXPECT_EQ(render_visible_line("a\x01\x7f\xe9\b\tz", 0, 80, out), 17);
    EXPECT_EQ(chars(out), "a^A^?~^i^H      z");
}

TEST(Render, TableLinesHighlightTheKeptPartWithoutTrailingBlanks) {
    pager_configure(pager_program::tqpage);
    pager.data_width = 40;
    pager.keep_len = 4;
    std::vector<pager_cell> out;
    const std::string six = "6";
    render_table_line("ab  rest\tx", 0, &six, 80, out);
    // A tab inside a table line is one block cell, not a jump to a tab stop.
    EXPECT_EQ(chars(out), "ab  rest#x");
    EXPECT_EQ(out[0].attr, unsigned(PA_BOLD | PA_REVERSE));
    EXPECT_EQ(out[1].attr, unsigned(PA_BOLD | PA_REVERSE));
    // The kept part is "ab" and two blanks; the blanks at its end stay plain.
    EXPECT_EQ(out[2].attr, 0u);
    // On a selected line code 6 turns the reverse video off.
    render_table_line("ab  rest", PA_REVERSE, &six, 80, out);
    EXPECT_EQ(out[0].attr, unsigned(PA_BOLD));
    // Beyond the kept part the line keeps its own reverse video.
    EXPECT_EQ(out[4].attr, unsigned(PA_REVERSE));
    // Without kept columns nothing is highlighted.
    pager.keep_len = 0;
    render_table_line("ab  rest", 0, &six, 80, out);
    EXPECT_EQ(out[0].attr, 0u);
}

}  // namespace
