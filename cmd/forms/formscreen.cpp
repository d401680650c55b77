// The terminal front end of the form program: the layout of the fields,
// the drawing of prompts, values and messages, the field editing and the
// keys of the form loop.  The checks and value changes themselves are the
// form library's; they reach the screen through ScreenFront.
#include "formscreen.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "prompt.h"
#include "screen.h"
// Last: its capability macros would take ordinary names.
#include <term.h>

namespace velkor::forms {

namespace {

// Runs a form on a curses terminal, from starting the screen to an accepted or abandoned result.
// run_form starts the screen, installs screen_front as the form's front, has place_fields compute
// positions, draws once and enters form_loop. The loop edits the current field, then turns the key
// that ended the edit into a move, a check, a command or an exit. Library calls such as
// leave_field and change_field report back through screen_front. The flags on the screen and the
// message line, and the loaded select list, are file-wide, so one form at a time is served.
constexpr std::uint8_t CV = ST_CHANGED | ST_VALIDATED;
// Keeps the low five bits, which is how a terminal codes a control key: 'H' is 0x48, so ctrl('H')
// is 0x08.
constexpr int ctrl(char c) { return c & 0x1f; }

velkor::curses_screen* owner = nullptr;  // never freed: under -P the caller keeps the screen
// Set once by end_screen; from then on redraw and further end_screen calls do nothing.
bool screen_ended = false;
// True while the bottom line holds a message, so that show_msg knows to wipe the tail of a longer
// one.
bool msg_shown = false;
// Time of the latest failed key read, 0 before the first; form_loop uses it to tell a lone failure
// from a repeated one.
std::time_t last_failed_read = 0;

// What soft key 4 shows.
enum class choose_kind { Unset, None, Command, ChooseSelect, Choose, Select };
// Unset matches no kind that set_choose_key works out, so the first call sets the label whatever
// the field is.
choose_kind last_choose_kind = choose_kind::Unset;

// The items of the select field being edited.
struct select_list {
    std::vector<std::string> items;
    // Indexes into items, -1 for none. chosen is the item the user stands on, shown the one last
    // applied to the field; select_field applies chosen whenever the two differ.
    int chosen = -1, shown = -1;
    // Set by load_select even when the list came out empty, so select_field tests items as well.
    bool loaded = false;
};
select_list sel;

chtype value_attrs(const prompt_field& f) { return (f.attributes & ATTR_UNDERLINE) ? A_UNDERLINE : A_NORMAL; }

// Draws at least width cells, padding with blanks so that a shorter value wipes the old one: "abc"
// with width 10 gives three letters and seven blanks. Hidden values are drawn as blanks
// throughout.
void show_field(int i, int width) {
    const prompt_field& f = fld(i);
    if (f.value.empty() && width == 0) return;
    const bool hidden = (f.attributes & ATTR_HIDDEN) != 0;
    auto cell = [&](std::size_t pos) -> chtype {
        if (pos >= f.value.size() || hidden) return ' ';
        return static_cast<unsigned char>(f.value[pos]);
    };
    attrset(value_attrs(f));
    const int n = std::max(width, static_cast<int>(f.value.size()));
    if (f.height <= 1) {
        move(f.value_row, f.value_col);
        for (int k = 0; k < n; ++k) addch(cell(static_cast<std::size_t>(k)));
    } else {
        // Position k falls in row k / row_width: with length 60 and height 2 a row holds 30, so
        // position 35 is row 1, column 5.
        const int row_width = f.length / f.height;
        for (int k = 0; k < n && k < f.length; ++k)
            mvaddch(f.value_row + k / row_width, f.value_col + k % row_width, cell(static_cast<std::size_t>(k)));
    }
    attrset(A_NORMAL);
}

// A message on the bottom line; errors (a non-zero attribute) beep.
void show_msg(chtype attr, const std::string& text) {
    // The attribute doubles as the error flag: field_error passes A_BOLD and beeps, while plain
    // messages pass A_NORMAL, which is zero.
    if (attr) beep();
    attrset(attr);
    mvaddnstr(LINES - 1, 0, text.c_str(), COLS);
    attrset(A_NORMAL);
    if (msg_shown) clrtoeol();
    msg_shown = true;
}

void clear_msg() {
    move(LINES - 1, 0);
    clrtoeol();
    msg_shown = false;
}

// Where the lookup text stands: after the "==>" of a command field, else
// two columns after the value.
int lookup_column(const prompt_field& f) {
    // The "==>" takes three columns, so + 5 leaves two blank columns after it, the same distance
    // as after an ordinary value.
    return is_command_field(f) ? f.value_col + 5 : f.value_col + f.length + 2;
}

// Receives the form library's reports and draws them with the helpers above. It keeps no state of
// its own; positions come from the field table, so place_fields must have run first.
class screen_front_end : public front_end {
public:
    void field_error(int i, const std::string& message) override {
        show_msg(A_BOLD, message);
        const prompt_field& f = fld(i);
        // A lookup text that is not for the current value goes.
        if (f.lookup && f.lookup->shown > 0 && !(f.state & ST_LOOKUP_SHOWN)) forms::clear_lookup(i);
    }
    void warning(int i, const std::string& message) override { field_error(i, message); }
    void message(const std::string& text) override { show_msg(A_NORMAL, text); }
    void show_value(int i, int width) override { show_field(i, width); }
    void show_lookup(int i, const std::string& text) override {
        const prompt_field& f = fld(i);
        attrset(A_NORMAL);
        mvaddstr(f.value_row, lookup_column(f), text.c_str());
        // lookup->shown is compared as the extent of the text already on screen; only a shorter
        // new text leaves a tail to clear. The field must have a lookup, as the pointer is not
        // tested here.
        if (static_cast<int>(text.size()) < f.lookup->shown) clrtoeol();
    }
    void clear_lookup(int i) override {
        const prompt_field& f = fld(i);
        move(f.value_row, lookup_column(f));
        clrtoeol();
    }
    // A command ran on the terminal: it may have drawn on it, changed its
    // modes or ended its own screen.
    void redraw() override {
        // Without a live screen there are no modes to restore and nothing to repaint.
        if (!owner || screen_ended) return;
        // Goes back to the terminal modes run_form saved with def_prog_mode, before anything is
        // drawn.
        reset_prog_mode();
        // Curses still believes its old picture is on the terminal; clearok on curscr makes the
        // next refresh repaint it all instead of sending differences.
        clearok(curscr, TRUE);
        // The soft labels live outside stdscr, so they are marked and queued separately; the
        // refresh then sends both together.
        slk_touch();
        slk_noutrefresh();
        refresh();
    }
    void end() override { end_screen(); }
};

screen_front_end screen_front;

[[noreturn]] void does_not_fit(const char* fmt, const std::string& name) {
    // The screen is ended before the report is printed, so that the text lands on the normal
    // terminal and is not lost with the curses display.
    end_screen();
    std::fprintf(stderr, fmt, name.c_str());
    form_exit(2);
}

// Works in three steps: make each field fit the width, splitting long ones over rows; find common
// columns for prompts and values; then hand out rows from the top. It needs LINES and COLS, so the
// screen must be started already.
void place_fields() {
    const int n = form.nfields;
    // A command field takes only the three columns of its "==>", whatever its length says.
    auto row_width = [](const prompt_field& f) { return is_command_field(f) ? 3 : f.length / f.height; };
    // Two columns of distance plus the lookup text, of which at most 20 columns are reserved; a
    // wider lookup is trimmed further down to what is left.
    auto lookup_room = [](const prompt_field& f) { return f.lookup ? std::min(f.lookup->width + 2, 22) : 0; };
    auto prompt_length = [](const prompt_field& f) {
        return f.prompt_text ? static_cast<int>(f.prompt_text->size()) : 0;
    };

    int widest_total = 0;
    for (int i = 0; i < n; ++i) {
        prompt_field& f = fld(i);
        int w = row_width(f);
        const int k = lookup_room(f), p = prompt_length(f);
        int total = w + k + p;
        // widest_total never exceeds COLS - 3, so a field no wider than it is known to fit.
        if (total <= widest_total) continue;
        // Splitting is for plain values only, and only if prompt and lookup leave at least 10 of
        // the COLS - 3 columns for a row.
        if (total > COLS - 3 && !f.lookup && !is_command_field(f) && p + k <= COLS - 13) {
            // More rows, as long as a row stays wider than 9.
            int height = f.height, width = w, t = total;
            // Adds rows until the length divides evenly. With COLS 80, length 100 and a 10-column
            // prompt, the total is 110; height 2 gives rows of 50 and a total of 60, which fits.
            // Length 101 finds no even split before rows shrink to 9, so the field is refused.
            do {
                ++height;
                const int nw = f.length / height;
                t += nw - width;
                width = nw;
            } while (width > 9 && f.length % height != 0);
            if (t <= COLS - 3 && width > 9) {
                f.height = height;
                total = t;
            }
        }
        if (total > COLS - 3) does_not_fit("Field %s: too wide to fit on screen.\n", f.name);
        widest_total = total;
    }

    // Two lines are set aside: the top one for the title and the bottom one for messages.
    int lines_left = LINES - 2, gaps = 0, widest_wk = 0, widest_p = 0;
    for (int i = 0; i < n; ++i) {
        const prompt_field& f = fld(i);
        lines_left -= f.height;
        gaps += f.gap;
        widest_wk = std::max(widest_wk, row_width(f) + lookup_room(f));
        widest_p = std::max(widest_p, prompt_length(f));
    }
    if (lines_left < 0) does_not_fit("Too many lines to fit on screen.\n", "");

    // Centres prompts and values as one block. With COLS 80, prompts up to 10 and values up to 30,
    // v is 30 and prompts start at column 19, leaving one blank column between. If that leaves no
    // margin, the block starts at column 1.
    int v = (widest_p + COLS - widest_wk) / 2;
    int prompt_col;
    if (widest_p + 1 < v) {
        prompt_col = v - widest_p - 1;
    } else {
        prompt_col = 1;
        v = widest_p + 2;
    }

    const int free_lines = lines_left - gaps;
    int spacing = 0;
    bool gaps_fit = true;
    if (free_lines >= 0)
        spacing = std::min(free_lines / std::max(n, 1), 3);
    else
        gaps_fit = false;

    int remaining = lines_left;
    int row = spacing + 1;
    for (int i = 0; i < n; ++i) {
        prompt_field& f = fld(i);
        if (!gaps_fit) {
            // Gaps are granted in table order until the spare lines run out; later fields then get
            // none.
            f.gap = std::min(f.gap, remaining);
            remaining -= f.gap;
        }
        row += f.gap;
        const int w = row_width(f), k = lookup_room(f);
        f.prompt_row = f.value_row = row;
        f.prompt_col = prompt_col;
        f.prompt_attr = A_DIM;
        // A field whose value and lookup would pass the right edge is moved left of the common
        // column.
        f.value_col = v + w + k < COLS ? v : COLS - w - k - 1;
        // Trims the lookup to the space that remains: with COLS 80, value column 40, row width 10
        // and lookup width 40, it becomes 27 and ends at column 78.
        if (f.lookup && w + f.value_col + f.lookup->width + 2 >= COLS)
            f.lookup->width = COLS - w - f.value_col - 3;
        row += spacing + f.height;
    }
}

void set_choose_key(int i) {
    const prompt_field& f = fld(i);
    choose_kind kind = is_command_field(f)       ? choose_kind::Command
                      : f.choose && f.select    ? choose_kind::ChooseSelect
                      : f.choose                ? choose_kind::Choose
                      : f.select                ? choose_kind::Select
                                                : choose_kind::None;
    // The loop calls this before each key, so an unchanged label is not sent again.
    if (kind == last_choose_kind) return;
    last_choose_kind = kind;
    const char* label = kind == choose_kind::Command        ? "More.."
                        : kind == choose_kind::ChooseSelect ? "Slct/Chs"
                        : kind == choose_kind::Choose       ? "Choose"
                        : kind == choose_kind::Select       ? "Select"
                                                           : "";
    slk_set(4, label, 1);
    slk_noutrefresh();
}

void draw_form(const std::string& name, bool title_line) {
    if (title_line) {
        attrset(A_REVERSE);
        mvaddstr(0, 0, velkor::newtitle(COLS, form.form_title ? form.form_title->c_str() : "", name.c_str(), 0).c_str());
        attrset(A_NORMAL);
    }
    for (int i = 0; i < form.nfields; ++i) {
        const prompt_field& f = fld(i);
        if (f.prompt_text) {
            attrset(static_cast<chtype>(f.prompt_attr));
            mvaddstr(f.prompt_row, f.prompt_col, f.prompt_text->c_str());
            attrset(A_NORMAL);
        }
        if (is_command_field(f)) {
            attrset(A_DIM);
            mvaddstr(f.value_row, f.value_col, "==>");
            attrset(A_NORMAL);
        } else {
            // Drawn at full length, so that an empty underlined field still shows where it is.
            show_field(i, f.length);
        }
        if (f.lookup && (f.state & ST_VALIDATED)) check_lookup(i);
    }
}

int read_key(int row, int col) {
    move(row, col);
    // getch refreshes a changed window itself, so drawing done before this call appears without a
    // separate refresh.
    return getch();
}

bool confirm_abort() {
    attrset(A_NORMAL);
    mvaddstr(LINES - 1, 0, "Abort this form (y/n)? ");
    clrtoeol();
    int c = getch();
    // Keys other than these three, and a failed read, count as no. The answer is written out by
    // hand because echo is off.
    if (c == 'y' || c == 'Y' || c == KEY_F(8)) {
        addstr("Yes");
        refresh();
        return true;
    }
    move(LINES - 1, 0);
    clrtoeol();
    return false;
}

// A list item becomes the field's value; on a field without a lookup area
// only the part before the separator is the value, as the list check
// expects it.
void apply_item(int i, const std::string& item) {
    // With '|' as the separator, "red|Bright" gives "red" on a field without a lookup. An item
    // without a separator is taken whole, as find then returns npos.
    const prompt_field& f = fld(i);
    if (f.lookup)
        change_field(i, item, CV);
    else
        change_field(i, std::string_view(item).substr(0, item.find(form.sep_char)), CV);
}

// Reads the list afresh into sel and returns the number of items, or 0 after reporting an empty
// one. It also picks the starting item but applies nothing; that is left to select_field.
int load_select(int i) {
    prompt_field& f = fld(i);
    sel = select_list{};
    sel.loaded = true;
    const std::string text = velkor::glob(f.select ? *f.select : std::string());
    if (text.empty()) {
        screen_front.field_error(i, "No data to select.");
        return 0;
    }
    // Each newline separates two items, so a text ending in a newline yields a last, empty item.
    for (std::size_t pos = 0;;) {
        const std::size_t end = text.find('\n', pos);
        sel.items.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    if (sel.items.size() > static_cast<std::size_t>(SELECT_ITEMS_MAX)) {
        char message[80];
        std::snprintf(message, sizeof message, "Too many data items to select - truncated to %d", SELECT_ITEMS_MAX);
        screen_front.field_error(i, message);
        sel.items.resize(static_cast<std::size_t>(SELECT_ITEMS_MAX));
    }
    for (std::size_t k = 0; k < sel.items.size(); ++k) {
        const std::string& item = sel.items[k];
        // The value must match the whole part before the separator: "re" does not pick "red". An
        // empty value picks an item that is empty or begins with the separator.
        if (item.compare(0, f.value.size(), f.value) == 0 &&
            (item.size() == f.value.size() || item[f.value.size()] == form.sep_char)) {
            sel.chosen = static_cast<int>(k);
            // Applied again unless its lookup text is already showing.
            sel.shown = (f.state & ST_LOOKUP_SHOWN) ? sel.chosen : -1;
            return static_cast<int>(sel.items.size());
        }
    }
    // Without a match the first item is preset, except when the field holds a changed, non-empty
    // value: chosen then stays -1 and that value is not overwritten.
    if (!(!f.value.empty() && (f.state & ST_CHANGED))) sel.chosen = 0;
    return static_cast<int>(sel.items.size());
}

// Handles the keys that step through the list and returns the first one that does not, for
// form_loop to act on. Choices take effect at the top of the loop, one turn after the key that
// made them.
int select_field(int i) {
    const prompt_field& f = fld(i);
    sel = select_list{};
    // A validated field keeps its value and the list is not read until a key needs it.
    if (!(f.state & ST_VALIDATED)) load_select(i);
    for (;;) {
        if (sel.chosen >= 0 && sel.chosen != sel.shown) {
            apply_item(i, sel.items[static_cast<std::size_t>(sel.chosen)]);
            sel.shown = sel.chosen;
        }
        const int key = read_key(f.value_row, f.value_col);
        enum { LETTER, PREVIOUS, NEXT, EMPTY, OTHER } action = OTHER;
        // Curses key codes lie above 255, outside what isgraph accepts, hence the range test. A
        // space is not a graphic character, so it falls through to NEXT.
        if (key >= 0 && key <= 255 && std::isgraph(key))
            action = LETTER;
        else if (key == ctrl('B') || key == ctrl('H') || key == ctrl('P') || key == KEY_LEFT ||
                 key == KEY_BACKSPACE || (key >= 0 && key <= 255 && key == static_cast<unsigned char>(erasechar())))
            action = PREVIOUS;
        else if (key == ctrl('F') || key == ctrl('N') || key == ' ' || key == KEY_RIGHT ||
                 (key == KEY_F(4) && !f.choose))
            action = NEXT;
        else if (key == KEY_F(7))
            action = EMPTY;
        if (action == OTHER) {
            // Dropping the list makes the next visit read it again.
            sel = select_list{};
            return key;
        }
        if (!sel.loaded || sel.items.empty()) {
            // After a failed load the loop waits for another key, and the next list key tries the
            // load again.
            if (load_select(i) == 0) continue;
            if (sel.chosen >= 0 && sel.chosen != sel.shown) {
                apply_item(i, sel.items[static_cast<std::size_t>(sel.chosen)]);
                sel.shown = sel.chosen;
            }
        }
        const int n = static_cast<int>(sel.items.size());
        switch (action) {
        case LETTER: {
            auto begins = [&](int k) {
                const std::string& item = sel.items[static_cast<std::size_t>(k)];
                return !item.empty() && std::tolower(static_cast<unsigned char>(item[0])) == std::tolower(key);
            };
            // The search begins after the current item, wraps round and tests the current item
            // last: with three items and chosen 1 the order is 2, 0, 1. With nothing chosen it
            // begins at item 0.
            const int start = sel.chosen < 0 ? n - 1 : sel.chosen;
            int j = start;
            do j = (j + 1) % n;
            while (j != start && !begins(j));
            if (begins(j))
                sel.chosen = j;
            else
                beep();
            break;
        }
        case PREVIOUS: sel.chosen = sel.chosen <= 0 ? n - 1 : sel.chosen - 1; break;
        case NEXT: sel.chosen = sel.chosen + 1 >= n ? 0 : sel.chosen + 1; break;
        case EMPTY: {
            int found = -1;
            // Looks for the item that stands for an empty value, one with nothing before its
            // separator.
            for (int k = 0; k < n && found < 0; ++k) {
                const std::string& item = sel.items[static_cast<std::size_t>(k)];
                if (item.empty() || item[0] == form.sep_char) found = k;
            }
            if (found < 0)
                beep();
            else
                sel.chosen = found;
            break;
        }
        default: break;
        }
        form.form_changed = true;
    }
}

bool forward_key(int key) {
    // run_form calls nonl, so Return arrives as '\r' and not as the newline of ctrl('J'); both are
    // accepted.
    return key == '\t' || key == ctrl('J') || key == '\r' || key == KEY_DOWN || key == KEY_ENTER;
}

// The field to stand on from i on: display-only and skipped fields are
// passed over; the search stops at the end of the table, and then the
// first enterable field is taken.
int arrive_at(int i) {
    if (fld(i).type == FT_DUMMY) return i;
    while (i < form.nfields && (fld(i).type == FT_DISPLAY || skip_applies(fld(i)))) ++i;
    return i < form.nfields ? i : form.first_field;
}

// One turn settles the current field, runs its entry step if due, reads a key through the editor
// for its type and acts on it. Returns true for an accepted form and false for an abandoned one.
bool form_loop(int cur, bool opened_on_error, bool auto_accept) {
    // Set only at the start and after Home, where cur does not come from next_field and may be a
    // field to pass over.
    bool arriving = true;
    // Counting the failed field as entered already keeps its help from overwriting the error
    // message.
    int last_entered = opened_on_error ? cur : NONE;
    bool edited = false;  // the editor changed the value on this visit
    for (;;) {
        if (arriving) {
            cur = arrive_at(cur);
            arriving = false;
        }
        prompt_field& f = fld(cur);
        if (cur != last_entered) {
            edited = false;
            if (f.help) show_msg(A_NORMAL, velkor::glob(*f.help));
            last_entered = cur;
        }
        if (f.value.empty()) {
            if (f.state & ST_VALIDATED) {
                if (notnull_applies(f)) {
                    // An empty value that was valid may no longer be once the not-null rule
                    // applies, so the validated bit is dropped and the entry step runs again.
                    f.state = ST_CHANGED;
                    run_entry(cur);
                }
            } else {
                run_entry(cur);
            }
        }
        set_choose_key(cur);

        int key;
        if (f.type == FT_NORMAL) {
            std::string value = f.value;
            bool changed = false;
            const chtype flags = ((f.attributes & ATTR_HIDDEN) ? velkor::EDIT_HIDDEN : 0) | value_attrs(f);
            key = f.height > 1
                      ? velkor::getblock(stdscr, f.value_row, f.value_col, f.length, f.height, flags, value, changed)
                      : velkor::getfield(stdscr, f.value_row, f.value_col, f.length, flags, value, changed);
            attrset(A_NORMAL);
            if (changed) {
                f.value = value;
                // Assigning, not or-ing, also drops the validated and lookup-shown bits, which
                // belonged to the old value.
                f.state = ST_CHANGED;
                set_field_env(f, stored_form(f, value));
                form.form_changed = true;
                edited = true;
            }
        } else if (f.type == FT_SELECT) {
            key = select_field(cur);
        } else if (f.type == FT_DUMMY) {
            key = read_key(LINES - 1, 0);
            if (forward_key(key) || key == KEY_UP || key == KEY_HOME || key == KEY_BTAB) {
                beep();
                // Skips the clearing below, so a message on the bottom line stays.
                continue;
            }
        } else {
            const bool command = is_command_field(f);
            key = read_key(f.value_row, f.value_col + (command ? 3 : 0));
            if (key >= 0 && key <= 255 && std::isprint(key)) {
                screen_front.field_error(cur, command ? "Can't type in this field."
                                                      : "Field can only be changed with CHOOSE.");
                continue;
            }
        }

        // Cleared before the key is acted on, so a message the action shows lasts until a later
        // key.
        if (msg_shown) clear_msg();
        if (key == ctrl('D') || key == KEY_BREAK || key == KEY_F(3) || key == KEY_CANCEL) {
            if (!form.form_changed || confirm_abort()) return false;
        } else if (forward_key(key)) {
            if (leave_field(cur)) {
                const int next = next_field(cur, FORWARD, edited || auto_accept);
                // With auto_accept, having no other field to go to completes the form.
                if (auto_accept && next == cur) return true;
                cur = next;
            }
        } else if (key == ctrl('L') || key == ctrl('R')) {
            clearok(curscr, TRUE);
            refresh();
        } else if (key == KEY_UP || key == KEY_BTAB) {
            // Moving back runs no checks, so a user can leave a field that is not yet right.
            cur = next_field(cur, BACKWARD, false);
        } else if (key == KEY_HOME) {
            if (leave_field(cur)) {
                cur = form.home_field;
                arriving = true;
            }
        } else if (key == KEY_F(1) || key == KEY_HELP) {
            show_msg(A_NORMAL, f.help ? velkor::glob(*f.help) : std::string("Sorry, no help available"));
        } else if (key == KEY_F(7)) {
            if (f.notnull || is_command_field(f))
                beep();
            else if (!f.value.empty()) {
                // Passing CV marks the empty value as validated too, so the entry step at the top
                // of the loop does not run for it at once.
                change_field(cur, "", CV);
                form.form_changed = true;
            }
        } else if (key == KEY_F(8)) {
            // Acceptance checks the fields in table order, passing over display-only and skipped
            // ones, and stops at the first failure, where the user is then put.
            int failed = NONE;
            for (int i = 0; i < form.nfields && failed == NONE; ++i) {
                if (fld(i).type == FT_DISPLAY || skip_applies(fld(i))) continue;
                if (!leave_field(i)) failed = i;
            }
            if (failed == NONE) return true;
            if (failed != cur) {
                // The field's message stays in place of its help.
                cur = failed;
                last_entered = failed;
                edited = false;
            }
        } else if (key == ERR) {
            const std::time_t now = std::time(nullptr);
            // A lone failed read is tolerated; a second in the same or the next second ends the
            // program, which would otherwise spin on a dead terminal. Failures at 100 and 101 end
            // it, at 100 and 102 do not.
            if (last_failed_read && last_failed_read >= now - 1) {
                end_screen();
                velkor::error(velkor::ERR_EXIT, "Couldn't read from TTY");
            }
            last_failed_read = now;
        } else if (key == KEY_F(4) && is_command_field(f)) {
            const int status = perform_field(cur);
            // Status 0 is success and 3 a quiet cancel; other results leave the field unchecked.
            // The user stays on the field either way.
            if (status == 0 || status == 3) leave_field(cur);
        } else if (key == KEY_F(4) && f.choose) {
            // A value chosen (or the chooser cancelled): on to the next
            // field, quietly, once the field passes its checks.
            if (run_choose(cur) && leave_field(cur)) cur = next_field(cur, FORWARD, true);
        } else {
            // F4 on a field without a chooser, and every key without a meaning.
            beep();
        }
    }
}

}  // namespace

void end_screen() {
    // May be called at any time and more than once: it does nothing before the screen exists,
    // after it has ended, or in a subprompt.
    if (!owner || screen_ended || form.subprompt) return;
    screen_ended = true;
    slk_clear();
    owner->end();
}

bool run_form(const std::string& name, bool title_line, bool auto_accept, int failed) {
    const char* term = std::getenv("TERM");
    if (!term) term = "";
    // The type is looked up first: a screen that fails to start after the
    // soft labels were asked for would leave them allocated.
    int status = 0;
    // Given a status pointer, setupterm returns an error instead of ending the program, so the
    // message can be the form's own.
    if (setupterm(term, 1, &status) != OK) velkor::error(velkor::ERR_EXIT, "unknown terminal type \"%s\"", term);
    del_curterm(cur_term);
    // Curses requires the soft labels to be requested before the screen is created.
    slk_init(1);
    owner = new velkor::curses_screen(term, stdout, stdin);
    if (!owner->ok()) velkor::error(velkor::ERR_EXIT, "unknown terminal type \"%s\"", term);
    // Must precede draw_form, whose lookup checks report through the front.
    form.front = &screen_front;
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    // The mode that the commands the form runs hand back to.
    def_prog_mode();
    const char* no_timeout = std::getenv("NOTIMEOUT");
    // Keeps curses from timing the bytes after an escape, so a function key sent slowly is still
    // recognised as one key.
    if (no_timeout && *no_timeout) notimeout(stdscr, TRUE);
    place_fields();

    // These numbers agree with the soft keys labelled Insert or Overtype, Del Char and Clr Fld
    // below; change the two together.
    velkor::edit_keys[0] = 5;
    velkor::edit_keys[1] = 6;
    velkor::edit_keys[2] = 7;
    velkor::insert_mode = 1;
    const char* mode = std::getenv("PROMPT_MODE");
    // Decided before the labels are set, because label 5 shows the mode.
    if (mode && (mode[0] == 'O' || mode[0] == 'o')) velkor::insert_mode = 0;

    draw_form(name, title_line);
    slk_set(1, "Help", 1);
    slk_set(3, "Exit", 1);
    slk_set(5, velkor::insert_mode ? "Insert" : "Overtype", 1);
    slk_set(6, "Del Char", 0);
    slk_set(7, "Clr Fld", 0);
    slk_set(8, form.subprompt ? "Return" : "Accept", 1);
    slk_noutrefresh();

    int cur = failed != NONE ? failed : form.home_field;
    // Shown after the drawing; form_loop is told of the failure so that help does not replace this
    // message.
    if (failed != NONE) screen_front.field_error(failed, form.check_message);
    return form_loop(cur, failed != NONE, auto_accept);
}

}  // namespace velkor::forms
