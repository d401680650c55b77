// panelrun: runs a command for a GUI session, with its standard streams on
// a dialog of the GUI server (-d), in a terminal window (-t) or plainly;
// -s first checks that a server of version 7 or later is reachable and
// publishes its port and export ability in the environment.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "gui.h"
#include "velkor.h"

namespace {

constexpr velkor::command_block COMMAND{"panelrun", "+012den:pstT:", "Usage: %s [-depsTt012] <command>"};

using namespace velkor;

// Both the version preferred when connecting and the lowest one check_server accepts.
constexpr int WANTED_VERSION = 7;

// Filled by main from the options and only read afterwards. A true keep[i] leaves standard
// descriptor i with the caller instead of giving it to the dialog or the terminal window.
struct run_options {
    bool keep[3] = {false, false, false};  // -0, -1, -2
    bool dialog = false, direct = false, pause = false, check = false, terminal = false;
    const char* name = nullptr;  // -n
    std::string title;           // -T, else TITLE
};

[[noreturn]] void client_failure() {
    error(ERR_MSG, "%s", GUI_errmsg().c_str());
    die(error_status());
}

// A variable that is set but empty counts as not set.
bool is_set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// The server check: a server of version 7 or later, its port in GUI_PORT
// and GUI_CAN_EXPORT saying whether it can export.
void check_server(bool port_given) {
    velkor::unsetenv("GUI_VERSION");
    bool ok = GUI_open();
    if (!ok || gui_conn.version < WANTED_VERSION) {
        const char* host = std::getenv("GUI_HOST");
        const bool remote = host && *host && std::string(host) != QVuname();
        // A second try, without the host and port settings, is made in two cases: a server
        // answered but is too old, or none answered and GUI_HOST names another host. If the local
        // server did not answer, the check fails at once.
        if (ok || remote) {
            if (ok) GUI_close();
            velkor::unsetenv("GUI_HOST");
            velkor::unsetenv("GUI_PORT");
            // The version the first server gave is no wish for the second.
            velkor::unsetenv("GUI_VERSION");
            // Cleared so that the test below judges the second connection and not the number left
            // by the first.
            gui_conn.version = 0;
            ok = GUI_open();
        }
        if (!ok || gui_conn.version < WANTED_VERSION)
            error(ERR_EXIT, "Cannot access Deskvane version %d", WANTED_VERSION);
    }
    if (!port_given) {
        auto port = GUI_rpc("Get_port");
        if (!port || port->empty()) error(ERR_EXIT, "Couldn't establish inet port");
        velkor::setenv("GUI_PORT", port->c_str());
    }
    // Version 7 passes the check but is not asked about exporting. From version 8 on the ability
    // is found by trial: an Export window is made, and a non-empty answer to its configure command
    // means yes.
    if (gui_conn.version < 8) {
        velkor::unsetenv("GUI_CAN_EXPORT");
    } else {
        auto win = GUI_window("Export", "%s", "");
        std::optional<std::string> answer;
        if (win) answer = GUI_rpc("%s configure", win->c_str());
        if (answer && !answer->empty()) {
            velkor::setenv("GUI_CAN_EXPORT", "true");
        } else {
            velkor::unsetenv("GUI_CAN_EXPORT");
            // The trial window is of no use when it gave no answer, so it is removed before the
            // connection closes.
            if (win) GUI_rpc("delete object %s", win->c_str());
        }
    }
    GUI_close();
}

// The shell text the terminal window runs.
std::string terminal_text(const run_options& o, const std::string& command) {
    std::string text;
    if (o.keep[0] || o.keep[1] || o.keep[2]) {
        text = "(" + command + ")";
        if (o.keep[0]) text += " <&4 4<&-";
        if (o.keep[1]) text += " 3>&1 >&5 5<&-";
        if (o.keep[2]) text += " 2>&6 6<&-";
    } else if (o.pause) {
        // The subshell keeps an "exit" in the command from skipping the pause, and lets a command
        // ending in "&" be followed by a semicolon.
        text = "(" + command + ")";
    } else {
        text = command;
    }
    if (o.pause) text += "; pause";
    // Setting the name in the shell text makes it hold whatever the terminal program did to the
    // environment before.
    if (const char* login = std::getenv("LOGNAME"); login && *login)
        text = std::string("LOGNAME=") + login + "; export LOGNAME;" + text;
    return text;
}

// Runs the command in an xterm, waits for it and exits with its status; it does not return to
// main. When a dialog is known, StartForeign and EndForeign bracket the run, and the connection
// stays open between them.
[[noreturn]] void terminal_run(const run_options& o, const std::string& command, const char* dialog) {
    velkor::unsetenv("GUI_ENABLED");
    std::string dlg = dialog ? dialog : "";
    if (dlg.empty()) {
        // A dialog just made by -d goes before one inherited through the environment.
        if (const char* d = std::getenv("GUI_DIALOG")) dlg = d;
    }
    std::string geometry;
    if (!dlg.empty()) {
        if (!GUI_open()) client_failure();
        auto reply = GUI_rpc("catch {%s StartForeign}", dlg.c_str());
        if (!reply) client_failure();
        if (*reply != "0") geometry = *reply;
    } else if (const char* g = std::getenv("GUI_GEOM")) {
        geometry = g;
    }

    // The child's arguments, made before the fork.
    std::vector<std::string> args = {"xterm", "-ut"};
    if (o.name) args.insert(args.end(), {"-n", o.name});
    if (!o.title.empty()) args.insert(args.end(), {"-T", o.title});
    if (!geometry.empty()) args.insert(args.end(), {"-geom", geometry});
    // xterm takes everything after -e as the program to run, so its own options must all be added
    // before this.
    args.insert(args.end(), {"-e", command_shell(), "-c", terminal_text(o, command)});

    // The terminal gets neither the GUI connection nor a terminal on
    // descriptor 3; the kept standard descriptors also on 4 to 6.
    velkor::spawn_spec spec = velkor::spawn_spec::command("xterm", velkor::vec(args.begin(), args.end()));
    // The connection was opened only for a dialog; without one there are no descriptors of it to
    // mark.
    if (!dlg.empty()) {
        ::fcntl(fileno(gui_conn.out), F_SETFD, FD_CLOEXEC);
        ::fcntl(GUI_fd(), F_SETFD, FD_CLOEXEC);
    }
    if (isatty(3)) ::fcntl(3, F_SETFD, FD_CLOEXEC);
    for (int fd = 0; fd < 3; ++fd) {
        spec.fds.emplace_back(fd, fd);
        // Target first, then source: with -2 the caller's descriptor 2 also appears as 6, the
        // number terminal_text reads from.
        if (o.keep[fd]) spec.fds.emplace_back(fd + 4, fd);
    }
    // Empties the stdio buffers so that pending text comes out before the child's output and
    // cannot be written twice.
    std::fflush(nullptr);
    const velkor::spawned child = velkor::spawn(spec);
    std::optional<int> status;
    if (child) {
        status = velkor::wait_child(child.pid);
    } else if (child.no_process) {
        errno = child.error;
        error_status(255);
        error(ERR_EXIT | ERR_SYS, "Couldn't fork");
    } else {
        errno = child.error;
        error(ERR_SYS, "exec of xterm failed");
        // Built like a wait status with exit code 255, so a failed exec still passes through
        // EndForeign and the common exit below. Without any process the program has already ended
        // above.
        status = 255 << 8;
    }
    if (!dlg.empty()) {
        GUI_rpc("catch {%s EndForeign}", dlg.c_str());
        GUI_close();
    }
    // A child that exits with 3 gives 3; one ended by a signal, or with no status to be had, gives
    // 255.
    if (!status || !WIFEXITED(*status)) std::exit(255);
    std::exit(WEXITSTATUS(*status));
}

}  // namespace

