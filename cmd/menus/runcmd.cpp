// Running an option's command: the screen handed over to it and given
// back, its output captured and shown, the pause; the choose directive's
// command and the audit command.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "menu.h"
#include "process.h"
#include "screen.h"
#include "shell.h"

namespace velkor::menus {

namespace {

// A pipe whose ends are closed when it goes; both ends close on exec.
struct pipe_pair {
    int fd[2] = {-1, -1};
    bool open() { return pipe2(fd, O_CLOEXEC) == 0; }
    void close_write() {
        if (fd[1] >= 0) ::close(fd[1]);
        fd[1] = -1;
    }
    ~pipe_pair() {
        for (int f : fd)
            if (f >= 0) ::close(f);
    }
};

// Every line of the pipe until its end.  A read interrupted by the -T
// alarm goes on, unless the time-out expired.
void read_lines(int fd, vec& lines) {
    std::string part;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            if (timeout_pending()) timeout_expire();
            continue;
        }
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\n') {
                lines.push_back(std::move(part));
                part.clear();
            } else {
                part += buf[i];
            }
        }
    }
    if (!part.empty()) lines.push_back(std::move(part));
}

// Waits for this child only.  The exit status; -1 for a child ended by a
// signal or one that cannot be waited for.
int wait_for(pid_t pid) {
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, 0);
        if (r == pid) break;
        if (r < 0 && errno == EINTR) {
            if (timeout_pending()) timeout_expire();
            continue;
        }
        return -1;
    }
    if (WIFSIGNALED(status)) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct sigaction default_action() {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    return sa;
}

// A shell child with its own process id as DBLOCKID, so that the table
// locks its programs take share one identity; interrupt, quit, terminate
// and suspend at their defaults (Menu ignores them meanwhile).  The
// environment's shell runs "sh", "-c" and the command; 255 when it cannot.
spawned start_shell(const std::string& command, std::vector<std::pair<int, int>> fds) {
    spawn_spec spec;
    spec.fds = std::move(fds);
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGTSTP}) spec.signals.emplace_back(sig, default_action());
    return spawn_function(spec, [&command]() {
        spawn_spec sh = spawn_spec::shell(command.c_str());
        sh.env.push_back("DBLOCKID=" + std::to_string(getpid()));
        spawn_exec(sh);
        return 255;
    });
}

// The "Please wait ..." line written to the terminal behind curses.
void tty_write(const char* text) {
    const std::size_t n = std::char_traits<char>::length(text);
    if (write(tty_fd, text, n) < 0) {
    }
}

}  // namespace

int spawn_cmd(const std::string& command, unsigned flags, vec& lines) {
    pipe_pair p;
    std::vector<std::pair<int, int>> fds;
    if (flags & OPT_WINDOW) {
        if (!p.open()) return -1;
        if (flags & OPT_PAUSE) fds.emplace_back(1, p.fd[1]);
        fds.emplace_back(2, p.fd[1]);
    } else {
        fds.emplace_back(1, 1);
        fds.emplace_back(2, 1);
    }
    // Descriptor 3 stays the terminal for commands unless closed for them.
    int fd3_flags = -1;
    if (flags & RUN_CLOSE_FD3) {
        fd3_flags = fcntl(3, F_GETFD);
        if (fd3_flags >= 0) fcntl(3, F_SETFD, fd3_flags | FD_CLOEXEC);
    }
    const spawned child = start_shell(command, std::move(fds));
    if (fd3_flags >= 0) fcntl(3, F_SETFD, fd3_flags);
    if (!child) return -1;
    p.close_write();

    const bool alarmed = timeout_in_commands && !(flags & OPT_NOTIMEOUT);
    if (alarmed) command_alarm_start();
    if (flags & OPT_WINDOW) read_lines(p.fd[0], lines);
    const int status = wait_for(child.pid);
    if (alarmed) command_alarm_stop();
    return status;
}

