// The screen of Arborix: the terminal set-up, the pad the outline is
// drawn into, the highlight and the view, the keys, the scroll bar, the
// search line and the help box.
#include "arborix_screen.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>

#include "screen.h"
#include "velkor.h"

#include <term.h>

namespace velkor::arborix {

namespace {

constexpr int ctrl(char c) { return c & 0x1f; }

struct screen_state {
    const tree_flags* flags = nullptr;
    menu_tree* tree = nullptr;
    FILE* tty_in = nullptr;
    FILE* tty_out = nullptr;
    std::unique_ptr<velkor::curses_screen> curses;
    velkor::die_hook previous_hook = nullptr;
    bool no_timeout = false;

    // The outline is laid out in the tree (rows and columns); the pad
    // holds only the rows about the view, drawn again whenever the view
    // moves, so that a tree of thousands of rows is never allocated and
    // drawn whole.  pad_rows is the height of the outline as a whole.
    WINDOW* pad = nullptr;
    int pad_rows = 0;
    int first_row = 0;    // the tree row on the pad's row 0
    bool drawn = false;   // whether the pad holds the rows from first_row
    view_state view;
    tree_node* highlighted = nullptr;
    int highlight_length = 0;  // of the highlighted title as written

    bool bar_on = false;
    WINDOW* bar = nullptr;
    int thumb = -1;

    WINDOW* search_win = nullptr;
    std::string pattern;  // the previous search pattern

