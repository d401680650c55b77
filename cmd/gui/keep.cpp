// keep: runs a command on a pseudo-terminal and shows its output, line by
// line as it comes, in a Keep window of the GUI server.  The first lines
// are a header that stays at the top of the window; a later block that
// repeats the header exactly (a command redrawing its screen) is dropped.
// When the command ends the window says so; when the user closes the
// window the command is interrupted.
#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gui.h"
#include "velkor.h"

namespace {

constexpr velkor::command_block COMMAND{
    "keep", "+s:H:t:n:",
    "Usage: %s [-s n] [-H n] [-t title] [-n name] command args"};

using namespace velkor;

// Longest piece of an output line taken as one line.
constexpr std::size_t PIECE = 8191;
constexpr std::size_t REPLY_SIZE = 8192;

// What the signal handlers need, set before they are installed.
volatile sig_atomic_t child_pid = 0;
volatile sig_atomic_t child_running = 1;
volatile sig_atomic_t conn_in = -1;   // the connection's two descriptors
volatile sig_atomic_t conn_out = -1;

// An interrupt or a lost connection: the command group is interrupted and
// keep ends with status 10.
void on_stop(int) {
    signal(SIGINT, SIG_IGN);
    if (conn_in >= 0) ::close(conn_in);
    if (conn_out >= 0) ::close(conn_out);
    if (child_pid > 0) ::kill(-child_pid, SIGINT);
    _exit(10);
}

void on_child(int) {
    const int saved = errno;
    int status;
    if (child_pid > 0 && ::waitpid(child_pid, &status, WNOHANG) == child_pid) child_running = 0;
    errno = saved;
}

void catch_signal(int sig, void (*handler)(int)) {
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = sig == SIGCHLD ? SA_NOCLDSTOP : 0;
    sigaction(sig, &sa, nullptr);
}

[[noreturn]] void client_failure() {
    error(ERR_MSG, "%s", GUI_errmsg().c_str());
    die(error_status());
}

// The command's output split into lines of at most PIECE characters, each
// kept with its newline.
struct pty_output {
    int fd = -1;
    std::string buf;
    bool ended = false;

    // Reads what is there (all of it, or with wait until something comes);
    // false when nothing more will come.
    bool fill(bool wait) {
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n > 0) {
                buf.append(chunk, static_cast<std::size_t>(n));
                if (wait) return true;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return true;
            // End of file, or EIO once the terminal side is closed.
            ended = true;
            return false;
        }
    }

    // The next complete line; with rest also a last incomplete one.
    bool next(std::string& line, bool rest = false) {
        const std::size_t nl = buf.find('\n');
        std::size_t len;
        if (nl != std::string::npos && nl < PIECE)
            len = nl + 1;
        else if (buf.size() >= PIECE)
            len = PIECE;
        else if (rest && !buf.empty())
            len = buf.size();
        else
            return false;
        line = buf.substr(0, len);
        buf.erase(0, len);
        return true;
    }

    // A line read with waiting, for the skipped and the header lines.
    bool get(std::string& line) {
        while (!next(line)) {
            if (ended) return next(line, true);
            fill(true);
        }
        return true;
    }
};

struct line_copier {
    std::vector<std::string> header;
    std::vector<std::string> pending;  // lines that so far repeat the header

    void line(const std::string& l) {
        if (pending.size() < header.size() && l == header[pending.size()]) {
            pending.push_back(l);
            // A whole repetition of the header is not shown again.
            if (pending.size() == header.size()) pending.clear();
            return;
        }
        flush_pending();
        GUI_send_data(l);
    }
    void flush_pending() {
        for (const std::string& p : pending) GUI_send_data(p);
        pending.clear();
    }
};

void raw_mode(int fd) {
    struct termios t;
    if (tcgetattr(fd, &t) != 0) return;
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    tcsetattr(fd, TCSANOW, &t);
}

