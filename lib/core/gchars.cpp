// Lines and boxes in the terminal's line-drawing characters, joined where
// they meet.
#include <array>
#include <utility>

#include "screen.h"

namespace velkor {

namespace {

// The line character of each missing-direction mask (bit 0 up, 1 right,
// 2 down, 3 left); masks with one direction or none have a blank.  The
// entries are the alternate-character-set characters, drawn with
// A_ALTCHARSET.
std::array<chtype, 16> line_table{};

// The masks of a plain horizontal and a plain vertical line.
constexpr int HORIZONTAL = GCHAR_UP | GCHAR_DOWN;
constexpr int VERTICAL = GCHAR_LEFT | GCHAR_RIGHT;

chtype line_char(int mask) { return line_table[mask] | A_ALTCHARSET; }

bool inside(WINDOW* win, int row, int col) {
    return row >= 0 && row < getmaxy(win) && col >= 0 && col < getmaxx(win);
}

int cell_mask(WINDOW* win, int row, int col) { return gchar_mask(mvwinch(win, row, col)); }

// Draws (or clears) the line between the ends after the checks both
// drawing and clearing make.
int draw_line(WINDOW* win, int row1, int col1, int row2, int col2, bool clear) {
    if (!inside(win, row1, col1) || !inside(win, row2, col2)) return -1;
    if (row1 == row2 && col1 == col2) return -1;
    if (row1 != row2 && col1 != col2) return -1;
    if (row1 > row2) std::swap(row1, row2);
    if (col1 > col2) std::swap(col1, col2);

    bool horizontal = row1 == row2;
    int line_mask = horizontal ? HORIZONTAL : VERTICAL;
    auto each_cell = [&](auto&& f) {
        if (horizontal)
            for (int c = col1; c <= col2; ++c) f(row1, c);
        else
            for (int r = row1; r <= row2; ++r) f(r, col1);
    };

    if (clear) {
        each_cell([&](int r, int c) { mvwaddch(win, r, c, ' '); });
        return 0;
    }
    // A direction is missing only if it is missing both from the cell and
    // from the line, so a line over another crosses it.
    each_cell([&](int r, int c) { mvwaddch(win, r, c, line_char(cell_mask(win, r, c) & line_mask)); });
    // Crossings where one of the lines ends become tees or corners.
    each_cell([&](int r, int c) {
        if (cell_mask(win, r, c) == 0) gchar_fix(win, r, c);
    });
    return 0;
}

int draw_box(WINDOW* win, int top, int left, int bottom, int right, bool clear) {
    return draw_line(win, top, left, top, right, clear) == 0 &&
           draw_line(win, bottom, left, bottom, right, clear) == 0 &&
           draw_line(win, top, left, bottom, left, clear) == 0 &&
           draw_line(win, top, right, bottom, right, clear) == 0;
}

}  // namespace

int gchars_init() {
    auto acs = [](chtype c) { return c & A_CHARTEXT; };
    line_table.fill(' ');
    line_table[0] = acs(ACS_PLUS);
    line_table[1] = acs(ACS_TTEE);
    line_table[2] = acs(ACS_RTEE);
    line_table[3] = acs(ACS_URCORNER);
    line_table[4] = acs(ACS_BTEE);
    line_table[5] = acs(ACS_HLINE);
    line_table[6] = acs(ACS_LRCORNER);
    line_table[8] = acs(ACS_LTEE);
    line_table[9] = acs(ACS_ULCORNER);
    line_table[10] = acs(ACS_VLINE);
    line_table[12] = acs(ACS_LLCORNER);
    return 0;
}

int gchar_mask(chtype c) {
    if (!(c & A_ALTCHARSET)) return 15;
    chtype ch = c & A_CHARTEXT;
    for (int i = 0; i < 16; ++i)
        if (line_table[i] == ch) return i;
    return 15;
}

void gchar_fix(WINDOW* win, int row, int col) {
    if (!inside(win, row, col)) return;
    struct direction {
        int drow, dcol, bit, back;
    };
    static constexpr direction directions[] = {
        {-1, 0, GCHAR_UP, GCHAR_DOWN},
        {1, 0, GCHAR_DOWN, GCHAR_UP},
        {0, -1, GCHAR_LEFT, GCHAR_RIGHT},
        {0, 1, GCHAR_RIGHT, GCHAR_LEFT},
    };
    int mask = cell_mask(win, row, col);
    for (const auto& d : directions) {
        int r = row + d.drow, c = col + d.dcol;
        int neighbour = inside(win, r, c) ? cell_mask(win, r, c) : 15;
        if (neighbour == 15 || (neighbour & d.back)) mask |= d.bit;
    }
    mvwaddch(win, row, col, line_char(mask));
}

int gline(WINDOW* win, int row1, int col1, int row2, int col2) {
    return draw_line(win, row1, col1, row2, col2, false);
}

int gbox(WINDOW* win, int top, int left, int bottom, int right) {
    return draw_box(win, top, left, bottom, right, false);
}

int gbox_win(WINDOW* win) { return gbox(win, 0, 0, getmaxy(win) - 1, getmaxx(win) - 1); }

int gclear_line(WINDOW* win, int row1, int col1, int row2, int col2) {
    return draw_line(win, row1, col1, row2, col2, true);
}

int gclear_box(WINDOW* win, int top, int left, int bottom, int right) {
    return draw_box(win, top, left, bottom, right, true);
}

}  // namespace velkor
