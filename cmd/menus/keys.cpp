// The help key and the shell escape of the key loop.
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "menu.h"
#include "screen.h"
#include "shell.h"

namespace velkor::menus {

bool shell_from_options = false;

namespace {

// The general help file's lines, read once.
std::optional<vec> help_lines;

// A word of the shell command line that the shell takes as it is.
std::string quoted(const std::string& text) { return "'" + velkor::slosh_squote(text) + "'"; }

}  // namespace

bool help_key(menu_rec& menu, bool option_help_shown) {
    const option_rec& o = *menu.options[menu.current];
    if (o.help && !option_help_shown) {
        message(false, velkor::glob(*o.help));
        return true;
    }
    if (!help_lines) {
        const std::string path = velkor::glob(debug ? "$QVhome/lib/menu_d.help" : "$QVhome/lib/menu.help");
        std::ifstream in(path);
        if (!in) {
            message(true, "cannot open help file \"" + path + "\"");
            return false;
        }
        vec lines;
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
        help_lines = std::move(lines);
    }
    velkor::bxmsgv(true, *help_lines);
    clearok(curscr, TRUE);
    repaint_menu_window(menu);
    return false;
}

const std::string& shell_escape_command() {
    if (!shell_command) {
        const char* sh = std::getenv("SHELL");
        shell_command = std::string("exec ") + (sh && *sh ? sh : velkor::command_shell());
    }
    return *shell_command;
}

void shell_escape() {
    if (use_stderr || !shell_allowed) return;
    const std::string& sc = shell_escape_command();
    const bool plus = !sc.empty() && sc.front() == '+';
    const std::string rest = plus ? sc.substr(1) : sc;
    std::string command;
    if (geteuid() != 0) {
        command = rest;
    } else if (plus && shell_from_options) {
        // A shell as root without the swap: only the application's own
        // command line may ask for it.
        command = "PS1='# '; export PS1; " + rest;
    } else {
        // Run as the logged-in user: idswap gets the login, "sh", "-c" and
        // the command as words of their own, so that nothing in them is
        // shell text to the shell that runs as root.
        const char* login = std::getenv("LOGNAME");
        command = "exec idswap " + quoted(login ? login : "") + " sh -c " + quoted(rest);
    }
    velkor::unsetenv("TITLE");
    velkor::unsetenv("MENU_TITLE");
    velkor::unsetenv("MENU_OPTION");
    runcmd(std::optional<std::string>(command), RUN_NOPAUSE | RUN_CLOSE_FD3);
}

}  // namespace velkor::menus