    bool repaint = false;
} s;

void end_curses_then(int status) {
    end_screen();
    if (s.previous_hook) s.previous_hook(status);
}

// Writes the text at the window's position, cut at its right edge (a pad
// would wrap it onto the next row).
void put(WINDOW* win, int row, int col, const std::string& text) {
    const int room = getmaxx(win) - col;
    if (room <= 0 || row < 0 || row >= getmaxy(win)) return;
    mvwaddnstr(win, row, col, text.c_str(), std::min(room, static_cast<int>(text.size())));
}

bool highlighting() { return !s.flags->no_highlight && !s.flags->no_bold; }

// Rows drawn above and below the view: a junction on the view's first or
// last row takes its shape from the rows next to it, and those from the
// rows next to them.
constexpr int MARGIN = 2;

bool held(int row) { return row >= s.first_row && row < s.first_row + getmaxy(s.pad); }

// put at a row of the tree, when the pad holds it.
void put_row(int row, int col, const std::string& text) {
    if (held(row)) put(s.pad, row - s.first_row, col, text);
}

// gline between two cells of the tree, cut to the rows the pad holds.  A
// line that the cut leaves one cell of touches only the pad's first or
// last row, which are never shown and which no junction on a shown row
// looks at; it is left out, as gline draws no line of one cell.
void line(int row1, int col1, int row2, int col2) {
    if (row1 == row2) {
        if (held(row1)) velkor::gline(s.pad, row1 - s.first_row, col1, row2 - s.first_row, col2);
        return;
    }
    const int top = std::max(std::min(row1, row2), s.first_row);
    const int bottom = std::min(std::max(row1, row2), s.first_row + getmaxy(s.pad) - 1);
    if (bottom > top) velkor::gline(s.pad, top - s.first_row, col1, bottom - s.first_row, col2);
}

// A title as the outline draws it: the title (bold unless -o or -B) and,
// unless -n, its name.
void write_title(const tree_node& node) {
    if (!held(node.row)) return;
    WINDOW* pad = s.pad;
    if (!s.flags->menus_only && !s.flags->no_bold) wattron(pad, A_BOLD);
    put_row(node.row, node.col, node.title);
    wattroff(pad, A_BOLD);
    if (!s.flags->no_names) {
        const int col = node.col + static_cast<int>(node.title.size());
        put_row(node.row, col, " (" + short_name(node.name) + ")");
    }
}

void write_highlight(const tree_node& node) {
    const std::string text = node.title + " (" + short_name(node.name) + ")";
    s.highlight_length = static_cast<int>(text.size());
    if (!held(node.row)) return;
    wattron(s.pad, A_BOLD | A_REVERSE);
    put_row(node.row, node.col, text);
    wattroff(s.pad, A_BOLD | A_REVERSE);
}

// Draws the node and its subtree as far as the pad holds their rows, in
// the order the whole outline is drawn in, so that every line meets the
// lines drawn before it as it would in the whole outline.
void mwrite(const tree_node& node) {
    const int last_held = s.first_row + getmaxy(s.pad) - 1;
    write_title(node);
    const int k = s.flags->menus_only ? 1 : 0;
    for (const tree_option& o : node.options) {
        // The options below the pad, and their subtrees, draw nothing it
        // holds.
        if (o.row > last_held) break;
        line(o.row + k, node.col + 2, o.row + k, node.col + 5);
        if (o.child)
            mwrite(*o.child);
        else
            put_row(o.row + k, o.col, o.text);
    }
    if (node.options.empty()) return;
    line(node.row + 1, node.col + 2, node.options.back().row + k, node.col + 2);
    const int joint = node.row + k + (s.flags->skip_lines ? 2 : 1);
    if (!held(joint)) return;
    const int col = node.col + 2;
    // Below the pad's last row lies no row that is shown: either joint is
    // as good there.
    const bool below_is_line = joint + 1 >= s.pad_rows || !held(joint + 1) ||
                               velkor::gchar_mask(mvwinch(s.pad, joint + 1 - s.first_row, col)) != 15;
    mvwaddch(s.pad, joint - s.first_row, col, below_is_line ? ACS_LTEE : ACS_LLCORNER);
}

// The pad holding the rows about the view: drawn again, with the
// highlight, when the view has moved.
void hold_view() {
    const int first = s.view.top - MARGIN;
    if (s.drawn && first == s.first_row) return;
    s.first_row = first;
    s.drawn = true;
    werase(s.pad);
    if (s.tree->root) mwrite(*s.tree->root);
    if (highlighting() && s.highlighted) write_highlight(*s.highlighted);
}

// The cursor on the highlighted title; on a row that is not shown when
// the title is not in the pad.
void place_cursor() {
    if (s.highlighted && held(s.highlighted->row))
        wmove(s.pad, s.highlighted->row - s.first_row, s.highlighted->col);
    else
        wmove(s.pad, getmaxy(s.pad) - 1, 0);
}

// The scroll bar: a vertical line down the last column with the thumb
// where the node stands in the tree.  redraw fills the line first.
void scroll_bar(const tree_node& node, bool redraw) {
    if (!s.bar) {
        s.bar = newwin(LINES - 1, 1, 1, COLS - 1);
        redraw = true;
    }
    const int rows = getmaxy(s.bar);
    if (redraw) {
        for (int r = 0; r < rows; ++r) mvwaddch(s.bar, r, 0, ACS_VLINE);
        s.thumb = -1;
    }
    if (s.thumb >= 0) mvwaddch(s.bar, s.thumb, 0, ACS_VLINE);
    const long tree_rows = s.tree->tree_rows();
    int thumb = static_cast<int>(static_cast<long>(node.row) * s.view.height / tree_rows);
    thumb = std::clamp(thumb, 0, rows - 1);
    mvwaddch(s.bar, thumb, 0, ACS_CKBOARD);
    s.thumb = thumb;
}

// Highlights the node and moves the view to it; force does so also when
// the node is the one already highlighted.
void show_node(tree_node& node, bool force = false) {
    if (&node == s.highlighted && !force) return;
    if (highlighting() && s.highlighted) {
        // Blanks first: the highlight may be longer than the title drawn.
        put_row(s.highlighted->row, s.highlighted->col,
                std::string(static_cast<std::size_t>(s.highlight_length), ' '));
        write_title(*s.highlighted);
    }
    place_view(s.view, node, s.tree->tree_rows());
    if (s.bar_on) scroll_bar(node, false);
    s.highlighted = &node;
    if (highlighting()) write_highlight(node);
    hold_view();
    place_cursor();
}

void repaint_all() {
    clearok(curscr, TRUE);
    touchwin(stdscr);
    touchwin(s.pad);
    if (s.bar_on && s.bar) touchwin(s.bar);
    if (!s.flags->no_labels) slk_touch();
}

// The pad on screen rows 1 to LINES - 1, from the view's corner.
void display() {
    if (s.repaint) {
        repaint_all();
        s.repaint = false;
    }
    wnoutrefresh(stdscr);
    if (!s.flags->no_labels) slk_noutrefresh();
    if (s.bar_on && s.bar) wnoutrefresh(s.bar);
    // control-T moves the view without a new highlight.
    hold_view();
    place_cursor();
    pnoutrefresh(s.pad, s.view.top - s.first_row, s.view.left, 1, 0, LINES - 1, s.view.width);
    doupdate();
}

void set_scroll_bar(bool on, const tree_node& node) {
    s.bar_on = on;
    s.view.width = on ? COLS - 2 : COLS - 1;
    if (on) {
        scroll_bar(node, true);
    } else if (s.bar) {
        werase(s.bar);
        wnoutrefresh(s.bar);
        touchwin(s.pad);
    }
}

int read_key(WINDOW* win) { return wgetch(win); }

// The search line: true with a pattern to search for.  A first key of
// newline, return or F4 takes the previous pattern again.
bool search_prompt() {
    const int room = COLS - 20;  // the pattern buffer of COLS - 19 bytes
    if (!s.search_win) {
        s.search_win = newwin(1, COLS - 1, LINES - 1, 0);
        keypad(s.search_win, TRUE);
        if (s.no_timeout) notimeout(s.search_win, TRUE);
    }
    WINDOW* w = s.search_win;
    werase(w);
    wattron(w, A_BOLD);
    put(w, 0, 0, "Search for: ");
    wattroff(w, A_BOLD);
    put(w, 0, 12, s.pattern);
    wmove(w, 0, 12);
    wrefresh(w);
    int key = read_key(w);
    if (key == '\n' || key == '\r' || key == KEY_ENTER || key == KEY_F(4)) return true;

    s.pattern.clear();
    wmove(w, 0, 12);
    wclrtoeol(w);
    for (;; key = read_key(w)) {
        if (key == KEY_F(3)) return false;
        if (key == '\n' || key == '\r' || key == KEY_ENTER || key == KEY_F(4)) return true;
        if (key == KEY_BACKSPACE || key == 8 || key == 127 || key == KEY_LEFT) {
            if (!s.pattern.empty()) {
                s.pattern.pop_back();
                waddstr(w, "\b \b");
            }
        } else if (key == '\t' || (key >= 0 && key < 256 && std::isprint(key))) {
            if (static_cast<int>(s.pattern.size()) < room) {
                s.pattern.push_back(static_cast<char>(key));
                waddch(w, static_cast<chtype>(key));
            }
        } else {
            beep();
        }
        wrefresh(w);
    }
}

// Searches from the node after the current one; the node found, or the
// current one after a beep.
tree_node* search(tree_node* current) {
    const bool go = search_prompt();
    // The pad covers the search line again.
    touchwin(s.pad);
    if (!go || s.pattern.empty()) return current;
    velkor::reg_icase = 1;
    const std::unique_ptr<velkor::regprog> prog = velkor::regcomp(s.pattern.c_str());
    tree_node* found = prog ? s.tree->search_tree(current, prog.get()) : nullptr;
    if (!found) {
        beep();
        return current;
    }
    show_node(*found);
    return found;
}

void tree_help() {
    static const velkor::vec help_lines = {
        "Key                 Action",
        "",
        "DOWN                Next menu",
        "UP                  Previous menu",
        "Help      (F1)      Show this help message",
        "Exit      (F3)      Exit to previous menu",
        "Search    (F4)      Search for a pattern",
        "Top       (F5)      Go to top of menu hierarchy",
        "Bottom    (F6)      Go to bottom of menu hierarchy",
        "Scrollbar (F7)      Toggle the scroll bar",
        "Accept    (F8)      Select current menu",
        "^L or ^R            Redraw the screen",
    };
    velkor::bxmsgv(true, help_lines);
    repaint_all();
}

}  // namespace

void setup(const tree_flags& flags, menu_tree& tree) {
    s.flags = &flags;
    s.tree = &tree;
    s.tty_in = std::fopen("/dev/tty", "r");
    s.tty_out = std::fopen("/dev/tty", "w+");
    if (!s.tty_in || !s.tty_out) velkor::error(velkor::ERR_SYS | velkor::ERR_EXIT, "Cannot open /dev/tty");
    const char* term = std::getenv("TERM");
    if (!term || !*term) velkor::error(velkor::ERR_EXIT, "TERM is not set or is null");
    // The type is looked up first: a screen that fails to start after the
    // soft labels were asked for would leave them allocated.
    int status = 0;
    if (setupterm(term, fileno(s.tty_out), &status) != OK)
        velkor::error(velkor::ERR_EXIT, "unknown terminal type \"%s\"", term);
    del_curterm(cur_term);
    if (!flags.no_labels) slk_init(1);
    s.curses = std::make_unique<velkor::curses_screen>(term, s.tty_out, s.tty_in);
    if (!s.curses->ok()) {
        s.curses.reset();
        velkor::error(velkor::ERR_EXIT, "unknown terminal type \"%s\"", term);
    }
    s.previous_hook = velkor::set_die_hook(end_curses_then);
    velkor::gchars_init();
    cbreak();
    noecho();
    nonl();

    if (!flags.no_heading) {
        const std::string title = velkor::glob("$APPL_TITLE Menus");
        const std::string line = velkor::newtitle(COLS, title.c_str(), "Index", 0);
        attron(A_REVERSE);
        mvaddnstr(0, 0, line.c_str(), COLS);
        attroff(A_REVERSE);
    }
    mvaddstr(2, 0, "Building menu hierarchy ");
    refresh();
    // The dots reach the terminal every tenth of a second: one write for
    // each of thousands of menu files would take longer than reading them.
    tree.on_menu = [] {
        static auto shown = std::chrono::steady_clock::now();
        addch('.');
        const auto now = std::chrono::steady_clock::now();
        if (now - shown >= std::chrono::milliseconds(100)) {
            refresh();
            shown = now;
        }
    };

    if (!flags.no_labels) {
        static const char* const labels[8] = {"Help", "", "Exit", "Search", "Top", "Bottom", "Scrolbar", "Accept"};
        for (int n = 1; n <= 8; ++n) slk_set(n, labels[n - 1], 1);
        slk_refresh();
    }
    const char* nt = std::getenv("NOTIMEOUT");
    s.no_timeout = nt && *nt;
    s.bar_on = flags.scroll_bar;
}

bool make_pad() {
    const int rows = s.tree->tree_rows();
    if (rows > PAD_ROWS_MAX) return false;
    s.view.pad_width = COLS + 6 * s.tree->max_depth;
    s.pad_rows = rows < LINES ? LINES - 1 : rows;
    s.pad = newpad(LINES - 1 + 2 * MARGIN, s.view.pad_width);
    if (!s.pad) return false;
    keypad(s.pad, TRUE);
    if (has_il()) idlok(s.pad, TRUE);
    leaveok(s.pad, FALSE);
    if (s.no_timeout) notimeout(s.pad, TRUE);
    move(3, 0);
    clrtobot();
    s.view.height = LINES - 1;
    s.view.width = s.bar_on ? COLS - 2 : COLS - 1;
    return true;
}

void draw_tree() {
    s.view.top = 0;
    hold_view();
}

void mark_repaint() {
    // Another program drew on the terminal meanwhile, and may have left it
    // in its own modes.
    reset_prog_mode();
    clearok(curscr, TRUE);
    s.repaint = true;
}

std::optional<std::string> tree_getcmd(tree_node* start) {
    s.view.top = 0;
    s.view.left = 0;
    s.view.width = s.bar_on ? COLS - 2 : COLS - 1;
    tree_node* cur = start;
    if (s.bar_on) scroll_bar(*cur, true);
    show_node(*cur, true);
    const int rows = s.tree->tree_rows();
    for (;;) {
        display();
        const int key = read_key(s.pad);
        switch (key) {
        case KEY_DOWN:
        case '\n':
        case ' ':
            if (cur->next) {
                cur = cur->next;
                show_node(*cur);
            } else {
                beep();
            }
            break;
        case KEY_UP:
        case '-':
            if (cur->prev) {
                cur = cur->prev;
                show_node(*cur);
            } else {
                beep();
            }
            break;
        case ctrl('F'):
        case KEY_NPAGE:
        case ctrl('B'):
        case KEY_PPAGE: {
            bool at_end = false;
            const bool forward = key == ctrl('F') || key == KEY_NPAGE;
            cur = page_target(s.view, cur, forward, at_end);
            if (at_end) beep();
            node_to_top(s.view, *cur, rows);
            show_node(*cur);
            break;
        }
        case ctrl('T'): node_to_top(s.view, *cur, rows); break;
        case KEY_F(5):
            cur = s.tree->root;
            show_node(*cur);
            break;
        case KEY_F(6):
            cur = s.tree->last;
            show_node(*cur);
            break;
        case KEY_F(4): cur = search(cur); break;
        case KEY_F(7): set_scroll_bar(!s.bar_on, *cur); break;
        case KEY_F(1): tree_help(); break;
        case ctrl('L'):
        case ctrl('R'): repaint_all(); break;
        case '\r':
        case KEY_ENTER:
        case KEY_F(8): return cur->name;
        case ctrl('D'):
        case KEY_F(3): return std::nullopt;
        default: beep();
        }
    }
}

void end_screen() {
    if (!s.curses) return;
    if (!s.flags->no_labels) {
        slk_clear();
        slk_noutrefresh();
    }
    erase();
    wnoutrefresh(stdscr);
    doupdate();
    s.curses->end();
}

}  // namespace velkor::arborix
