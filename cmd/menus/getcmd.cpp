// The key loop of a menu level: moves the marker, finds options by their
// first letter, chooses, leaves the level or goes to the top.
#include <cctype>
#include <cstdio>
#include <ctime>

#include "menu.h"
#include "screen.h"

namespace velkor::menus {

namespace {

// Keeps the low five bits, so ctrl('L') is 0x4c & 0x1f = 0x0c; being constexpr, it can serve as a
// case label.
constexpr int ctrl(char c) { return c & 0x1f; }

// When the previous read error came; two within two seconds end Menu.
std::time_t last_read_error = 0;
bool had_read_error = false;

void read_error() {
    const std::time_t now = std::time(nullptr);
    // Times are whole seconds: after an error at 100, another at 101 ends the program, while one
    // at 102 only becomes the new reference.
    if (had_read_error && last_read_error >= now - 1) {
        end_curses();
        std::fputs("Menu - tty I/O error.\n", stderr);
        close_index();
        velkor::die(1);
    }
    had_read_error = true;
    last_read_error = now;
}

// The next option after the current one whose label begins with the key,
// upper-cased; the current one itself does not count.
int find_letter(const menu_rec& menu, int cur, int key) {
    const int n = menu.count;
    // Wraps through the modulus and stops before reaching cur again: with five options and cur 3,
    // it tries 4, 0, 1, 2. A lone option never matches.
    for (int step = 1; step < n; ++step) {
        const int j = (cur + step) % n;
        const std::string& label = menu.options[static_cast<std::size_t>(j)]->label;
        if (!label.empty() && std::toupper(static_cast<unsigned char>(label[0])) == key) return j;
    }
    return -1;
}

}  // namespace

// Returns the chosen option's index, or -1 to leave the level. The menu needs at least one option,
// since options are indexed before any key is read.
int getcmd(menu_rec& menu) {
    WINDOW* w = menu.window;
    // Directives run through do_directives may have set this flag; redrawing comes before the
    // marker is placed.
    if (dirty) {
        redraw_if_needed(false);
        dirty = false;
    }
    int cur = menu.current < menu.count ? menu.current : 0;
    int prev = cur;
    // The previous key was a help key that showed the option's help.
    bool option_help = false;
    for (;;) {
        const option_rec& p = *menu.options[static_cast<std::size_t>(prev)];
        // Blanking precedes drawing: when prev equals cur, as on the first pass, the arrow must be
        // what remains.
        mvwaddch(w, p.row, p.col, ' ');
        menu.current = static_cast<std::uint16_t>(cur);
        const option_rec& o = *menu.options[static_cast<std::size_t>(cur)];
        set_labels(&menu);
        mvwaddch(w, o.row, o.col, ACS_RARROW | A_BOLD);
        wmove(w, o.row, o.col);
        wrefresh(w);
        prev = cur;
        const int key = read_key(w);
        if (message_shown) clear_message();
        if (key == ERR) {
            option_help = false;
            read_error();
            continue;
        }
        // The range test comes first because curses key codes above 255 are outside what isalnum
        // accepts.
        if (key < 256 && key >= 0 && std::isalnum(key)) {
            option_help = false;
            const int j = find_letter(menu, cur, std::toupper(key));
            if (j < 0)
                beep();
            else
                cur = j;
            continue;
        }
        switch (key) {
        case KEY_UP:
        case KEY_BACKSPACE:
        case 8: cur = cur == 0 ? menu.count - 1 : cur - 1; break;
        case KEY_DOWN:
        // Newline moves down while carriage return chooses, so the Return key selects only if the
        // terminal input does not translate one into the other.
        case '\n':
        case ' ': cur = cur + 1 == menu.count ? 0 : cur + 1; break;
        case ctrl('L'):
        case ctrl('R'): clearok(curscr, TRUE); break;
        case '\r':
        case KEY_F(8):
        case KEY_ENTER: menu.current = static_cast<std::uint16_t>(cur); return cur;
        case KEY_F(3):
        case ctrl('D'):
            if (level == 1 && confirm_exit && !ask_confirm("Hit ACCEPT to exit $APPL_TITLE")) break;
            return -1;
        case KEY_F(5):
        case ctrl('T'):
            if (level == 1) break;
            top_request = true;
            return -1;
        case KEY_F(1):
        // Uses continue to skip the reset below the switch, so the next key press still sees
        // whether option help was shown.
        case '?': option_help = help_key(menu, option_help); continue;
        case KEY_F(2): {
            const option_rec& cur_o = *menu.options[static_cast<std::size_t>(cur)];
            if (cur_o.manual)
                runcmd(std::optional<std::string>(*cur_o.manual), 0);
            else if (menu.manual)
                runcmd(std::optional<std::string>(*menu.manual), 0);
            break;
        }
        case KEY_F(6):
        case '!': shell_escape(); break;
        case KEY_F(7):
            if (!debug) {
                beep();
                break;
            }
            runcmd(std::optional<std::string>("${EDITOR:-vi} " + menu.file), OPT_WAIT);
            clearok(curscr, TRUE);
            // The edited file is run as a new menu; this level then ends, as its record predates
            // the edit.
            runmenu(menu.file);
            return -1;
        case KEY_F(4):
            if (!index_enabled) {
                beep();
                break;
            }
            gotomenu(menu.file);
            // A request for the top menu must pass through this level too, so it leaves without
            // repainting.
            if (top_request) return -1;
            repaint_menu_window(menu);
            break;
        default:
            beep();
        }
        option_help = false;
    }
}

}  // namespace velkor::menus
