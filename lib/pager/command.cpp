// The key loop of the pager family (tqpage, scroll) and the moves it
// makes: pages, screens, the horizontal scroll and going to a page.
#include <algorithm>
#include <cerrno>
#include <ctime>

#include "pager_screen.h"

namespace velkor {

namespace {

constexpr int KEY_CTRL_B = 2;
constexpr int KEY_CTRL_D = 4;
constexpr int KEY_CTRL_F = 6;
constexpr int KEY_CTRL_H = 8;
constexpr int KEY_CTRL_J = 10;
constexpr int KEY_CTRL_L = 12;
constexpr int KEY_CR = 13;
constexpr int KEY_CTRL_R = 18;

const pager_line* item_at(int page, int index) {
    if (page < 0 || page >= pager.npages || index < 0 || index > pager.items_per_page) return nullptr;
    const pager_line* items = pager.pages[page].items.get();
    for (int i = 0; i <= index; ++i)
        if (!items[i].text) return nullptr;
    return &items[index];
}

bool pointer_family() { return pager.profile->pointer; }

void show_offset(int h) {
    pager_show(pager.cur_page, pager.first_line, h, pointer_family() ? pager.first_line + pager.cur_line : -1);
}

}  // namespace

int pager_getkey(WINDOW* win) {
    if (pager.update_pending) {
        wnoutrefresh(win);
        doupdate();
        pager.update_pending = false;
    }
    return wgetch(win);
}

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
    if (p < 0) return 0;
    if (pointer_family()) {
        int line = std::max(pager.cur_line + std::max(pager.first_line, 0), 0);
        while (line > 0 && !item_at(p, line)) --line;
        pager_show(p, 0, pager.offset, line);
    } else {
        pager_show(p, pager.page_head, pager.offset, -1);
    }
    return 1;
}

int pager_screen_down() {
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
        pager_show(pager.cur_page, std::max(head, pager.first_line - lps), pager.offset, -1);
        return 1;
    }
    if (pager.cur_page <= 0) return 0;
    const int prev = pager.cur_page - 1;
    const int ipp = pager.items_per_page;
    int first = ipp - (ipp - head) % lps;
    if (first == ipp) first -= lps;
    while (first > head && !item_at(prev, first)) first -= lps;
    if (first < head) first = head;
    pager_show(prev, first, pager.offset, -1);
    return 1;
}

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
        const int key = wgetch(m);
        const bool ends = key == KEY_CTRL_J || key == KEY_CR || key == KEY_ENTER || key == KEY_F(fkey);
        if (key == KEY_F(3) || key == ERR) return -1;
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
            if (digits.empty()) {
                beep();
            } else {
                digits.pop_back();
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
        if (n - pager.npages > 1 && !pager.eof) {
            pager_message("Please wait...");
            wrefresh(m);
        }
        if (!pager_to_page(n - 1)) {
            pager_complain("At Last Page");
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

int pager_command_loop() {
    pager_to_page(0);
    std::time_t last_failure = 0;
    for (;;) {
        const int key = pager_getkey(pager_win.msg);
        if (pager.message_shown) pager_message("");
        if (key == ERR) {
            // A terminal that keeps failing ends the program; a single
            // failure (a signal during the wait) is passed over.
            const std::time_t now = std::time(nullptr);
            if (last_failure && now - last_failure <= 1) {
                pager_cleanup();
                velkor::error(ERR_MSG | ERR_EXIT, "Couldn't read from TTY");
            }
            last_failure = now;
            continue;
        }
        switch (key) {
        case 0:
        case KEY_CTRL_D:
        case KEY_F(3): return 0;
        case KEY_CTRL_B:
        case KEY_PPAGE:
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
        case KEY_CTRL_R:
            clearok(curscr, TRUE);
            pager.update_pending = true;
            break;
        case KEY_CR:
        case KEY_ENTER: break;
        case KEY_F(6): pager_goto(); break;
        default: beep(); break;
        }
    }
}

}  // namespace velkor
