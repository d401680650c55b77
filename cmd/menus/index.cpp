// The Index key: Menu keeps one menu-tree viewer (Arborix -M on the top
// menu) running beside it over two pipes, asks it to let the user pick a
// menu starting from the one shown, and opens the menu chosen as a new
// level.  Strictly one request, one reply; the viewer draws on the same
// terminal while Menu waits for the reply.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "menu.h"
#include "screen.h"

namespace velkor::menus {

namespace {

// Menu's ends of the two pipes (close-on-exec, so that no command started
// from the menu holds them) and the viewer; -1 and 0 when none runs.
int index_requests = -1;
int index_replies = -1;
pid_t index_pid = 0;

// A reply or request line and its terminating zero.
constexpr std::size_t LINE_ROOM = 100;

constexpr const char* TALK_ERROR = "Error talking to the Index Server - try Index again to attempt to restart it";

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool write_all(int fd, const std::string& text) {
    // A viewer that has ended is a failed write, not the end of Menu.
    velkor::pipe_ignored no_sigpipe;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// One reply line, of which the first LINE_ROOM - 1 bytes are kept; none at
// the end of input or on an input error.  Read a byte at a time: nothing
// of a later reply is ever taken.
std::optional<std::string> read_reply(int fd) {
    std::string line;
    bool any = false;
    for (;;) {
        char c;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        any = true;
        if (c == '\n') break;
        if (line.size() < LINE_ROOM - 1) line.push_back(c);
    }
    if (!any) return std::nullopt;
    return line;
}

// Starts the viewer; false (after the message) when it cannot be.
bool start_index() {
    int requests[2], replies[2];
    if (::pipe2(requests, O_CLOEXEC) < 0) {
        message(true, "could not create pipe");
        return false;
    }
    if (::pipe2(replies, O_CLOEXEC) < 0) {
        ::close(requests[0]);
        ::close(requests[1]);
        message(true, "could not create pipe");
        return false;
    }
    velkor::spawn_spec viewer = velkor::spawn_spec::command("Arborix", {"Arborix", "-M", top_menu});
    const int in = requests[0], out = replies[1];
    // The child moves its own descriptors, so that it can say on the reply
    // pipe what went wrong.
    const velkor::spawned child = velkor::spawn_function(velkor::spawn_spec{}, [&viewer, in, out] {
        if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0) {
            (void)!::write(out, "=dup2 failed", 12);
            return 1;
        }
        velkor::spawn_exec(viewer);
        (void)!::write(1, "=exec failed", 12);
        return 1;
    });
    ::close(requests[0]);
    ::close(replies[1]);
    if (!child) {
        ::close(requests[1]);
        ::close(replies[0]);
        message(true, "could not fork INDEX process");
        return false;
    }
    index_requests = requests[1];
    index_replies = replies[0];
    index_pid = child.pid;
    return true;
}

// The terminal back from the viewer: Menu's modes, and every window
// repainted at the next refresh.
void take_terminal() {
    reset_prog_mode();
    clearok(curscr, TRUE);
    slk_touch();
}

}  // namespace

void close_index() {
    close_fd(index_requests);
    close_fd(index_replies);
    if (index_pid > 0) {
        ::kill(index_pid, SIGKILL);
        // Reaped here, so that its process id is never signalled again.
        while (::waitpid(index_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        index_pid = 0;
    }
}

void gotomenu(const std::string& spec) {
    const bool started = index_pid == 0;
    if (started && !start_index()) return;

    // The viewer has the terminal until it replies.
    reset_shell_mode();
    const std::size_t slash = spec.rfind('/');
    const std::string request = (slash == std::string::npos ? spec : spec.substr(slash + 1)) + "\n";
    std::optional<std::string> reply;
    if ((started && !write_all(index_requests, "synchronize\n")) || !write_all(index_requests, request)) {
        // A child that could not start the viewer has said why and ended
        // before it could read: its reply, when it left one, is the error.
        struct pollfd ready {index_replies, POLLIN, 0};
        if (::poll(&ready, 1, 0) == 1) reply = read_reply(index_replies);
        if (!reply || reply->empty() || reply->front() != '=') reply.reset();
    } else {
        reply = read_reply(index_replies);
    }
    take_terminal();
    if (!reply) {
        close_index();
        message(true, TALK_ERROR);
        return;
    }
    if (!reply->empty() && reply->front() == '=') {
        message(true, "Error " + reply->substr(1) + "\n");
        close_index();
        return;
    }
    const std::string name = reply->substr(0, reply->find_first_of("\t \n"));
    if (!name.empty()) runmenu(name);
}

}  // namespace velkor::menus
