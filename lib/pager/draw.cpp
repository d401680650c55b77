// Drawing the page store on the terminal.  Every step only marks the
// screen for update (wnoutrefresh); the key wait sends it once.
#include <algorithm>

#include "pager_screen.h"

namespace velkor {

namespace {

// PA_BLOCK has no counterpart here: it picks a glyph, not an attribute, and put_cells deals with
// it.
chtype curses_attr(unsigned a) {
    chtype c = A_NORMAL;
    if (a & PA_BOLD) c |= A_BOLD;
    if (a & PA_DIM) c |= A_DIM;
    if (a & PA_UNDERLINE) c |= A_UNDERLINE;
    if (a & PA_BLINK) c |= A_BLINK;
    if (a & PA_REVERSE) c |= A_REVERSE;
    return c;
}

// One buffer shared by the draw functions: a render call fills it and put_cells must use it up
// before the next line is rendered.
std::vector<pager_cell> cells;

void put_cells(WINDOW* win, int row) {
    const int width = getmaxx(win);
    const int n = std::min<int>(static_cast<int>(cells.size()), width);
    for (int x = 0; x < n; ++x) {
        const pager_cell& c = cells[x];
        // The cast stops a character above 127 from being sign-extended into the attribute bits of
        // the chtype.
        chtype ch = (c.attr & PA_BLOCK) ? ACS_BLOCK : static_cast<unsigned char>(c.ch);
        mvwaddch(win, row, x, ch | curses_attr(c.attr & ~unsigned(PA_BLOCK)));
    }
}

int draw_with_renderer(WINDOW* win, const char* text, int row, unsigned base, const std::string* code) {
    const int n = render_line(text ? text : "", base, code, getmaxx(win), cells);
    put_cells(win, row);
    return n;
}

// Set when the header pad has changed or must scroll; pager_show hands it to pager_mark_pads and
// clears it.
bool header_refresh = false;

}  // namespace

void hilite_attr(WINDOW* win, unsigned base, const std::string* code) {
    wattrset(win, curses_attr(hilite_attr(base, code)));
}

int pager_draw_line(WINDOW* win, const char* text, int row, unsigned base, const std::string* code) {
    const int n = render_table_line(text ? text : "", base, code, getmaxx(win), cells);
    put_cells(win, row);
    return n;
}

void draw_overstrike_line(WINDOW* win, const char* text, int row, unsigned base) {
    render_overstrike_line(text ? text : "", base, getmaxx(win), cells);
    put_cells(win, row);
}

void draw_visible_line(WINDOW* win, const char* text, int row, unsigned base) {
    render_visible_line(text ? text : "", base, getmaxx(win), cells);
    put_cells(win, row);
}

// Puts each pad on the screen in two parts: the scrolled part right of the kept columns, and the
// kept columns always from pad column 0. With a pointer, keep_len 5, 80 columns and offset 12, pad
// columns from 12 on go to screen columns 7 to 79 and pad columns 0 to 4 to screen columns 2 to 6.
// Columns 0 and 1 stay free for the pointer.
void pager_mark_pads(bool header) {
    const int px = pager.profile->pointer ? 2 : 0;
    const int keep = pager.keep_len;
    const int cols = pager.cols;
    if (header && pager_win.header && pager.head_len > 0) {
        const int r0 = pager.header_row, r1 = pager.header_row + pager.head_len - 1;
        if (px + keep < cols) pnoutrefresh(pager_win.header, 0, pager.offset, r0, px + keep, r1, cols - 1);
        if (keep > 0) pnoutrefresh(pager_win.header, 0, 0, r0, px, r1, px + keep - 1);
    }
    if (pager_win.data) {
        const int r0 = pager.data_row, r1 = pager.data_row + pager.lines_per_screen - 1;
        if (px + keep < cols) pnoutrefresh(pager_win.data, 0, pager.offset, r0, px + keep, r1, cols - 1);
        if (keep > 0) pnoutrefresh(pager_win.data, 0, 0, r0, px, r1, px + keep - 1);
    }
    pager.update_pending = true;
}

void pager_draw_header() {
    if (!pager_win.header) return;
    werase(pager_win.header);
    for (int i = 0; i < pager.head_len && i < static_cast<int>(pager.header.size()); ++i)
        draw_with_renderer(pager_win.header, pager.header[i].c_str(), i, PA_BOLD, nullptr);
    pager_mark_pads(true);
}

void draw_text_header() { pager_draw_header(); }

// Draws the header lines that a text page carries itself. The pad is not marked here; pager_show
// does that by setting header_refresh.
void draw_page_head(int page) {
    if (!pager_win.header || page < 0 || page >= pager.npages) return;
    werase(pager_win.header);
    const pager_line* items = pager.pages[page].items.get();
    for (int i = 0; i < pager.page_head && items[i].text; ++i)
        draw_with_renderer(pager_win.header, items[i].text.get(), i, PA_BOLD, nullptr);
}

void pager_edge_marks(int h) {
    WINDOW* t = pager_win.title;
    const int cols = pager.cols;
    const int limit = pager.profile->pointer ? cols - 2 : cols;
    if (pager.widest >= limit) {
        // A blank is written where no arrow belongs, to remove the one left by an earlier offset.
        mvwaddch(t, pager.status_row, 0, h > pager.keep_len ? (ACS_LARROW | A_BOLD) : chtype(' '));
        mvwaddch(t, pager.status_row, cols - 1,
                 h + pager.visible_width < pager.widest ? (ACS_RARROW | A_BOLD) : chtype(' '));
        if (pager.profile->program == pager_program::scroll)
            mvwprintw(t, pager.status_row, cols - 16, "%-4d", h + 1);
        wnoutrefresh(t);
        pager.update_pending = true;
    }
    // Stored even if no marks are drawn. pager_show compares the old offset before this call and
    // pager_mark_pads needs the new one after it, so the order of the three matters.
    pager.offset = h;
}

void pager_point(int line) {
    WINDOW* w = pager_win.pointer;
    if (!w) return;
    if (pager.selection && pager.cur_page >= 0 && line >= 0) {
        // Remembers which label the soft key shows, so that it is rewritten only when the state
        // changes.
        static int shown = -1;
        const pager_line& item = pager.pages[pager.cur_page].items[line];
        const int sel = item.selected ? 1 : 0;
        if (sel != shown) {
            slk_set(5, sel ? "DeSelect" : "Select", 1);
            slk_noutrefresh();
            shown = sel;
        }
    }
    int y, x;
    // The window's cursor still stands on the row of the old arrow, where the wmove below left it
    // last time; that is how the arrow is found and erased.
    getyx(w, y, x);
    (void)x;
    mvwaddch(w, y, 0, ' ');
    int row = line - pager.first_line;
    if (row < 0) row = 0;
    if (!pager.no_data) mvwaddch(w, row, 0, ACS_RARROW | A_BOLD);
    wmove(w, row, 0);
    pager.cur_line = row;
    wnoutrefresh(w);
    pager.update_pending = true;
}

// Shows page p from item f at column h. A c of 0 or more is the pointer's line and overrides f
// with the start of the screen that holds it: page head 2, 20 lines per screen and c 45 give 2 +
// 43 / 20 * 20 = 42, so the pointer is on row 3. Pass -1 for no pointer.
void pager_show(int p, int f, int h, int c) {
    const int lps = pager.lines_per_screen;
    if (c >= 0) f = c <= pager.page_head ? pager.page_head
                                          : pager.page_head + (c - pager.page_head) / lps * lps;
    WINDOW* t = pager_win.title;
    if (p != pager.cur_page) {
        pager.cur_page = p;
        mvwprintw(t, pager.status_row, pager.cols - 6, "%-5d", p + 1);
        if (pager.profile->text_source && pager.page_head > 0) {
            draw_page_head(p);
            header_refresh = true;
        }
    }
    if (h != pager.offset) {
        if (pager.head_len > 0) header_refresh = true;
    }
    if (f != pager.first_line) {
        pager.first_line = f;
        if (pager.ff_paging) mvwprintw(t, pager.status_row, pager.cols - 28, "%-4d", f + 1);
    }
    wnoutrefresh(t);
    werase(pager_win.data);
    if (p >= 0 && p < pager.npages) {
        const pager_line* items = pager.pages[p].items.get();
        for (int row = 0, i = f; row < lps && i < pager.items_per_page + 1 && items[i].text; ++row, ++i) {
            // The line picked up for moving is shown in reverse like a selected one.
            const bool picked = p == pager.picked_page && i == pager.picked_index;
            const unsigned base = items[i].selected || picked ? unsigned(PA_REVERSE) : 0u;
            draw_with_renderer(pager_win.data, items[i].text.get(), row, base, items[i].hilite);
        }
    }
    pager_edge_marks(h);
    if (pager.profile->pointer && c >= 0) pager_point(c);
    pager_mark_pads(header_refresh);
    header_refresh = false;
    // From the first screen a search starts at item 0, so it covers the page's own header lines
    // too.
    pager.search_from = f == pager.page_head ? 0 : f;
}

void pager_message(const char* text) {
    WINDOW* m = pager_win.msg;
    wmove(m, 0, 0);
    if (text && *text) {
        wattron(m, A_BOLD);
        waddstr(m, text);
        wattroff(m, A_BOLD);
        pager.message_shown = true;
    } else {
        pager.message_shown = false;
    }
    // Erases what is left of a longer earlier message; with a null or empty text this clears the
    // whole line.
    wclrtoeol(m);
    wnoutrefresh(m);
    pager.update_pending = true;
}

void pager_complain(const char* text) {
    beep();
    pager_message(text);
}

}  // namespace velkor
