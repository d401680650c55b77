// Field editors, curses start-up wrappers and the soft-key label store.
#include "screen.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace velkor {

// Edits text in place in a curses window, starts and ends curses, and saves and restores the
// soft-key labels. getfield and getblock each build an editor on a copy of the caller's value, run
// its key loop and write the text back, whatever key ended the loop. Inside the loop, a key either
// changes the buffer and the screen cells together, moves the cursor, or is returned to the
// caller. The insert or overtype state and the key assignments are globals, so a toggle in one
// field carries over to the next.
int edit_keys[3] = {0, 0, 0};
int insert_mode = 1;
int compat_narrow = 0;

namespace {

// Control keys the editors know.
constexpr int ctrl(char c) { return c & 0x1f; }
constexpr int DEL = 0x7f;

// One edit of a field (rows == 0) or a block.  The buffer holds len cells
// and a terminating zero; the text is the zero-terminated string at its
// start, the cells after it are zero.
class editor {
public:
    // A starting value longer than len is cut to fit. The buffer's extra cell keeps a zero at
    // position len, so string calls on a full field still stop there.
    editor(WINDOW* win, int row, int col, int len, int rows, chtype flags, const std::string& value)
        : win_(win), row_(row), col_(col), len_(std::max(len, 0)), rows_(rows),
          width_(rows ? len_ / rows : len_), hidden_((flags & EDIT_HIDDEN) != 0),
          attrs_(static_cast<int>(flags & ~static_cast<chtype>(0xff))), buf_(len_ + 1, '\0') {
        std::copy_n(value.data(), std::min<std::size_t>(value.size(), len_), buf_.begin());
    }

    int run(bool& changed);
    std::string value() const { return std::string(buf_.data()); }

private:
    bool block() const { return rows_ > 0; }
    int text_length() const { return static_cast<int>(std::strlen(buf_.data())); }

    // The screen cell of a position; in a block, position len stands just
    // past the end of the last row.
    void cell(int off, int& y, int& x) const {
        if (!block()) {
            y = row_;
            x = col_ + off;
        } else if (off >= len_) {
            y = row_ + rows_ - 1;
            x = col_ + width_;
        } else {
            y = row_ + off / width_;
            x = col_ + off % width_;
        }
    }
    int row_of(int off) const { return off >= len_ ? rows_ - 1 : off / width_; }

    void put(int off, int c) {
        int y, x;
        cell(off, y, x);
        // The cast through unsigned char keeps a negative char from spreading its sign into the
        // attribute bits of the chtype.
        mvwaddch(win_, y, x, static_cast<chtype>(static_cast<unsigned char>(c)));
    }
    // Shows positions from..to-1 as the buffer holds them (blanks for
    // hidden input and for the cells after the text).
    void redraw(int from, int to) {
        for (int i = from; i < to; ++i) put(i, hidden_ || !buf_[i] ? ' ' : buf_[i]);
    }
    // Removes blanks from the end of the text, not below position floor.
    void drop_trailing_blanks(int floor) {
        for (int e = text_length(); e > floor && buf_[e - 1] == ' ';) buf_[--e] = '\0';
    }

    void type(int& off, int c, bool& changed);
    void backspace(int& off, bool& changed);

