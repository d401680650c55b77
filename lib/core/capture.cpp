#include "capture.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "process.h"

namespace velkor {

namespace {

// The parent's end of one pipe and the text read from it that does not yet
// end in a newline.
struct reader {
    int fd = -1;
    vec* lines = nullptr;
    std::string partial;

    reader() = default;
    reader(const reader&) = delete;
    reader& operator=(const reader&) = delete;
    ~reader() { close_fd(); }

    void close_fd() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    // Appends the complete lines of the chunk; keeps the rest for later.
    void take(const char* data, std::size_t n) {
        std::size_t start = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (data[i] != '\n') continue;
            partial.append(data + start, i - start);
            vecadd(*lines, std::move(partial));
            partial.clear();
            start = i + 1;
        }
        partial.append(data + start, n - start);
    }

    // At the end of the stream, an unfinished last line is a line too.
    void finish() {
        if (!partial.empty()) vecadd(*lines, std::move(partial));
        partial.clear();
        close_fd();
    }
};

struct pipe_pair {
    int fd[2] = {-1, -1};
    pipe_pair() = default;
    pipe_pair(const pipe_pair&) = delete;
    pipe_pair& operator=(const pipe_pair&) = delete;
    ~pipe_pair() { close_all(); }
    bool open() { return pipe2(fd, O_CLOEXEC) == 0; }
    void close_end(int i) {
        if (fd[i] >= 0) ::close(fd[i]);
        fd[i] = -1;
    }
    void close_all() {
        close_end(0);
        close_end(1);
    }
    // Hands the read end to its new owner.
    int release_read() {
        int r = fd[0];
        fd[0] = -1;
        return r;
    }
};

// Reads every open reader to its end, taking data from whichever pipe has
// some.
void drain(reader* readers, int count) {
    char buf[65536];
    for (;;) {
        pollfd fds[2];
        reader* owner[2];
        int n = 0;
        for (int i = 0; i < count; ++i) {
            if (readers[i].fd < 0) continue;
            fds[n] = {readers[i].fd, POLLIN, 0};
            owner[n++] = &readers[i];
        }
        if (n == 0) return;
        if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR) continue;
            // Cannot wait for data: give up reading; the child then sees
            // closed pipes and ends.
            for (int i = 0; i < n; ++i) owner[i]->finish();
            return;
        }
        for (int i = 0; i < n; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
            ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                owner[i]->take(buf, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                owner[i]->finish();
            }
        }
    }
}

}  // namespace

int veccmd(const char* command, vec* out, vec* err) {
    const bool merged = out && err == out;
    pipe_pair out_pipe, err_pipe;
    if (out && !out_pipe.open()) return -1;
    if (err && !merged && !err_pipe.open()) return -1;

    // The pipe descriptors are close-on-exec; only the copies on 1 and 2
    // reach the shell.
    spawn_spec spec = spawn_spec::shell(command ? command : "");
    if (out) spec.fds.emplace_back(1, out_pipe.fd[1]);
    if (merged)
        spec.fds.emplace_back(2, 1);
    else if (err)
        spec.fds.emplace_back(2, err_pipe.fd[1]);
    const spawned child = spawn(spec);
    // No process (-1), or a shell that could not be started (255).
    if (!child) return child.no_process ? -1 : 255;

    out_pipe.close_end(1);
    err_pipe.close_end(1);
    reader readers[2];
    int count = 0;
    if (out) {
        readers[count].fd = out_pipe.release_read();
        readers[count++].lines = out;
    }
    if (err && !merged) {
        readers[count].fd = err_pipe.release_read();
        readers[count++].lines = err;
    }
    drain(readers, count);

    const std::optional<int> status = wait_child(child.pid);
    if (!status) return -1;
    if (WIFSIGNALED(*status)) return 10;
    return WEXITSTATUS(*status);
}

}  // namespace velkor