int runcmd(const std::optional<std::string>& command, unsigned flags) {
    if (!command || command->empty()) return 1;
    if (shell_allowed) suspend_ignore();

    if (dirty && (flags & OPT_KEEP_SCREEN) && (flags & OPT_WAIT) && tty_written())
        flags &= ~static_cast<unsigned>(OPT_REDRAW_BITS | OPT_KEEP_SCREEN);

    if (flags & OPT_KEEP_SCREEN) {
        if (flags & OPT_WAIT) {
            message(false, "Please wait ...");
            doupdate();
        }
        reset_shell_mode();
    } else {
        slk_clear();
        doupdate();
        // Cleared behind curses' back: what curses holds of the menu stays,
        // for the repaint afterwards (which always comes: an option
        // without a kept screen never has the repaint check).
        tty_clear_screen();
        vidattr(A_NORMAL);
        std::fflush(stdout);
        reset_shell_mode();
        if (flags & OPT_WAIT) tty_write("Please wait ...\n");
    }

    vec lines;
    const int status = spawn_cmd(*command, flags, lines);

    if (!(flags & (OPT_WINDOW | RUN_NOPAUSE)) && ((flags & OPT_PAUSE) || (status != 0 && status != 3)))
        velkor::fpause(timeout);
    flushinp();

    reset_prog_mode();
    if (shown_menu) {
        if (!(flags & OPT_CHECK_REDRAW)) option_start = 1;
        redraw_if_needed(true);
        if (!(flags & OPT_KEEP_SCREEN)) {
            slk_restore();
            set_labels(shown_menu);
        }
        dirty = false;
        // The error is shown once the menu has the terminal back: its key
        // wait needs the menu's terminal modes.
        if (status == -1) {
            sink().error("", 0, 1, "Menu: Couldn't execute - " + *command);
            sink().wait();
            repaint_menu_window(*shown_menu);
        }
        if (!lines.empty())
            message_box(status != 0 && status != 3, std::move(lines));
        else if (message_shown)
            clear_message();
    } else if (status == -1) {
        sink().error("", 0, 1, "Menu: Couldn't execute - " + *command);
        sink().wait();
    }

    if (shell_allowed) suspend_restore();
    return status;
}

int run_choose_directive(const std::string& var, const std::string& command) {
    pipe_pair p;
    if (!p.open()) {
        if (!gui_mode) {
            beep();
            message(true, "Couldn't create pipe for choose directive");
        }
        return -1;
    }
    const spawned child = start_shell(command, {{1, p.fd[1]}, {2, p.fd[1]}});
    if (!child) return -1;
    p.close_write();
    if (timeout_in_commands) command_alarm_start();
    vec lines;
    read_lines(p.fd[0], lines);
    const int status = wait_for(child.pid);
    if (timeout_in_commands) command_alarm_stop();
    dirty = true;

    if (status == 0) {
        if (!lines.empty()) velkor::setenv(var.c_str(), lines.front().c_str());
        return 0;
    }
    if (!lines.empty())
        message_box(status != 3, std::move(lines));
    else if (status != 3 && !gui_mode)
        message(true, "choose directive failed");
    return status;
}

int run_audit(int code, const std::string& text) {
    if (!audit_command) return 0;
    std::string event = code >= 0 ? std::to_string(code) + "\t" : "\t";
    for (char c : text) event += c == '\'' ? ' ' : c;

    // The trail is decided here, not once: the default that the first
    // audit directive sets lives only in the level that read it.
    const char* trail = std::getenv("MENU_AUDIT");
    if (!trail || !*trail) trail = std::getenv("APPL_NAME");
    if (!trail || !*trail) trail = "./menu.log";

    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    spawn_spec spec = spawn_spec::command(*audit_command, {"audit", trail, event});
    if (null >= 0) spec.fds = {{1, null}, {2, null}};
    const spawned child = spawn(spec);
    if (null >= 0) close(null);
    int status = 255;
    if (child) {
        status = wait_for(child.pid);
    } else if (child.no_process) {
        status = -1;
    }
    if (status != 0) message(true, "audit: return code " + std::to_string(status) + " from audit");
    return 0;
}

}  // namespace velkor::menus
