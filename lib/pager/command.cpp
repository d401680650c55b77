// The key loop of both key families and the moves it makes: the pointer
// of the choosers line by line, pages, screens, the horizontal scroll and
// going to a page.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>

#include "pager_screen.h"

namespace velkor {

namespace {

// A control key sends the position of its letter in the alphabet: Ctrl-B is 2, Ctrl-R is 18, and
// CR is Ctrl-M, 13.
constexpr int KEY_CTRL_B = 2;
constexpr int KEY_CTRL_D = 4;
constexpr int KEY_CTRL_F = 6;
constexpr int KEY_CTRL_H = 8;
constexpr int KEY_CTRL_J = 10;
constexpr int KEY_CTRL_L = 12;
constexpr int KEY_CR = 13;
constexpr int KEY_CTRL_R = 18;

const pager_line* item_at(int page, int index) { return pager_item(page, index); }

bool pointer_family() { return pager.profile->pointer; }

// Redraws the same screen at column h. The pointer family passes its absolute index, from which
// pager_show finds the screen again and puts the pointer back on its line.
void show_offset(int h) {
    pager_show(pager.cur_page, pager.first_line, h, pointer_family() ? pager.first_line + pager.cur_line : -1);
}

int read_key(WINDOW* win) { return wgetch(win); }

}  // namespace

pager_hooks pager_hook;
int (*pager_key_source)(WINDOW* win) = read_key;

// Gives nullptr for whatever is not a line, so callers use it as the test for existence. All slots
// up to index are checked, because a text found beyond the first empty slot does not belong to the
// page.
pager_line* pager_item(int page, int index) {
    if (page < 0 || page >= pager.npages || index < 0 || index >= pager.items_per_page) return nullptr;
    pager_line* items = pager.pages[page].items.get();
    if (!items) return nullptr;
    // A page's items end at the first slot without text.
    for (int i = index; i >= 0; --i)
        if (!items[i].text) return nullptr;
    return &items[index];
}

int pager_current_index() {
    if (pager.no_data || pager.cur_page < 0) return -1;
    // cur_line is a row on the screen, not an index: with first_line 20 and cur_line 3 the pointer
    // is on item 23. Negative values count as 0.
    return std::max(pager.first_line, 0) + std::max(pager.cur_line, 0);
}

int pager_last_screen_first(int page) {
    const int lps = pager.lines_per_screen;
    const int head = pager.page_head;
    const int ipp = pager.items_per_page;
    // Screens start at the first line after the page head and then every lps lines. With 50 items,
    // a head of 2 and 20 lines per screen they start at 2, 22 and 42: 50 - 48 % 20 is 42. When the
    // items divide evenly the result is the end of the page itself, so one screen is taken off. A
    // short page then steps back further, to a screen that has a line.
    int first = ipp - (ipp - head) % lps;
    if (first == ipp) first -= lps;
    while (first > head && !item_at(page, first)) first -= lps;
    return std::max(first, head);
}

// True for a failure at most one second after the remembered one. Failures at 100 and 101 give
// true; at 100 and 102 the second only replaces the remembered time. Zero means no failure so far.
bool pager_read_failure(std::time_t now) {
    if (pager.last_read_failure && now - pager.last_read_failure <= 1) return true;
    pager.last_read_failure = now;
    return false;
}

// Shows page p, counted from 0, and returns 1, or returns 0 when there is nowhere to go, which
// callers turn into a complaint. A page past the end becomes the last one, unless that is the page
// already shown.
int pager_to_page(int p) {
    if (p < 0) return 0;
    if (p >= pager.npages) {
        if (pager.eof) {
            if (pager.cur_page == pager.npages - 1) return 0;
            p = pager.npages - 1;
        } else {
            pager_read_to_page(p);
            if (p >= pager.npages) {
                p = pager.npages - 1;
                if (p == pager.cur_page) return 0;
            }
        }
    }
    // With no page at all npages - 1 is -1, so p has to be tested again after the clamping.
    if (p < 0) return 0;
    if (pointer_family()) {
        // The pointer keeps its index within the page across the move. If the new page is shorter,
        // the index walks back to its last line. The 0 passed as first line has no effect, since
        // pager_show derives it from the pointer's line.
        int line = std::max(pager.cur_line + std::max(pager.first_line, 0), 0);
        while (line > 0 && !item_at(p, line)) --line;
        pager_show(p, 0, pager.offset, line);
    } else {
        pager_show(p, pager.page_head, pager.offset, -1);
    }
    return 1;
}

int pager_screen_down() {
    // The next screen of the same page counts only if its first row has a line; otherwise the move
    // goes on to the next page, reading it if needed.
    const int next = pager.first_line + pager.lines_per_screen;
    if (next < pager.items_per_page && item_at(pager.cur_page, next)) {
        pager_show(pager.cur_page, next, pager.offset, -1);
        return 1;
    }
    return pager_to_page(pager.cur_page + 1);
}

int pager_screen_up() {
    const int lps = pager.lines_per_screen;
    const int head = pager.page_head;
    if (pager.first_line > head) {
        // The lower limit keeps the page's own header lines, which are drawn in the header window,
        // out of the data screen.
        pager_show(pager.cur_page, std::max(head, pager.first_line - lps), pager.offset, -1);
        return 1;
    }
    if (pager.cur_page <= 0) return 0;
    const int prev = pager.cur_page - 1;
    pager_show(prev, pager_last_screen_first(prev), pager.offset, -1);
    return 1;
}

// Text moves by seven eighths of the visible width, so some columns stay in sight; tables jump to
// the next prepared stop. With width 80 and widest 200 text goes from 0 to 70 and then to 120,
// where the right edge is reached and 0 is returned.
int pager_right() {
    const int vw = pager.visible_width;
    if (pager.offset + vw >= pager.widest) return 0;
    int h;
    if (!pager.profile->text_source) {
        if (pager.stop_index + 1 >= static_cast<int>(pager.stops.size())) return 0;
        h = pager.stops[++pager.stop_index];
    } else {
        h = std::min(pager.widest - vw, pager.offset + vw - vw / 8);
    }
    show_offset(h);
    return 1;
}

int pager_left() {
    const int vw = pager.visible_width;
    // The left edge is keep_len, not 0, because the kept columns are drawn apart from the scrolled
    // ones and stay on the screen.
    if (pager.offset <= pager.keep_len) return 0;
    int h;
    if (!pager.profile->text_source) {
        if (pager.stop_index > 0) --pager.stop_index;
        h = pager.stops[pager.stop_index];
    } else {
        h = std::max(pager.keep_len, pager.offset - vw + vw / 8);
    }
    show_offset(h);
    return 1;
}

// Reads a number at column col of the message window, with dflt shown at first. Enter or the key
// fkey ends the input, F3 or a failed read gives -1. At most "most" digits are taken, which also
// bounds the sum built up at the end.
int pager_read_number(int col, int most, int dflt, int fkey) {
    WINDOW* m = pager_win.msg;
    wattrset(m, A_NORMAL);
    mvwprintw(m, 0, col, "%d", dflt);
    wclrtoeol(m);
    wmove(m, 0, col);
    wrefresh(m);
    std::string digits;
    bool started = false;
    const int erase = erasechar();
    for (;;) {
        const int key = pager_key_source(m);
        const bool ends = key == KEY_CTRL_J || key == KEY_CR || key == KEY_ENTER || key == KEY_F(fkey);
        if (key == KEY_F(3) || key == ERR) return -1;
        // Until a digit is typed the default still stands, and an ending key returns it. The first
        // digit wipes it from the screen and must be 1 to 9, so a number can't start with 0.
        if (!started) {
            if (ends) return dflt;
            if (key >= '1' && key <= '9') {
                started = true;
                wmove(m, 0, col);
                wclrtoeol(m);
                digits.push_back(static_cast<char>(key));
                waddch(m, static_cast<chtype>(key));
            } else {
                beep();
            }
            continue;
        }
        if (ends) break;
        if (key >= '0' && key <= '9') {
            if (static_cast<int>(digits.size()) < most) {
                digits.push_back(static_cast<char>(key));
                waddch(m, static_cast<chtype>(key));
            } else {
                beep();
            }
        } else if (key == KEY_CTRL_H || key == KEY_LEFT || key == KEY_BACKSPACE || key == erase) {
            // Deleting the last digit does not bring the default back. An ending key then gives 0,
            // which pager_goto treats like a cancelled prompt.
            if (digits.empty()) {
                beep();
            } else {
                digits.pop_back();
                // Steps back, overwrites the digit with a blank and steps back again.
                waddstr(m, "\b \b");
            }
        } else {
            beep();
        }
    }
    int n = 0;
    for (char d : digits) n = n * 10 + (d - '0');
    return n;
}

void pager_goto() {
    WINDOW* m = pager_win.msg;
    wmove(m, 0, 0);
    wattron(m, A_BOLD);
    waddstr(m, "Go to page:");
    wattroff(m, A_BOLD);
    wclrtoeol(m);
    const int n = pager_read_number(12, 5, 1, 6);
    if (n >= 2) {
        // Pages are typed from 1 but stored from 0. The wait notice appears only if more than one
        // page must be read: with 3 pages in store page 5 shows it, page 4 does not. The wrefresh
        // sends it at once, as pager_message only marks the window.
        if (n - pager.npages > 1 && !pager.eof) {
            pager_message("Please wait...");
            wrefresh(m);
        }
        if (!pager_to_page(n - 1)) {
            pager_complain("At Last Page");
            // Returns here so that the final pager_message does not wipe the complaint.
            return;
        }
    } else if (n == 1) {
        if (pager.cur_page == 0 && pager.first_line == pager.page_head) {
            pager_complain("At First Page");
            return;
        }
        pager_to_page(0);
    }
    pager_message("");
}

int pager_line_down() {
    const int idx = pager_current_index();
    if (idx < 0) return 0;
    if (item_at(pager.cur_page, idx + 1)) {
        // Within the screen only the pointer moves. Past its last row pager_show draws the screen
        // that holds the next line, with the pointer on that screen's first row.
        if (idx + 1 < pager.first_line + pager.lines_per_screen) pager_point(idx + 1);
        else pager_show(pager.cur_page, 0, pager.offset, idx + 1);
        return 1;
    }
    const int next = pager.cur_page + 1;
    if (next >= pager.npages) pager_read_to_page(next);
    if (next >= pager.npages) return 0;
    pager_show(next, 0, pager.offset, pager.page_head);
    return 1;
}

int pager_line_up() {
    const int idx = pager_current_index();
    if (idx < 0) return 0;
    if (idx > pager.first_line) {
        pager_point(idx - 1);
        return 1;
    }
    if (pager.first_line > pager.page_head) {
        // The line above belongs to the screen before, so the pointer lands on its bottom row:
        // with 20 lines per screen and no page head, going up from item 20 shows items 0 to 19.
        pager_show(pager.cur_page, 0, pager.offset, idx - 1);
        return 1;
    }
    if (pager.cur_page <= 0) return 0;
    const int prev = pager.cur_page - 1;
    // The length of the previous page isn't stored, so its last line is found by probing.
    int last = pager.page_head;
    while (item_at(prev, last + 1)) ++last;
    pager_show(prev, 0, pager.offset, last);
    return 1;
}

namespace {

// Accepting with the pointer keys of tqpicker and choose: CR and
// KEY_ENTER (enter true) or F8.  1 when the loop accepts.
int chooser_accept(bool enter) {
    const int idx = pager_current_index();
    const bool data = idx >= 0;
    if (enter) {
        if (!pager.selection || !data) return 1;
        // Must be read before the selections are cleared. After a "no" it decides whether the
        // selection made for the question has to be taken back.
        const bool was = pager_item(pager.cur_page, idx)->selected != 0;
        pager_clear_selections();
        pager_select_line(false);
        if (pager_confirm("Select just this one item? ")) return 1;
        if (!was) pager_select_line(false);
        return 0;
    }
    if (!data) {
        beep();
        return 0;
    }
    if (pager.selection && pager.total_selected == 0) {
        // F8 with nothing selected: with offer_current the current line is selected for the
        // question and handed back after a "no". Otherwise the answer to the question itself is
        // the result.
        if (pager.offer_current) {
            pager_select_line(false);
            if (pager_confirm("Select just this one item? ")) return 1;
            pager_select_line(false);
            return 0;
        }
        return pager_confirm("Nothing selected? ");
    }
    return 1;
}

// The program keys of the pointer family; -1 when the key is not one.
int program_key(int key) {
    const pager_program prog = pager.profile->program;
    const bool data = pager_current_index() >= 0;
    const bool enter = key == KEY_CR || key == KEY_ENTER;
    // Other keys give -1, so that pointer_key can still use them for the search by letter. From
    // here on the key is Enter, F5, F7 or F8, and the branches below rely on that.
    if (!enter && key != KEY_F(5) && key != KEY_F(7) && key != KEY_F(8)) return -1;
    switch (prog) {
    case pager_program::actodeck:
        if (enter || key == KEY_F(8)) {
            if (enter) {
                if (!data) {
                    beep();
                    return 0;
                }
                // Enter runs the menu for the current line alone; F8 skips this and leaves the
                // selections as they are.
                pager_clear_selections();
                pager_select_line(false);
            }
            if (pager_hook.methmenu_run) pager_hook.methmenu_run();
            else beep();
        } else if (key == KEY_F(5)) {
            if (data) pager_select_line(true);
            else beep();
        } else if (pager_hook.options_menu) {
            pager_hook.options_menu();
        } else {
            beep();
        }
        return 0;
    case pager_program::tqarrange:
        if (enter || key == KEY_F(5)) {
            if (pager_hook.pick_put) pager_hook.pick_put();
            else beep();
            return 0;
        }
        if (key == KEY_F(7) || !data) {
            beep();
            return 0;
        }
        return pager_confirm("Are you happy with this order? ");
    default:
        if (enter) return chooser_accept(true);
        if (key == KEY_F(8)) return chooser_accept(false);
        if (key == KEY_F(5) && pager.selection && data) pager_select_line(true);
        else beep();
        return 0;
    }
}

void redraw() {
    // clearok on curscr makes the next update repaint the whole terminal, which removes foreign
    // output. Nothing is sent here; update_pending leaves that to the key wait.
    clearok(curscr, TRUE);
    pager.update_pending = true;
}

// One key of the pointer family; 0 leaves, 1 accepts, -1 goes on.
int pointer_key(int key) {
    switch (key) {
    case 0:
    case KEY_CTRL_D:
    case KEY_F(3): return 0;
    case KEY_CTRL_B:
    case KEY_PPAGE: {
        const int idx = pager_current_index();
        // On the first page the key goes to the first line, and complains only when the pointer is
        // already there.
        if (pager.cur_page == 0 && idx > pager.page_head) pager_show(0, 0, pager.offset, pager.page_head);
        else if (!pager_to_page(pager.cur_page - 1)) pager_complain("At First Line");
        break;
    }
    case KEY_CTRL_F:
    case KEY_NPAGE:
        if (!pager_to_page(pager.cur_page + 1)) {
            // With no further page the pointer goes to the last line of this one, and the
            // complaint comes only if it stood there already.
            const int idx = pager_current_index();
            int last = idx;
            while (idx >= 0 && item_at(pager.cur_page, last + 1)) ++last;
            if (idx >= 0 && last > idx) pager_show(pager.cur_page, 0, pager.offset, last);
            else pager_complain("At Last Line");
        }
        break;
    case KEY_CTRL_H:
    case KEY_LEFT:
        if (!pager_left()) pager_complain("At Left Edge");
        break;
    case KEY_CTRL_J:
    case ' ':
    case KEY_DOWN:
        if (!pager_line_down()) pager_complain("At Last Line");
        break;
    case KEY_CTRL_L:
    case KEY_CTRL_R: redraw(); break;
    case KEY_UP:
        if (!pager_line_up()) pager_complain("At First Line");
        break;
    case KEY_RIGHT:
        if (!pager_right()) pager_complain("At Right Edge");
        break;
    case KEY_F(1): pager_help(); break;
    case KEY_F(4): pager_search_prompt(); break;
    case KEY_F(6): pager_goto(); break;
    default: {
        const int r = program_key(key);
        // The codes differ: 0 from program_key means that the key is used up, while 0 returned
        // from here would leave the loop, so it becomes -1.
        if (r >= 0) return r == 1 ? 1 : -1;
        if (key > ' ' && key < 0x7f) {
            if (pager.profile->program == pager_program::actodeck && std::isupper(key)) {
                if (pager_hook.methmenu_hotkey) pager_hook.methmenu_hotkey(key);
                else beep();
            } else if (!pager_find(key)) {
                pager_complain("Not found");
            }
        } else {
            beep();
        }
        break;
    }
    }
    return -1;
}

// One key of the pager family; 0 leaves, -1 goes on.
int pager_family_key(int key) {
    switch (key) {
    case 0:
    case KEY_CTRL_D:
    case KEY_F(3): return 0;
    case KEY_CTRL_B:
    case KEY_PPAGE:
        // Goes first to the top of the current page; only from there does the key reach the
        // previous page.
        if (pager.first_line <= pager.page_head) {
            if (!pager_to_page(pager.cur_page - 1)) pager_complain("At First Page");
        } else {
            pager_show(pager.cur_page, pager.page_head, pager.offset, -1);
        }
        break;
    case KEY_CTRL_F:
    case KEY_NPAGE:
        if (!pager_to_page(pager.cur_page + 1)) pager_complain("At Last Page");
        break;
    case KEY_CTRL_H:
    case KEY_LEFT:
        if (!pager_left()) pager_complain("At Left Edge");
        break;
    case KEY_CTRL_J:
    case ' ':
    case KEY_DOWN:
        if (!pager_screen_down()) pager_complain("At Last Screen");
        break;
    case KEY_UP:
        if (!pager_screen_up()) pager_complain("At First Screen");
        break;
    case KEY_RIGHT:
        if (!pager_right()) pager_complain("At Right Edge");
        break;
    case KEY_CTRL_L:
    case KEY_CTRL_R: redraw(); break;
    case KEY_CR:
    case KEY_ENTER: break;
    case KEY_F(1): pager_help(); break;
    case KEY_F(4): pager_search_prompt(); break;
    case KEY_F(5):
        if (pager.print && pager_hook.print_pages) pager_hook.print_pages();
        else beep();
        break;
    case KEY_F(6): pager_goto(); break;
    default: beep(); break;
    }
    return -1;
}

}  // namespace

int pager_command_loop() {
    pager_to_page(0);
    for (;;) {
        const int key = pager_getkey(pager_win.msg);
        // Wipes the message of the previous key before the new one acts, so a complaint stays
        // visible until the next key.
        if (pager.message_shown) pager_message("");
        if (key == ERR) {
            // A terminal that keeps failing ends the program; a single
            // failure (a signal during the wait) is passed over.
            if (pager_read_failure(std::time(nullptr))) {
                // Cleans up before the error text is written, because the error call ends the
                // program.
                pager_cleanup();
                velkor::error(ERR_MSG | ERR_EXIT, "Couldn't read from TTY");
            }
            continue;
        }
        const int r = pointer_family() ? pointer_key(key) : pager_family_key(key);
        if (r >= 0) return r;
    }
}

}  // namespace velkor
