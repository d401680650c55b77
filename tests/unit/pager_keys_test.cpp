// The pager's key loop on a curses screen that writes to /dev/null, with
// keys from a script: number entry, the accept rules of the choosers
// under selection, find and search over a page store built in memory, the
// screen-up arithmetic and the read-failure rule.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "pager_screen.h"
#include "regexp.h"

using namespace velkor;

namespace {

std::deque<int> script;
// The message line as each key was read.
std::vector<std::string> shown;

std::string message_line() {
    char buf[81] = {};
    mvwinnstr(pager_win.msg, 0, 0, buf, 80);
    std::string s(buf);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Keys from the script; F3 (leave) once it is used up.
int scripted_key(WINDOW*) {
    shown.push_back(message_line());
    if (script.empty()) return KEY_F(3);
    const int k = script.front();
    script.pop_front();
    return k;
}

class Keys : public testing::Test {
protected:
    static void SetUpTestSuite() {
        out_ = std::fopen("/dev/null", "w");
        in_ = std::fopen("/dev/null", "r");
        screen_ = newterm("vt100", out_, in_);
        ASSERT_NE(screen_, nullptr);
    }
    static void TearDownTestSuite() {
        endwin();
        delscreen(screen_);
        std::fclose(out_);
        std::fclose(in_);
    }

    // The lines, lps to a screen and a page, in the store of a program;
    // the input is at its end.
    void store(pager_program prog, int lines, int lps = 5, bool selection = false, bool offer = false) {
        pager_configure(prog);
        pager.selection = selection;
        pager.offer_current = offer;
        pager.lines_per_screen = lps;
        pager.items_per_page = lps;
        pager.pages.resize(PAGER_INITIAL_PAGES);
        for (int n = 0; n < lines; ++n) {
            const int p = n / lps;
            if (p >= pager.npages) {
                pager.pages[p].items.reset(new pager_line[lps + 1]);
                pager.npages = p + 1;
            }
            const std::string text = "line " + std::to_string(n + 1);
            pager.pages[p].items[n % lps].text.reset(new char[text.size() + 1]);
            std::copy(text.c_str(), text.c_str() + text.size() + 1, pager.pages[p].items[n % lps].text.get());
        }
        pager.eof = true;
        pager.no_data = lines == 0;
        pager.cols = 80;
        pager.visible_width = 78;
        pager.widest = 78;
        pager.stops = {0};
        for (WINDOW** w : {&pager_win.title, &pager_win.pointer, &pager_win.data, &pager_win.msg})
            if (*w) delwin(*w);
        pager_win.title = newwin(2, 80, 0, 0);
        pager_win.pointer = newwin(lps, 2, 2, 0);
        pager_win.data = newpad(lps, 80);
        pager_win.msg = newwin(1, 80, 23, 0);
        pager_key_source = scripted_key;
        pager_to_page(0);
    }
    void TearDown() override {
        script.clear();
        shown.clear();
    }

    void select(int n) {
        const int i = n - 1;
        pager_toggle_mark(i / pager.items_per_page, i % pager.items_per_page);
    }
    std::set<int> selected() {
        std::set<int> s;
        for (int p = 0; p < pager.npages; ++p)
            for (int i = 0; i < pager.items_per_page && pager.pages[p].items[i].text; ++i)
                if (pager.pages[p].items[i].selected) s.insert(p * pager.items_per_page + i + 1);
        return s;
    }
    int current() { return pager.cur_page * pager.items_per_page + pager_current_index() + 1; }
    std::string message() { return message_line(); }

    static FILE* out_;
    static FILE* in_;
    static SCREEN* screen_;
};

FILE* Keys::out_ = nullptr;
FILE* Keys::in_ = nullptr;
SCREEN* Keys::screen_ = nullptr;

TEST_F(Keys, NumberEntry) {
    store(pager_program::tqpage, 3);
    struct Case {
        std::vector<int> keys;
        int answer;
    } cases[] = {
        {{'1', '2', '3', '4', '5', '6', '\r'}, 12345},  // a sixth digit beeps
        {{'0', '7', '\r'}, 7},                          // 0 cannot come first
        {{'1', '2', KEY_BACKSPACE, '3', '\r'}, 13},
        {{'4', 8, 8, '\n'}, 0},                         // all removed
        {{'\r'}, 1},                                    // the default
        {{KEY_F(6)}, 1},
        {{'9', KEY_F(6)}, 9},
        {{'5', KEY_F(3)}, -1},
        {{ERR}, -1},
    };
    for (const Case& c : cases) {
        script.assign(c.keys.begin(), c.keys.end());
        EXPECT_EQ(pager_read_number(12, 5, 1, 6), c.answer) << c.keys.size() << " keys, first " << c.keys[0];
    }
}

TEST_F(Keys, AcceptRulesOfTheChoosersUnderSelection) {
    struct Case {
        const char* what;
        bool selection, offer;
        std::vector<int> before;  // selected lines
        std::vector<int> keys;    // then F3 when the loop goes on
        int result;
        std::set<int> after;
    } cases[] = {
        {"Enter on an unselected line, no", true, false, {2, 4}, {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, '\r', 'n'}, 0, {}},
        {"Enter on a selected line, no", true, false, {2, 4}, {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER, 'n'}, 0, {4}},
        {"Enter, yes", true, false, {2, 4}, {KEY_DOWN, '\r', 'Y'}, 1, {2}},
        {"Enter, F8 answers yes", true, false, {}, {'\r', KEY_F(8)}, 1, {1}},
        {"F8 with selections", true, false, {3}, {KEY_F(8)}, 1, {3}},
        {"F8, nothing selected, yes", true, false, {}, {KEY_F(8), 'y'}, 1, {}},
        {"F8, nothing selected, no", true, false, {}, {KEY_F(8), 'n'}, 0, {}},
        {"Enter-no left nothing, then F8 asks", true, false, {2}, {KEY_DOWN, KEY_DOWN, '\r', 'n', KEY_F(8), 'y'}, 1, {}},
        {"-M: F8 offers the current line, yes", true, true, {}, {KEY_DOWN, KEY_F(8), 'y'}, 1, {2}},
        {"-M: F8 offers the current line, no", true, true, {}, {KEY_DOWN, KEY_F(8), 'x'}, 0, {}},
        {"no selection: Enter accepts", false, false, {}, {'\r'}, 1, {}},
        {"no selection: F5 only beeps", false, false, {}, {KEY_F(5)}, 0, {}},
        {"F5 toggles", true, false, {1}, {KEY_F(5), KEY_DOWN, KEY_F(5)}, 0, {2}},
    };
    for (const Case& c : cases) {
        store(pager_program::tqpicker, 12, 5, c.selection, c.offer);
        for (int n : c.before) select(n);
        script.assign(c.keys.begin(), c.keys.end());
        EXPECT_EQ(pager_command_loop(), c.result) << c.what;
        EXPECT_EQ(selected(), c.after) << c.what;
        EXPECT_EQ(pager.total_selected, static_cast<int>(c.after.size())) << c.what;
    }
}

TEST_F(Keys, WithoutDataEnterAcceptsAndF8Beeps) {
    store(pager_program::choose, 0, 5, true);
    script = {KEY_F(8), '\r'};
    EXPECT_EQ(pager_command_loop(), 1);
    EXPECT_TRUE(script.empty());
}

TEST_F(Keys, FindTriesEachLineOnceAndWraps) {
    store(pager_program::tqpicker, 12);
    // Lines 3 and 11 begin (after blanks) with "B".
    for (int n : {3, 11}) {
        pager_line* item = pager_item((n - 1) / 5, (n - 1) % 5);
        item->text.reset(new char[8]);
        std::copy("  bolt", "  bolt" + 7, item->text.get());
    }
    EXPECT_EQ(pager_find('b'), 1);
    EXPECT_EQ(current(), 3);
    EXPECT_EQ(pager_find('B'), 1);
    EXPECT_EQ(current(), 11);
    EXPECT_EQ(pager_find('b'), 1);  // round to page 1
    EXPECT_EQ(current(), 3);
    EXPECT_EQ(pager_find('z'), 0);
    EXPECT_EQ(current(), 3);
}

TEST_F(Keys, SearchGoesOnAfterAMatchWrapsAndForgetsFailures) {
    store(pager_program::tqpicker, 12);
    reg_icase = 0;
    pager.search_pattern = "LINE 1[01]";
    pager_search();
    EXPECT_EQ(reg_icase, 1);
    EXPECT_EQ(current(), 10);
    EXPECT_EQ(message(), "");
    pager_search();
    EXPECT_EQ(current(), 11);
    pager_search();  // past the end, back to page 1
    EXPECT_EQ(current(), 10);
    EXPECT_EQ(pager.search_pattern, "LINE 1[01]");
    pager.search_pattern = "absent";
    pager_search();
    EXPECT_EQ(message(), "Pattern not found");
    EXPECT_EQ(pager.search_pattern, "");
    EXPECT_EQ(current(), 10);
    pager.search_pattern = "a(b";
    pager_search();
    EXPECT_EQ(message(), "Bad regular expression");
    EXPECT_EQ(pager.search_pattern, "");
    // Without data a search ends at once.
    store(pager_program::choose, 0);
    pager.search_pattern = "x";
    pager_search();
    EXPECT_EQ(message(), "Pattern not found");
}

TEST_F(Keys, SearchPromptHoldsEightyCharactersAndKeepsThePreviousPattern) {
    store(pager_program::tqpicker, 12);
    // 80 characters that match "line 1", then keys that only beep.
    std::string pattern = "l";
    for (int i = 0; i < 39; ++i) pattern += "i?";
    pattern += "i";
    ASSERT_EQ(pattern.size(), 80u);
    for (char ch : pattern + "XYZ") script.push_back(ch);
    script.push_back('\r');
    pager_search_prompt();
    EXPECT_EQ(pager.search_pattern, pattern);
    // F3 abandons a new pattern: the old one stays.
    pager.search_pattern = "line 4";
    script = {'x', KEY_F(3)};
    pager_search_prompt();
    EXPECT_EQ(pager.search_pattern, "line 4");
    script = {KEY_ENTER};
    pager_search_prompt();
    EXPECT_EQ(current(), 4);
}

TEST_F(Keys, ScreenUpIntoThePreviousPage) {
    // A page of 12 items shown 5 to a screen: its screens start at 0, 5
    // and 10; with 2 head lines at 2, 7 (and 12 would be the page's end).
    store(pager_program::scroll, 0, 5);
    struct Case {
        int ipp, head, lines;
        int first;
    } cases[] = {
        {12, 0, 12, 10},
        {12, 0, 8, 5},   // a short last page: back to its last screen
        {10, 0, 10, 5},  // (ipp - head) a whole number of screens
        {12, 2, 12, 7},
        {12, 2, 4, 2},
    };
    for (const Case& c : cases) {
        pager.items_per_page = c.ipp;
        pager.page_head = c.head;
        pager.pages[0].items.reset(new pager_line[c.ipp + 1]);
        for (int i = 0; i < c.lines; ++i) pager.pages[0].items[i].text.reset(new char[1]{});
        pager.npages = 1;
        EXPECT_EQ(pager_last_screen_first(0), c.first) << c.ipp << "/" << c.head << "/" << c.lines;
    }
    pager.npages = 0;
}

TEST_F(Keys, PointerMovesAtTheEnds) {
    store(pager_program::tqpicker, 12);
    EXPECT_EQ(pager_line_up(), 0);
    // ^B on page 1 goes to line 1, then says so; the line index is kept
    // from page to page; the last page has only lines 11 and 12, and ^F
    // there goes to its last line, then says so.
    script = {KEY_DOWN, KEY_DOWN, KEY_DOWN, 2, 2, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_NPAGE, KEY_NPAGE, 6};
    pager_command_loop();
    ASSERT_EQ(shown.size(), 12u);
    EXPECT_EQ(shown[4], "");
    EXPECT_EQ(shown[5], "At First Line");
    EXPECT_EQ(shown[11], "At Last Line");
    EXPECT_EQ(current(), 12);
    EXPECT_EQ(pager_line_down(), 0);
    EXPECT_EQ(pager_line_up(), 1);
    EXPECT_EQ(pager_line_up(), 1);
    EXPECT_EQ(current(), 10);
    // Up from the top of page 2 shows page 1 with its last line.
    EXPECT_EQ(pager_line_up(), 1);
    EXPECT_EQ(pager_line_up(), 1);
    EXPECT_EQ(pager_line_up(), 1);
    EXPECT_EQ(pager_line_up(), 1);
    EXPECT_EQ(pager_line_up(), 1);
    EXPECT_EQ(current(), 5);
    EXPECT_EQ(pager.cur_page, 0);
}

TEST_F(Keys, TwoReadFailuresWithinASecondEndTheProgram) {
    pager.last_read_failure = 0;
    EXPECT_FALSE(pager_read_failure(1000));
    EXPECT_FALSE(pager_read_failure(1003));
    EXPECT_TRUE(pager_read_failure(1004));
    store(pager_program::tqpicker, 3);
    script = {ERR, KEY_DOWN};
    EXPECT_EQ(pager_command_loop(), 0);  // one failure is passed over
    auto fail_twice = [] {
        script = {ERR, ERR};
        pager_command_loop();
    };
    EXPECT_EXIT(fail_twice(), testing::ExitedWithCode(1), "Couldn't read from TTY");
}

TEST_F(Keys, HelpTextsFollowTheProgramAndItsSelection) {
    struct Case {
        pager_program prog;
        bool selection;
        int key;
        const char* text;
    } cases[] = {
        {pager_program::tqpicker, false, '\r', "Exit CHOOSE, returning the current line"},
        {pager_program::choose, true, KEY_F(8), "Exit CHOOSE, returning the selected line(s)"},
        {pager_program::choose, false, KEY_F(5), "This key has no special function"},
        {pager_program::tqpage, false, ' ', "Scroll DOWN by one Page"},
        {pager_program::scroll, false, ' ', "Scroll DOWN by one Screen"},
        {pager_program::scroll, false, KEY_F(8), "This key has no special function"},
        {pager_program::tqarrange, false, KEY_F(5), "If a row has been picked, move it here, otherwise pick up this row"},
        {pager_program::actodeck, true, KEY_F(7), "Bring up the list of miscellaneous options"},
        {pager_program::actodeck, true, '\r', "Select the current item, and bring up the list of methods"},
    };
    for (const Case& c : cases) {
        pager_configure(c.prog);
        pager.selection = c.selection;
        EXPECT_STREQ(pager_help_text(c.key), c.text);
    }
}

}  // namespace