int main(int argc, char** argv) {
    error_init(COMMAND, argv[0]);
    gui_conn.prefversion = WANTED_VERSION;
    // Whether the caller gave a port, as it was before any connection.
    const bool port_given = is_set("GUI_PORT");
    run_options o;
    const char* title = nullptr;
    int opt;
    while ((opt = velkor::next_option(argc, argv, COMMAND)) != -1) {
        switch (opt) {
            case '0': case '1': case '2': o.keep[opt - '0'] = true; break;
            case 'd': o.dialog = true; break;
            case 'e': o.direct = true; break;
            case 'n': o.name = optarg; break;
            case 'p': o.pause = true; break;
            case 's': o.check = true; break;
            case 't': o.terminal = true; break;
            case 'T': title = optarg; break;
            default: error(ERR_USAGE, nullptr);
        }
    }
    if (optind >= argc) error(ERR_USAGE, nullptr);
    // The shell and the terminal window run this one operand only, so "ls /tmp" must be quoted as
    // a single argument. With -e alone the remaining operands are passed on as separate arguments.
    const std::string command = argv[optind];
    if (title)
        o.title = title;
    else if (const char* t = std::getenv("TITLE"))
        o.title = t;

    // Comes before the dialog and the command so that both see the environment it settles; it
    // closes its own connection.
    if (o.check) check_server(port_given);

    std::optional<std::string> dialog;
    if (o.dialog) {
        int fd = -1;
        dialog = GUI_dialog(o.title.empty() ? nullptr : o.title.c_str(), fd, true);
        if (!dialog) client_failure();
        // Programs run inside the dialog, such as pause and title, find it through this variable.
        velkor::setenv("GUI_DIALOG", dialog->c_str());
        for (int std_fd = 0; std_fd < 3; ++std_fd)
            if (!o.keep[std_fd]) dup2(fd, std_fd);
        // Must follow the dup2 calls, since the dialog's original descriptor is among those
        // closed. The command then starts with just its standard streams.
        for (int f = 3; f < 64; ++f) ::close(f);
    }

    // Does not return, so -t goes before -e.
    if (o.terminal) terminal_run(o, command, dialog ? dialog->c_str() : nullptr);

    error_status(255);
    if (o.direct) {
        // On success the command replaces this process; control comes back only with an error
        // number, which goes into errno for the message. The exit status is then the 255 set
        // above.
        errno = velkor::spawn_exec(velkor::spawn_spec::command(argv[optind], velkor::vec(argv + optind, argv + argc)));
        error(ERR_EXIT | ERR_SYS, "Couldn't exec %s", argv[optind]);
    }
    const char* shell = command_shell();
    errno = velkor::spawn_exec(velkor::spawn_spec::shell(command.c_str(), shell));
    error(ERR_EXIT | ERR_SYS, "Couldn't exec %s", shell);
}