    WINDOW* win_;
    int row_, col_, len_, rows_, width_;
    bool hidden_;
    int attrs_;
    std::vector<char> buf_;
};

void editor::type(int& off, int c, bool& changed) {
    if (off >= len_) {
        beep();
        return;
    }
    if (hidden_) {
        // Hidden input never shifts text: what follows the cursor goes.
        put(off, ' ');
        std::fill(buf_.begin() + off, buf_.end(), '\0');
    } else if (insert_mode && buf_[off]) {
        put(off, c);
        // Paints the shifted text from the buffer before the buffer itself moves. With len 5 and
        // "abcde", typing X at 1 paints b, c, d at 2 to 4; the memmove below then gives "aXbcd".
        for (int i = off; i <= len_ - 2 && buf_[i]; ++i) put(i + 1, buf_[i]);
        wrefresh(win_);
        if (!block()) drop_trailing_blanks(off);
        // The character pushed past the last position is lost.
        std::memmove(&buf_[off + 1], &buf_[off], len_ - 1 - off);
    } else {
        put(off, c);
    }
    buf_[off] = static_cast<char>(c);
    // Nothing follows the new character. After "ab", a typed blank leaves the text "ab" but moves
    // the cursor to 3; typing c there stores it at 3 and turns the zero at 2 into a blank, giving
    // "ab c".
    if (!buf_[off + 1]) {
        if (c == ' ') {
            // A value never ends with a typed blank.
            for (int i = off; i >= 0 && buf_[i] == ' '; --i) buf_[i] = '\0';
        } else {
            // Typing after the end fills the gap before it with blanks.
            for (int i = 0; i < off; ++i)
                if (!buf_[i]) buf_[i] = ' ';
        }
    }
    ++off;
    changed = true;
}

void editor::backspace(int& off, bool& changed) {
    if (off == 0) {
        beep();
        return;
    }
    --off;
    // The cursor was beyond the text, so only the cursor moves and changed is left alone.
    if (!buf_[off]) return;
    if (!buf_[off + 1]) {
        buf_[off] = '\0';
        put(off, ' ');
    } else if (insert_mode) {
        // The len_ - off bytes include the final zero, which closes the text one cell earlier. The
        // old last cell is then blanked on the screen. Overtype mode instead leaves a blank, so
        // later characters keep their positions.
        std::memmove(&buf_[off], &buf_[off + 1], len_ - off);
        int end = text_length();
        redraw(off, end);
        put(end, ' ');
    } else {
        buf_[off] = ' ';
        put(off, ' ');
    }
    changed = true;
}

int editor::run(bool& changed) {
    changed = false;
    // A block with fewer cells than rows has width 0, which would make cell and row_of divide by
    // zero.
    if (block() && width_ < 1) return -1;
    // The starting text is not painted here; cells are drawn only as they change.
    wattrset(win_, attrs_);
    int off = 0;
    for (;;) {
        int y, x;
        cell(off, y, x);
        // Position len is a valid cursor place after typing or End, so the window needs a column
        // to the right of the field. Otherwise the move fails and the edit ends with -1.
        if (wmove(win_, y, x) == ERR) return -1;
        int c = wgetch(win_);
        if (c == ERR) return -1;

        // edit_keys holds function key numbers for insert, delete and erase to end; 0 turns an
        // entry off. An assigned key is translated here, so it acts as an editing key and is not
        // returned.
        if (c > 255) {
            if (edit_keys[0] && c == KEY_F(edit_keys[0]))
                c = KEY_IC;
            else if (edit_keys[1] && c == KEY_F(edit_keys[1]))
                c = KEY_DC;
            else if (edit_keys[2] && c == KEY_F(edit_keys[2]))
                c = KEY_EOL;
        }
        bool is_char = c >= 0 && c <= 255;
        if (is_char && std::isprint(static_cast<unsigned char>(c))) {
            type(off, c, changed);
            continue;
        }
        // Tested before the switch so that a terminal whose erase character is 0x7f gets
        // backspace; on others that code deletes at the cursor.
        if (is_char && c == static_cast<unsigned char>(erasechar())) c = KEY_BACKSPACE;

        switch (c) {
        case KEY_LEFT:
            if (off == 0)
                beep();
            else
                --off;
            break;
        case KEY_RIGHT:
            // The right arrow stops at len - 1.
            if (off + 1 >= len_)
                beep();
            else
                ++off;
            break;
        case KEY_BTAB:
            if (off == 0) return KEY_BTAB;
            off = 0;
            break;
        case KEY_UP:
            if (!block() || row_of(off) == 0) return KEY_UP;
            // From position len the step is one longer, to land in the last column of the row
            // above: with 3 rows of 10, 30 goes to 19, while 25 goes to 15.
            off -= off >= len_ ? width_ + 1 : width_;
            break;
        case KEY_DOWN:
            if (!block() || row_of(off) == rows_ - 1) return KEY_DOWN;
            off += width_;
            break;
        case ctrl('E'):
        case KEY_END:
            off = text_length();
            break;
        case ctrl('H'):
        case KEY_BACKSPACE:
            backspace(off, changed);
            break;
        case ctrl('X'):
        case DEL:
        case KEY_DC:
            // At or past the end of the text the cell is zero, so there is nothing to delete.
            if (buf_[off]) {
                std::memmove(&buf_[off], &buf_[off + 1], len_ - off);
                int end = text_length();
                redraw(off, end);
                put(end, ' ');
                changed = true;
            }
            break;
        case ctrl('C'):
        case KEY_EOL: {
            int end = text_length();
            for (int i = off; i < end; ++i) {
                put(i, ' ');
                buf_[i] = '\0';
            }
            // Blanks left before the cursor go too: erasing from position 3 of "ab cd" leaves
            // "ab", with the cursor still at 3.
            drop_trailing_blanks(0);
            changed = true;
            break;
        }
        case ctrl('A'):
        case KEY_IC:
            insert_mode = !insert_mode;
            // The number of the insert key is also the number of the soft label that shows the
            // mode.
            if (edit_keys[0]) {
                slk_set(edit_keys[0], insert_mode ? "Insert" : "Overtype", 1);
                slk_refresh();
            }
            break;
        case ctrl('L'):
        case ctrl('R'):
        case KEY_REFRESH:
            // Makes the next refresh repaint the whole terminal, which clears stray output from
            // other programs.
            clearok(curscr, TRUE);
            wrefresh(win_);
            break;
        default:
            return c;
        }
    }
}

// Notes whether the terminal just started can program soft labels.
void note_narrow() {
    const char* pln = tigetstr("pln");
    // tigetstr gives a null pointer for an absent capability and -1 for a name that is not a
    // string capability. The terminal must be set up first, so this runs after initscr or newterm.
    if (pln && pln != reinterpret_cast<const char*>(-1)) compat_narrow = 1;
}

}  // namespace

