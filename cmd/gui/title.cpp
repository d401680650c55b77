// title: shows a title line at the top of a cleared terminal screen (in
// the terminal's highlight), as the title of the GUI dialog the command
// runs in (GUI_DIALOG), or as a plain line when the output goes elsewhere.
// With -f it then copies its standard input, so that a command's output
// shows under the title.
//
//   title [-f] [-t title] [-n name] [-c cols]
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "error.h"
#include "expand.h"
#include "gui.h"
#include "host.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace {

constexpr velkor::command_block COMMAND{"title", "+ft:n:c:", "Usage: %s [-f] [-t title] [-n name]"};
constexpr int PLAIN_WIDTH = 80;
constexpr std::size_t COPY_PIECE = 8192;

const char* env_nonempty(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// A decimal number, or the usage line.
int decimal(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end || errno || v < 0 || v > 100000) velkor::error(velkor::ERR_USAGE, nullptr);
    return static_cast<int>(v);
}

// A terminfo capability string, or nullptr when the terminal lacks it.
const char* cap(const char* name) {
    char* s = tigetstr(const_cast<char*>(name));
    return s == nullptr || s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

bool flag(const char* name) { return tigetflag(const_cast<char*>(name)) > 0; }

int put(int c) { return std::putchar(c); }
void send(const char* s) {
    if (s) tputs(s, 1, put);
}

// The title line on the terminal: screen cleared, the line highlighted,
// one empty line under it on every terminal.
void terminal_form(int width, const char* title, const char* name) {
    send(cap("clear"));
    const char* start = nullptr;
    const char* end = nullptr;
    if (cap("sgr") && cap("sgr0")) {
        start = tiparm(cap("sgr"), 0, 0, 1, 0, 0, 0, 0, 0, 0);
        end = cap("sgr0");
    } else {
        send(cap("rmacs"));
        static const char* const pairs[][2] = {{"rev", "sgr0"}, {"smso", "rmso"}, {"smul", "rmul"}};
        for (const auto& p : pairs) {
            if (cap(p[0]) && cap(p[1])) {
                start = cap(p[0]);
                end = cap(p[1]);
                break;
            }
        }
    }
    // tiparm's result lives in a buffer of its own until the next call.
    const std::string start_text = start ? start : "";
    if (width <= 0) width = tigetnum(const_cast<char*>("cols"));
    const std::string line = velkor::newtitle(width, title, name, 0);
    send(start_text.c_str());
    std::fputs(line.c_str(), stdout);
    std::putchar('\n');
    send(end);
    if (!flag("am") || flag("xenl")) std::putchar('\n');
}

void plain_form(int width, const char* title, const char* name) {
    std::fputs(velkor::newtitle(width > 0 ? width : PLAIN_WIDTH, title, name, 0).c_str(), stdout);
    std::fputs("\n\n", stdout);
}

// The dialog's title; a dialog that is gone ends the process group.
void dialog_form(const char* dialog, const char* title) {
    std::string t;
    if (title)
        t = title;
    else if (const char* env = env_nonempty("TITLE"))
        t = env;
    if (!velkor::GUI_open()) velkor::error(velkor::ERR_EXIT, "%s", velkor::GUI_errmsg().c_str());
    auto reply = velkor::GUI_rpc(
        "if {[itcl::find objects %s -isa Dialog] == {}} {expr -1} else {%s Title \"%s\"}", dialog,
        dialog, velkor::slosh_str(t).c_str());
    velkor::GUI_close();
    if (!reply || *reply == "-1") kill(0, SIGTERM);
}

void copy_input() {
    static char buf[COPY_PIECE];
    std::fflush(stdout);
    for (;;) {
        const ssize_t n = read(0, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            velkor::error(velkor::ERR_SYS | velkor::ERR_EXIT, "Couldn't read stdin");
        }
        std::fwrite(buf, 1, static_cast<std::size_t>(n), stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    velkor::error_init(COMMAND, argv[0]);
    bool copy = false;
    const char* title = nullptr;
    const char* name = nullptr;
    int width = 0;
    int c;
    while ((c = velkor::next_option(argc, argv, COMMAND)) != -1) {
        switch (c) {
        case 'f': copy = true; break;
        case 't': title = optarg; break;
        case 'n': name = optarg; break;
        case 'c': width = decimal(optarg); break;
        default: velkor::error(velkor::ERR_USAGE, nullptr);
        }
    }
    if (optind < argc) velkor::error(velkor::ERR_USAGE, nullptr);

    const char* dialog = env_nonempty("GUI_DIALOG");
    int err = 0;
    if (isatty(1)) {
        // A terminal without a loadable description gets the plain line.
        if (setupterm(nullptr, 1, &err) == OK)
            terminal_form(width, title, name);
        else
            plain_form(width, title, name);
    } else if (velkor::GUI_enabled() && dialog) {
        dialog_form(dialog, title);
    } else {
        plain_form(width, title, name);
    }

    if (copy) copy_input();
    velkor::finish_output();
    return 0;
}
