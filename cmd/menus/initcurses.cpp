// Terminal set-up for the menu program: curses on the user's terminal
// (/dev/tty, so that the screen does not depend on standard output), the
// soft keys, the message window and the menu windows of the levels.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <unistd.h>

#include "menu.h"
#include "screen.h"

namespace velkor::menus {

WINDOW* message_window = nullptr;

namespace {

FILE* tty_in = nullptr;
FILE* tty_out = nullptr;
std::unique_ptr<velkor::curses_screen> screen;
velkor::die_hook previous_hook = nullptr;
bool no_timeout = false;
// curses was ended (at the end, or by a fatal path)
bool ended = false;

// Fatal reports while curses runs end curses first, so the terminal is
// never left in curses mode.
void end_curses_then(int status) {
    end_curses();
    if (previous_hook) previous_hook(status);
}

}  // namespace

void initcurses() {
    tty_in = std::fopen("/dev/tty", "r");
    tty_out = std::fopen("/dev/tty", "w+");
    if (!tty_in || !tty_out) velkor::error(velkor::ERR_SYS | velkor::ERR_EXIT, "Cannot open /dev/tty");
    slk_init(1);
    const char* term = std::getenv("TERM");
    if (!term || !*term) velkor::error(velkor::ERR_EXIT, "TERM is not set or is null");
    save_shell_modes(fileno(tty_out));
    screen = std::make_unique<velkor::curses_screen>(term, tty_out, tty_in);
    if (!screen->ok()) {
        screen.reset();
        velkor::error(velkor::ERR_EXIT, "unknown terminal type \"%s\"", term);
    }
    previous_hook = velkor::set_die_hook(end_curses_then);
    cbreak();
    noecho();
    nonl();
    set_labels(nullptr);
    prepare_terminal_reset();
    const char* nt = std::getenv("NOTIMEOUT");
    no_timeout = nt && *nt;
    message_window = newwin(3, COLS - velkor::compat_narrow, LINES - 3, 0);
    keypad(message_window, TRUE);
    if (no_timeout) notimeout(message_window, TRUE);
}

void end_curses() {
    if (!screen || ended) return;
    slk_clear();
    slk_refresh();
    end_curses_now();
}

void end_curses_now() {
    if (!screen || ended) return;
    ended = true;
    screen->end();
}

void tty_clear_screen() {
    const char* clear = tigetstr(const_cast<char*>("clear"));
    if (!clear || clear == reinterpret_cast<const char*>(-1)) return;
    std::fflush(tty_out);
    if (write(fileno(tty_out), clear, std::strlen(clear)) < 0) {
    }
}

void set_labels(const menu_rec* menu) {
    bool manual = false;
    if (menu) {
        manual = menu->manual.has_value();
        if (menu->current < menu->options.size() && menu->options[menu->current]->manual) manual = true;
    }
    slk_set(1, "Help", 1);
    slk_set(2, manual ? "Manual" : "", 1);
    slk_set(3, "Exit", 1);
    slk_set(4, index_enabled ? "Index" : "", 1);
    slk_set(5, "Top", 1);
    slk_set(6, shell_allowed ? "Shell" : "", 1);
    slk_set(7, debug ? "Edit" : "", 1);
    slk_set(8, "Accept", 1);
    slk_noutrefresh();
}

void window_setup(WINDOW* w) {
    keypad(w, TRUE);
    if (no_timeout) notimeout(w, TRUE);
}

void open_menu_window(menu_rec& menu) {
    WINDOW* w = newwin(LINES - 3, COLS, 0, 0);
    window_setup(w);
    menu.window = w;
}

void close_menu_window(menu_rec& menu) {
    if (menu.window) delwin(menu.window);
    menu.window = nullptr;
}

void repaint_menu_window(menu_rec& menu) {
    if (menu.window) touchwin(menu.window);
}

int read_key(WINDOW* win) { return timed_getch(win); }

}  // namespace velkor::menus
