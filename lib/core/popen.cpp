#include "popen.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include "process.h"

namespace velkor {

namespace {

// One running child of popen.  The list holds the newest child first.
struct popen_node {
    FILE* stream;
    pid_t pid;
    popen_node* next;
};

popen_node* popen_list = nullptr;

int (*lock_fcntl)(int, int, struct flock*) = nullptr;

int do_fcntl(int fd, int cmd, struct flock* fl) {
    return lock_fcntl ? lock_fcntl(fd, cmd, fl) : ::fcntl(fd, cmd, fl);
}

void alarm_ignored(int) {}

}  // namespace

FILE* popen(const char* command, const char* mode) {
    const bool reading = mode && std::strcmp(mode, "r") == 0;
    const bool writing = mode && std::strcmp(mode, "w") == 0;
    if (!command || (!reading && !writing)) {
        errno = EINVAL;
        return nullptr;
    }
    // Both ends close-on-exec: the child's end is moved onto descriptor 0
    // or 1, and no other command (nor a later popen child) inherits either.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) < 0) return nullptr;
    const int parent_end = reading ? fds[0] : fds[1];
    const int child_end = reading ? fds[1] : fds[0];
    const int target = reading ? STDOUT_FILENO : STDIN_FILENO;

    auto* node = new (std::nothrow) popen_node{nullptr, -1, nullptr};
    if (!node) {
        ::close(fds[0]);
        ::close(fds[1]);
        errno = ENOMEM;
        return nullptr;
    }

    spawn_spec spec = spawn_spec::shell(command);
    spec.fds = {{target, child_end}};
    const spawned child = spawn(spec);
    ::close(child_end);
    if (!child) {
        ::close(parent_end);
        delete node;
        errno = child.error;
        return nullptr;
    }

    FILE* stream = ::fdopen(parent_end, mode);
    if (!stream) {
        const int e = errno;
        ::close(parent_end);  // the command sees end of input or a broken pipe
        wait_child(child.pid);
        delete node;
        errno = e;
        return nullptr;
    }
    node->stream = stream;
    node->pid = child.pid;
    node->next = popen_list;
    popen_list = node;
    return stream;
}

int pclose(FILE* stream) {
    if (!stream) {
        errno = ECHILD;
        return -1;
    }
    popen_node** link = &popen_list;
    while (*link && (*link)->stream != stream) link = &(*link)->next;
    popen_node* node = *link;

    const int closed = std::fclose(stream);
    const int close_errno = errno;
    if (!node) {
        errno = ECHILD;
        return -1;
    }
    *link = node->next;
    const pid_t pid = node->pid;
    delete node;

    // The child is reaped even when closing failed, so that it never stays
    // behind as a zombie.
    const std::optional<int> status = wait_child(pid);
    if (closed != 0) {
        errno = close_errno;
        return -1;
    }
    return status ? *status : -1;
}

// Input already read into the stream's buffer (or pushed back with ungetc)
// counts as waiting input.  No standard interface tells how much a stream
// holds for reading, so this looks at the C library's FILE: glibc keeps the
// unread part between _IO_read_ptr and _IO_read_end (also while an ungetc
// backup is active), the BSD stdio keeps its count in _r.
static bool buffered_input(FILE* stream) {
#if defined(__GLIBC__)
    return stream->_IO_read_ptr < stream->_IO_read_end;
#elif defined(__APPLE__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__)
    return stream->_r > 0;
#else
#error "buffered_input: no known way to look into this C library's FILE"
#endif
}

int hasdata(FILE* stream, int seconds) {
    if (!stream) return 0;
    if (buffered_input(stream)) return 1;
    const int fd = ::fileno(stream);
    if (fd < 0) return 0;
    struct pollfd p = {fd, POLLIN, 0};
    const int timeout = seconds < 0 ? -1 : (seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000);
    const int r = ::poll(&p, 1, timeout);
    if (r <= 0) return 0;  // time-out, error or an interrupting signal
    // Readable in select's sense: data, end of file or a pending error all
    // let a read return at once.
    return (p.revents & POLLNVAL) ? 0 : 1;
}

int hasdata_now(FILE* stream) { return hasdata(stream, 0); }

void set_lock_fcntl(int (*fn)(int, int, struct flock*)) { lock_fcntl = fn; }

int lockfile(int fd, const char* mode, off_t start, off_t length, int seconds) {
    if (!mode) return -1;
    short type;
    if (std::strcmp(mode, "r") == 0)
        type = F_RDLCK;
    else if (std::strcmp(mode, "w") == 0)
        type = F_WRLCK;
    else if (std::strcmp(mode, "u") == 0)
        type = F_UNLCK;
    else
        return -1;

    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;

    if (type == F_UNLCK) return do_fcntl(fd, F_SETLK, &fl) == 0 ? 0 : -1;

    int r;
    if (seconds > 0) {
        // A one-shot do-nothing handler without SA_RESTART: the alarm ends
        // the blocked fcntl with EINTR.  It is left installed when no alarm
        // came; when one came the disposition is back to the default.
        struct sigaction sa = {};
        sa.sa_handler = alarm_ignored;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        ::sigaction(SIGALRM, &sa, nullptr);
        ::alarm(static_cast<unsigned>(seconds));
        r = do_fcntl(fd, F_SETLKW, &fl);
        const int e = errno;
        ::alarm(0);
        errno = e;
    } else {
        r = do_fcntl(fd, seconds < 0 ? F_SETLKW : F_SETLK, &fl);
    }

    // Refused: report the holder.  When the query shows none, the lock was
    // released in between (or the failure was no conflict): try again
    // without waiting a few times, and never report success without the
    // lock.
    for (int retries = 0; r != 0; ++retries) {
        const int e = errno;
        const bool conflict = e == EACCES || e == EAGAIN || e == EINTR || e == EDEADLK;
        struct flock q = {};
        q.l_type = type;
        q.l_whence = SEEK_SET;
        q.l_start = start;
        q.l_len = length;
        if (do_fcntl(fd, F_GETLK, &q) < 0) return -1;
        if (q.l_type != F_UNLCK) return q.l_pid > 0 ? static_cast<int>(q.l_pid) : -1;
        if (!conflict || retries >= 8) return -1;
        fl.l_type = type;
        r = do_fcntl(fd, F_SETLK, &fl);
    }
    return 0;
}

}  // namespace velkor
