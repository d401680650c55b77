// Menu: shows application menus written as menu files on the terminal,
// lets the user walk them and starts every other program from them.
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef VELKOR_GUI
#include "gui.h"
#endif
#include "menu.h"

namespace velkor::menus {

// Turns the environment and the command line into the state the other units share, then runs the
// top menu. The values here are the defaults until main changes them. A build with the GUI hands
// over to the GUI front end when that is enabled; otherwise the terminal run follows in a fixed
// order: descriptor check, curses, signals, message sink, menu levels, clean-up.
int tty_fd = 3;
std::string top_menu = ".menu";
int level = 0;
bool top_request = false;
bool confirm_exit = false;
bool use_stderr = false;
bool shell_allowed = true;
std::optional<std::string> shell_command;
bool index_enabled = true;
int timeout = 0;
bool timeout_in_commands = false;
bool button_bar = false;
long kill_pid = 0;

}  // namespace velkor::menus

namespace {

namespace m = velkor::menus;

#ifdef VELKOR_GUI
constexpr velkor::command_block COMMAND{"Menu", "+bcfsDIS:K:", "Usage: %s [-cfsDIS] [file]"};
#else
constexpr velkor::command_block COMMAND{"Menu", "+cfst:DIS:T:", "Usage: %s [-cfstDIST] [file]"};
#endif

#ifndef VELKOR_GUI
int timeout_value(const char* text) {
    // Text without a leading number gives 0 and is refused along with it.
    const int n = std::atoi(text);
    if (n < 1) velkor::error(velkor::ERR_EXIT, "Illegal timeout value");
    return n;
}
#endif

// Makes sure descriptor 3 (or standard error with -f) is the user's
// terminal: the descriptor whose modification time tells whether anything
// wrote to the terminal.
void check_terminal() {
    if (m::use_stderr) {
        if (!isatty(2)) velkor::error(velkor::ERR_EXIT, "STDERR is not a tty");
        m::tty_fd = 2;
        return;
    }
    // A caller may have set up descriptor 3 already, as needtty_command does with 3>&1; otherwise
    // standard output is copied there.
    if (isatty(3)) {
        // A zero byte marks the terminal as just written.
        const char zero = '\0';
        if (write(3, &zero, 1) < 0) {
        }
    } else {
        close(3);
        if (!isatty(1)) velkor::error(velkor::ERR_EXIT, "STDOUT is not a tty");
        if (dup2(1, 3) < 0) velkor::error(velkor::ERR_SYS | velkor::ERR_EXIT, "Cannot duplicate standard output");
    }
    m::tty_fd = 3;
}

}  // namespace

int main(int argc, char** argv) {
    const char* appl = std::getenv("APPL_NAME");
    if (!appl || !*appl) std::fputs("\nThe Navoria\nVelkor menu program, release 1.0\n", stdout);

    // Read before the options so that -S replaces it. shell_from_options stays false here, so as
    // root a leading "+" from the environment gets no root shell.
    const char* env_shell = std::getenv("MENU_SHELL");
    if (env_shell && *env_shell) m::shell_command = env_shell;
    velkor::error_init(COMMAND, argv[0]);

    int c;
    while ((c = velkor::next_option(argc, argv, COMMAND)) != -1) {
        switch (c) {
        case 'c': m::confirm_exit = true; break;
        case 'D':
            ++m::debug;
            velkor::setenv("debug", "true");
            break;
        case 'f': m::use_stderr = true; break;
        case 'I': m::index_enabled = false; break;
        case 's':
            m::shell_allowed = false;
            // A Menu started from this one reads this value and turns its own shell escape off
            // too.
            velkor::setenv("MENU_SHELL", "false");
            break;
        case 'S':
            m::shell_command = optarg;
            m::shell_from_options = true;
            velkor::setenv("MENU_SHELL", optarg);
            break;
#ifdef VELKOR_GUI
        case 'b': m::button_bar = true; break;
        case 'K': m::kill_pid = std::atol(optarg); break;
#else
        case 't': m::timeout = timeout_value(optarg); break;
        case 'T':
            m::timeout = timeout_value(optarg);
            m::timeout_in_commands = true;
            break;
#endif
        default: velkor::error(velkor::ERR_USAGE, nullptr);
        }
    }
    if (optind < argc) m::top_menu = argv[optind];
    // Tested after the loop, so "false" counts from MENU_SHELL and from -S alike.
    if (m::shell_command && *m::shell_command == "false") m::shell_allowed = false;
    if (m::use_stderr) m::shell_allowed = false;
    // curses writes to the terminal through a stream of its own, so buffered text must go out
    // first.
    std::fflush(stdout);

#ifdef VELKOR_GUI
    // The GUI is used when it is enabled; otherwise this build is the
    // terminal program.
    m::gui_mode = velkor::GUI_enabled();
    if (m::gui_mode) {
        static m::stderr_sink gui_sink;
        m::set_sink(&gui_sink);
        m::gui_main(m::button_bar);
        // Sent only after the front end has returned. The bound also keeps out the default 0,
        // which would signal Menu's own process group.
        if (m::kill_pid > 3) kill(static_cast<pid_t>(m::kill_pid), SIGTERM);
        return 0;
    }
#endif
    check_terminal();
    m::initcurses();
    // Follows initcurses, which prepares the strings the handlers need to give the terminal back.
    m::setsigs();
    m::set_sink(&m::terminal_sink());
    m::runmenu(m::top_menu);
    m::end_curses();

    close(m::tty_fd);
    m::close_index();
#ifdef VELKOR_GUI
    if (m::kill_pid > 3) kill(static_cast<pid_t>(m::kill_pid), SIGTERM);
#endif
    return 0;
}