// Starts the command through the shell in a session of its own on the
// terminal side.  A command that cannot be started says so on the terminal,
// as its own first line of output would; then there is no child.
pid_t start_command(int terminal, const std::string& command, const char* first_word) {
    velkor::spawn_spec spec = velkor::spawn_spec::shell(command.c_str());
    spec.fds = {{0, terminal}, {1, terminal}, {2, terminal}};
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    spec.signals = {{SIGINT, dfl}};
    spec.clear_mask = true;
    spec.new_session = true;
    const velkor::spawned child = velkor::spawn(spec);
    if (child) return child.pid;
    if (child.no_process) {
        errno = child.error;
        error(ERR_EXIT | ERR_SYS, "Couldn't fork");
    }
    const std::string text = std::string(progname()) + ": could not exec file \"" + first_word + "\" - " +
                             std::strerror(child.error) + "\n";
    (void)!::write(terminal, text.data(), text.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    error_init(COMMAND, argv[0]);
    int skip = 0, head = 1;
    const char* title = nullptr;
    const char* tool = nullptr;
    int opt;
    while ((opt = velkor::next_option(argc, argv, COMMAND)) != -1) {
        switch (opt) {
            case 's': skip = std::atoi(optarg); break;
            case 'H': head = std::atoi(optarg); break;
            case 't': title = optarg; break;
            case 'n': tool = optarg; break;
            default: error(ERR_USAGE, nullptr);
        }
    }
    if (optind >= argc) error(ERR_USAGE, nullptr);
    std::string command;
    for (int i = optind; i < argc; ++i) {
        if (i > optind) command += ' ';
        command += argv[i];
    }

    int terminal = -1, controlling = -1;
    open_pty(&terminal, &controlling, nullptr, nullptr);
    if (controlling < 0) error(ERR_EXIT | ERR_SYS, "could not open a pseudo-terminal");
    raw_mode(terminal);

    // SIGCHLD stays blocked except while waiting, so that the child's end
    // cannot slip in between a test of the flag and the wait.
    sigset_t chld, waitmask;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, &waitmask);
    sigdelset(&waitmask, SIGCHLD);

    const pid_t pid = start_command(terminal, command, argv[optind]);
    child_pid = pid;
    if (pid == 0) child_running = 0;
    ::close(terminal);

    pty_output out;
    out.fd = controlling;
    std::string line;
    for (int i = 0; i < skip; ++i)
        if (!out.get(line)) error(ERR_EXIT, "No data to display.");
    line_copier copier;
    for (int i = 0; i < head; ++i) {
        if (!out.get(line)) error(ERR_EXIT, "No data to display.");
        copier.header.push_back(line);
    }

    for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) catch_signal(sig, on_stop);
    ::fcntl(controlling, F_SETFL, ::fcntl(controlling, F_GETFL) | O_NONBLOCK);

    if (!GUI_open()) client_failure();
    conn_in = GUI_fd();
    conn_out = fileno(gui_conn.out);
    if (title)
        GUI_title(title);
    else if (const char* t = std::getenv("TITLE"); t && *t)
        GUI_title(t);
    const std::string tool_option = tool ? " -tool \"" + slosh_str(tool) + "\"" : "";
    if (!GUI_window("Keep", " -HeadLen %d%s", head, tool_option.c_str())) client_failure();
    for (const std::string& h : copier.header) GUI_send_data(h);
    GUI_autoflush(true);

    catch_signal(SIGPIPE, on_stop);
    catch_signal(SIGCHLD, on_child);

    for (;;) {
        // What came meanwhile (also the lines read with the header).
        while (out.next(line)) copier.line(line);
        if (!child_running) break;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(GUI_fd(), &readable);
        if (!out.ended) FD_SET(controlling, &readable);
        const int top = std::max(GUI_fd(), controlling) + 1;
        const int n = pselect(top, &readable, nullptr, nullptr, nullptr, &waitmask);
        if (n < 0) continue;  // the child's end, or another signal
        if (FD_ISSET(controlling, &readable)) out.fill(false);
        if (FD_ISSET(GUI_fd(), &readable) && child_running) {
            // The user closed the window.
            ::kill(-pid, SIGINT);
            break;
        }
    }

    // Everything the command wrote, then the end of the output.  The
    // terminal passes output on a moment later: it is read until it ends
    // or stays quiet.
    while (!out.ended) {
        out.fill(false);
        if (out.ended) break;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(controlling, &readable);
        struct timeval quiet = {0, 100000};
        if (select(controlling + 1, &readable, nullptr, nullptr, &quiet) <= 0) break;
    }
    while (out.next(line)) copier.line(line);
    copier.flush_pending();
    if (out.next(line, true)) GUI_send_data(line);
    GUI_send_data("");
    GUI_send_data("*** Process terminated ***");

    std::string reply;
    if (!GUI_read(reply, REPLY_SIZE)) client_failure();
    if (!reply.starts_with("exit")) error(ERR_EXIT, "Unexpected message from GUI server %s", reply.c_str());
    conn_in = -1;
    conn_out = -1;
    GUI_close();
    return 0;
}
