// Finding lines (by their first character, by a pattern), selecting
// them, yes/no questions and the one-key help of the pager.
#include <cctype>
#include <string>

#include "pager_screen.h"
#include "regexp.h"

namespace velkor {

namespace {

// The control keys are plain ASCII codes, the letter's place in the alphabet: Ctrl-D is 4, Ctrl-U
// is 21. Ctrl-J (10) and CR (13) stay separate because the help gives them different meanings,
// though both end a text entry.
constexpr int KEY_CTRL_D = 4;
constexpr int KEY_CTRL_H = 8;
constexpr int KEY_CTRL_J = 10;
constexpr int KEY_CTRL_L = 12;
constexpr int KEY_CR = 13;
constexpr int KEY_CTRL_R = 18;
constexpr int KEY_CTRL_U = 21;

// Shows a line found by a search: fully scrolled left, the line current
// (pointer family) or its screen (pager family).
void show_found(int page, int index) {
    pager.stop_index = 0;
    if (pager.profile->pointer) {
        pager_show(page, 0, pager.keep_len, index);
    } else {
        const int head = pager.page_head;
        const int lps = pager.lines_per_screen;
        // Screens of a page are counted from the first line after page_head, and integer division
        // finds the start of the one holding index. With head 2, lps 20 and index 45: (45 - 2) /
        // 20 * 20 = 40, so the screen starts at 42. An index inside the head gives the first
        // screen.
        const int first = index <= head ? head : head + (index - head) / lps * lps;
        pager_show(page, first, pager.keep_len, -1);
    }
}

// erasechar() adds the erase character set for the user's terminal, which may differ from Ctrl-H.
bool is_erase(int key) {
    return key == KEY_CTRL_H || key == KEY_LEFT || key == KEY_BACKSPACE || key == erasechar();
}

// F4 is also the search key, so pressing it again at the search prompt accepts the pattern shown
// there.
bool ends_entry(int key) { return key == KEY_CTRL_J || key == KEY_CR || key == KEY_F(4) || key == KEY_ENTER; }

}  // namespace

// page and index change only when true is returned. Wrapping to page 1 is not reported, so a
// caller that loops must remember its start and stop there.
bool pager_next_position(int& page, int& index) {
    if (pager_item(page, index + 1)) {
        ++index;
        return true;
    }
    int next = page + 1;
    // Input is read only when the next page is not stored yet. With 3 pages stored and page 2
    // current, next is 3; if reading adds no page, next becomes 0 and the search wraps.
    if (next >= pager.npages && !pager.eof) pager_read_to_page(next);
    if (next >= pager.npages) next = 0;
    if (!pager_item(next, pager.page_head)) return false;
    page = next;
    index = pager.page_head;
    return true;
}

int pager_find(int key) {
    // The cast keeps bytes above 127 in the range toupper accepts; a negative char would be
    // undefined behaviour.
    const int target = std::toupper(static_cast<unsigned char>(key));
    const int start_page = pager.cur_page;
    const int start_index = pager_current_index();
    if (start_index < 0 || !pager_item(start_page, start_index)) return 0;
    int page = start_page, index = start_index;
    while (pager_next_position(page, index)) {
        // Back at the start after a full circle. The current line itself is never tested, so a
        // match on it alone gives 0 and leaves the view as it was.
        if (page == start_page && index == start_index) break;
        const char* s = pager_item(page, index)->text.get();
        while (*s == ' ' || *s == '\t') ++s;
        // The test of *s keeps blank lines, which end at the terminator here, from matching.
        if (*s && std::toupper(static_cast<unsigned char>(*s)) == target) {
            show_found(page, index);
            return 1;
        }
    }
    return 0;
}

void pager_search() {
    // Case-insensitive from the first search on, for the rest of the process.
    reg_icase = 1;
    std::unique_ptr<regprog> prog = velkor::regcomp(pager.search_pattern.c_str());
    if (!prog) {
        pager_complain("Bad regular expression");
        // A failed pattern is forgotten here and on the "not found" paths, so the next prompt does
        // not offer it again.
        pager.search_pattern.clear();
        return;
    }
    // The message is sent to the screen before the loop, since a search may have to read the rest
    // of the input.
    pager_message("Searching...");
    wnoutrefresh(pager_win.msg);
    doupdate();
    int page = pager.cur_page;
    // search_from is one past the last hit, so repeating a search moves on. The first page_head
    // items of a page are never searched.
    int index = std::max(pager.search_from, pager.page_head);
    if (page < 0 || pager.no_data) {
        pager_complain("Pattern not found");
        pager.search_pattern.clear();
        return;
    }
    // After a hit on the last line, say 19, search_from is 20 and has no item. Stepping back to 19
    // lets pager_next_position look at 20 again, find nothing and go to the next page.
    if (!pager_item(page, index)) {
        // The search goes on from the end of a page: the next line.
        --index;
        if (!pager_next_position(page, index)) {
            pager_complain("Pattern not found");
            pager.search_pattern.clear();
            return;
        }
    }
    const int start_page = page, start_index = index;
    // Unlike pager_find, the starting line is tested first, so the loop ends when it comes round
    // to it again.
    do {
        if (velkor::regexec(prog, pager_item(page, index)->text.get())) {
            pager_message("");
            show_found(page, index);
            pager.search_from = index + 1;
            return;
        }
    } while (pager_next_position(page, index) && !(page == start_page && index == start_index));
    pager_complain("Pattern not found");
    pager.search_pattern.clear();
}

void pager_search_prompt() {
    WINDOW* m = pager_win.msg;
    wmove(m, 0, 0);
    wattron(m, A_BOLD);
    waddstr(m, "Search for: ");
    wattroff(m, A_BOLD);
    waddstr(m, pager.search_pattern.c_str());
    wclrtoeol(m);
    // The label is 12 columns wide, so the cursor stands on the first character of the old
    // pattern.
    wmove(m, 0, 12);
    wrefresh(m);
    int key = pager_key_source(m);
    // The first key decides: an ending key reuses the old pattern, while another key wipes it from
    // the line and is then handled as the first key of a new entry.
    if (ends_entry(key)) {
        if (pager.search_pattern.empty()) pager_message("");
        else pager_search();
        return;
    }
    wmove(m, 0, 12);
    wclrtoeol(m);
    std::string pattern;
    for (;; key = pager_key_source(m)) {
        // A failed read cancels like F3. The entry is built in a local string, so search_pattern
        // still holds the old pattern.
        if (key == KEY_F(3) || key == ERR) {
            pager_message("");
            return;
        }
        if (ends_entry(key)) break;
        if (is_erase(key)) {
            if (pattern.empty()) {
                beep();
            } else {
                pattern.pop_back();
                // Steps back, overwrites the character with a blank and steps back again.
                waddstr(m, "\b \b");
            }
        } else if ((key == '\t' || (key >= ' ' && key < 0x7f)) && pattern.size() < PAGER_PATTERN_MAX) {
            pattern.push_back(static_cast<char>(key));
            waddch(m, static_cast<chtype>(key));
        } else {
            // Reached by keys that are not printable ASCII or tab, and by further characters once
            // the pattern is full.
            beep();
        }
        wrefresh(m);
    }
    if (pattern.empty()) {
        pager_message("");
        return;
    }
    pager.search_pattern = pattern;
    pager_search();
}

void pager_toggle_mark(int page, int index) {
    pager_line* item = pager_item(page, index);
    if (!item) return;
    // The step is worked out before the flip, so that the page count and the total move together
    // with the mark.
    const int d = item->selected ? -1 : 1;
    item->selected = item->selected ? 0 : 1;
    pager.pages[page].nselected += d;
    pager.total_selected += d;
}

void pager_select_line(bool message) {
    const int index = pager_current_index();
    pager_line* item = pager_item(pager.cur_page, index);
    if (!item) return;
    pager_toggle_mark(pager.cur_page, index);
    // Redraws with the same first line and offset, so only the mark changes on the screen.
    pager_show(pager.cur_page, pager.first_line, pager.offset, index);
    if (message) pager_message(item->selected ? "Selected" : "De-selected");
}

void pager_clear_selections() {
    for (int p = 0; p < pager.npages && pager.total_selected > 0; ++p) {
        pager_page& pg = pager.pages[p];
        // The page counts let unmarked pages be skipped, and the loop ends early once the total
        // reaches 0; both rely on marks being changed through pager_toggle_mark.
        if (pg.nselected == 0) continue;
        for (int i = pager.page_head; i < pager.items_per_page && pg.items[i].text; ++i) {
            if (pg.items[i].selected) {
                pg.items[i].selected = 0;
                --pager.total_selected;
            }
        }
        pg.nselected = 0;
    }
    pager.total_selected = 0;
}

int pager_confirm(const char* question) {
    pager_message(question);
    wnoutrefresh(pager_win.msg);
    doupdate();
    pager.update_pending = false;
    // Drops keys typed ahead, so that one pressed before the question appeared cannot answer it.
    // Any key but Y, y or F8, a failed read included, means no.
    flushinp();
    const int key = pager_key_source(pager_win.msg);
    pager_message("");
    return key == 'Y' || key == 'y' || key == KEY_F(8);
}

const char* pager_help_text(int key) {
    const pager_program prog = pager.profile->program;
    const bool tqpage = prog == pager_program::tqpage;
    const bool scroll = prog == pager_program::scroll;
    const bool chooser = prog == pager_program::tqpicker || prog == pager_program::choose;
    const char* none = "This key has no special function";
    switch (key) {
    case KEY_CTRL_D:
    case KEY_NPAGE: return "Scroll DOWN by one Page";
    case KEY_CTRL_H:
    case KEY_LEFT: return "Scroll the Screen LEFT";
    case KEY_CTRL_J:
    case ' ':
    case KEY_DOWN:
        if (tqpage) return "Scroll DOWN by one Page";
        if (scroll) return "Scroll DOWN by one Screen";
        return "Move the pointer DOWN by one Line";
    case KEY_CTRL_L:
    case KEY_CTRL_R: return "Redraw the screen";
    case KEY_CTRL_U:
    case KEY_PPAGE: return "Scroll UP by one Page";
    case KEY_UP:
        if (tqpage) return "Scroll UP by one Page";
        if (scroll) return "Scroll UP by one Screen";
        return "Move the pointer UP by one Line";
    case KEY_RIGHT: return "Scroll the Screen RIGHT";
    case KEY_F(1): return "You are using it!";
    case KEY_F(4): return "Search forward for a particular pattern";
    case KEY_F(6): return "Move to a particular page";
    case KEY_CR:
    case KEY_ENTER:
    case KEY_F(8):
        if (tqpage || scroll) return key == KEY_F(8) ? none : "Clear any messages, otherwise no function";
        if (chooser)
            return pager.selection ? "Exit CHOOSE, returning the selected line(s)"
                                   : "Exit CHOOSE, returning the current line";
        if (prog == pager_program::tqarrange) return "Exit ORDER, returning the rows in the order displayed";
        // Only actodeck gets this far, the other five programs having returned above.
        return key == KEY_F(8) ? "Bring up the list of methods which can be performed"
                               : "Select the current item, and bring up the list of methods";
    case KEY_F(3):
        if (chooser) return "Abort CHOOSE without selecting any lines";
        if (prog == pager_program::tqarrange) return "Abort, leaving the data in its previous order";
        if (prog == pager_program::actodeck)
            return "If you are in a function (like MENU) abort it, otherwise exit ACTODECK";
        return "If you are in a function (like PRINT) abort it, otherwise exit SCROLL";
    case KEY_F(5):
        if (tqpage || scroll) return "Print one or more pages";
        if (prog == pager_program::tqarrange)
            return "If a row has been picked, move it here, otherwise pick up this row";
        // Left for actodeck and the choosers, where the key works only with selection on.
        return pager.selection ? "Toggle selection of the current line" : none;
    case KEY_F(7):
        return prog == pager_program::actodeck ? "Bring up the list of miscellaneous options" : none;
    default: return none;
    }
}

void pager_help() {
    pager_message("Hit the key you need help with...");
    wnoutrefresh(pager_win.msg);
    doupdate();
    pager.update_pending = false;
    // The key is only looked up for its text, not carried out.
    const int key = pager_key_source(pager_win.msg);
    pager_message(pager_help_text(key));
}

}  // namespace velkor