int getfield(WINDOW* win, int row, int col, int len, chtype flags, std::string& value, bool& changed) {
    editor ed(win, row, col, len, 0, flags, value);
    int key = ed.run(changed);
    value = ed.value();
    return key;
}

int getblock(WINDOW* win, int row, int col, int len, int rows, chtype flags, std::string& value,
             bool& changed) {
    // At least one row is passed, because 0 rows would select field behaviour.
    editor ed(win, row, col, len, std::max(rows, 1), flags, value);
    int key = ed.run(changed);
    value = ed.value();
    return key;
}

WINDOW* compat_initscr() {
    WINDOW* w = initscr();
    note_narrow();
    return w;
}

SCREEN* compat_newterm(const char* type, FILE* out, FILE* in) {
    SCREEN* s = newterm(type, out, in);
    if (s) note_narrow();
    return s;
}

curses_screen::curses_screen() : started_(compat_initscr() != nullptr) {}

// started_ is computed from screen_, so the class must declare screen_ first.
curses_screen::curses_screen(const char* type, FILE* out, FILE* in)
    : screen_(compat_newterm(type, out, in)), started_(screen_ != nullptr) {}

curses_screen::~curses_screen() {
    end();
    if (screen_) delscreen(screen_);
}

// ended_ lets the destructor call this again after an explicit end without a second endwin.
void curses_screen::end() {
    if (started_ && !ended_) endwin();
    ended_ = true;
}

slk_labels slk_save() {
    slk_labels saved;
    for (int n = 1; n <= 8; ++n) {
        const char* text = slk_label(n);
        // strncpy adds no zero after a full 8-character label, so the array must already hold one
        // behind it for slk_reload to read.
        if (text) std::strncpy(saved.label[n - 1].data(), text, 8);
    }
    return saved;
}

void slk_reload(const slk_labels& saved) {
    // Labels count from 1 and the array from 0. The justification is not saved; format 1 centres
    // each label, and the screen shows them after slk_refresh.
    for (int n = 1; n <= 8; ++n) slk_set(n, saved.label[n - 1].data(), 1);
    slk_refresh();
}

}  // namespace velkor
