#include "sortin.h"
#include "sortkey.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sortkey.h"

namespace velkor {

std::optional<vec> option_words(std::string_view text) {
    vec words;
    std::string word;
    bool in_word = false;  // a word has begun (an empty quoted word counts)
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (c == ' ' || c == '\t') {
            if (in_word) {
                words.push_back(std::move(word));
                word.clear();
                in_word = false;
            }
            ++i;
            continue;
        }
        in_word = true;
        if (c == '\\') {
            if (i + 1 == n) {  // a backslash at the very end stands for itself
                word += c;
                ++i;
            } else {
                if (text[i + 1] != '\n') word += text[i + 1];  // \newline joins
                i += 2;
            }
        } else if (c == '\'') {
            const std::size_t close = text.find('\'', i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            word.append(text.substr(i + 1, close - i - 1));
            i = close + 1;
        } else if (c == '"') {
            ++i;
            for (;;) {
                if (i == n) return std::nullopt;
                const char d = text[i];
                if (d == '"') {
                    ++i;
                    break;
                }
                // Inside double quotes a backslash quotes only these.
                if (d == '\\' && i + 1 < n &&
                    std::strchr("$`\"\\\n", text[i + 1]) != nullptr) {
                    if (text[i + 1] != '\n') word += text[i + 1];
                    i += 2;
                } else {
                    word += d;
                    ++i;
                }
            }
        } else {
            word += c;
            ++i;
        }
    }
    if (in_word) words.push_back(std::move(word));
    return words;
}

namespace {

// The path of an executable found along PATH (the default search path when
// PATH is unset), or empty with errno set.
std::string find_program(const char* name) {
    const char* path = ::getenv("PATH");
    std::string_view dirs = path ? path : "/bin:/usr/bin";
    int err = ENOENT;
    for (;;) {
        const std::size_t colon = dirs.find(':');
        std::string_view dir = dirs.substr(0, colon);
        std::string candidate = dir.empty() ? std::string(name) : std::string(dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            struct stat st;
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
        } else if (errno == EACCES) {
            err = EACCES;
        }
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    errno = err;
    return {};
}

// While a sort is fed through a pipe the command ignores SIGPIPE, so that
// a sort that goes away gives EPIPE.  What SIGPIPE was before, for the
// children started meanwhile (a trigger must not inherit the ignoring).
int feeds_ignoring_pipe = 0;
struct sigaction pipe_before_feeds {};

void ignore_pipe_for_feed(struct sigaction* old) {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ign, old);
    if (feeds_ignoring_pipe++ == 0) pipe_before_feeds = *old;
}

void end_feed_ignoring(const struct sigaction* old) {
    ::sigaction(SIGPIPE, old, nullptr);
    --feeds_ignoring_pipe;
}

// In a freshly forked child: SIGPIPE as it was before any feed, a handler
// taken back to the default.
void pipe_as_before_feeds() {
    if (feeds_ignoring_pipe == 0) return;
    struct sigaction sa = pipe_before_feeds;
    if (sa.sa_handler != SIG_IGN) {
        sa.sa_handler = SIG_DFL;
        sa.sa_flags = 0;
    }
    ::sigaction(SIGPIPE, &sa, nullptr);
}

// In a freshly forked child: signals that the command catches go back to
// their defaults, so that no handler of the command (which would remove
// the command's lock and temporary file) runs in the child before exec.
void reset_caught_signals() {
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction sa;
        if (::sigaction(sig, nullptr, &sa) != 0) continue;
        if (sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN) {
            sa.sa_handler = SIG_DFL;
            sa.sa_flags = 0;
            ::sigaction(sig, &sa, nullptr);
        }
    }
}

// Moves fd onto target in a child, clearing close-on-exec either way.
bool move_fd(int fd, int target) {
    if (fd == target) return ::fcntl(target, F_SETFD, 0) == 0;
    return ::dup2(fd, target) >= 0;
}

void close_pair(int fds[2]) {
    if (fds[0] >= 0) ::close(fds[0]);
    if (fds[1] >= 0) ::close(fds[1]);
    fds[0] = fds[1] = -1;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

}  // namespace

std::unique_ptr<sort_child> sort_child::start(const vec& args, input in, bool read_output) {
    const std::string path = find_program("sort");
    if (path.empty()) return nullptr;

    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>("sort"));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    auto fail = [&](int e) -> std::unique_ptr<sort_child> {
        close_pair(in_pipe);
        close_pair(out_pipe);
        close_pair(err_pipe);
        errno = e;
        return nullptr;
    };
    if (in == input::feed && ::pipe2(in_pipe, O_CLOEXEC) < 0) return fail(errno);
    if (read_output && ::pipe2(out_pipe, O_CLOEXEC) < 0) return fail(errno);
    // Carries errno back when exec fails; closed by a successful exec.
    if (::pipe2(err_pipe, O_CLOEXEC) < 0) return fail(errno);

    std::unique_ptr<sort_child> child(new sort_child);
    const pid_t parent = ::getpid();
    sigset_t all, old_mask;
    ::sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, &old_mask);
    const pid_t pid = ::fork();
    if (pid == 0) {
        reset_caught_signals();
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &dfl, nullptr);
        // Die with the command; it may already be gone.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) _exit(127);
        if (in_pipe[0] >= 0 && !move_fd(in_pipe[0], STDIN_FILENO)) goto failed;
        if (out_pipe[1] >= 0 && !move_fd(out_pipe[1], STDOUT_FILENO)) goto failed;
        ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
        // DBSORT gives keys in the traditional "+N -M" form, which sort
        // refuses under some POSIX versions; only sort sees this setting.
        sort_traditional_keys();
        ::execv(path.c_str(), argv.data());
    failed:
        const int e = errno;
        (void)!::write(err_pipe[1], &e, sizeof e);
        _exit(127);
    }
    const int fork_errno = errno;
    ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    if (pid < 0) return fail(fork_errno);

    ::close(err_pipe[1]);
    err_pipe[1] = -1;
    int exec_errno = 0;
    ssize_t got;
    while ((got = ::read(err_pipe[0], &exec_errno, sizeof exec_errno)) < 0 && errno == EINTR) {
    }
    if (got > 0) {
        wait_for(pid);
        return fail(exec_errno ? exec_errno : ENOEXEC);
    }
    ::close(err_pipe[0]);
    err_pipe[0] = -1;

    child->pid_ = pid;
    if (in_pipe[1] >= 0) {
        ::close(in_pipe[0]);
        in_pipe[0] = -1;
        child->in_ = ::fdopen(in_pipe[1], "w");
        if (!child->in_) return fail(errno);  // the destructor ends the child
        in_pipe[1] = -1;
        // A sort that goes away must give EPIPE, not end the command.
        ignore_pipe_for_feed(&child->old_pipe_);
        child->ignoring_pipe_ = true;
    }
    if (out_pipe[0] >= 0) {
        ::close(out_pipe[1]);
        out_pipe[1] = -1;
        child->out_ = ::fdopen(out_pipe[0], "r");
        if (!child->out_) return fail(errno);
        out_pipe[0] = -1;
    }
    return child;
}

sort_child::~sort_child() {
    if (pid_ < 0) return;
    if (in_) std::fclose(in_);
    if (out_) std::fclose(out_);
    in_ = out_ = nullptr;
    ::kill(pid_, SIGTERM);
    wait_for(pid_);
    pid_ = -1;
    if (ignoring_pipe_) end_feed_ignoring(&old_pipe_);
    ignoring_pipe_ = false;
}

bool sort_child::close_feed() {
    if (!in_) return true;
    const bool ok = std::fclose(in_) == 0;
    in_ = nullptr;
    return ok;
}

bool sort_child::finish() {
    bool ok = close_feed();
    if (out_) std::fclose(out_);
    out_ = nullptr;
    if (pid_ < 0) return false;
    const int status = wait_for(pid_);
    pid_ = -1;
    if (ignoring_pipe_) {
        end_feed_ignoring(&old_pipe_);
        ignoring_pipe_ = false;
    }
    return ok && status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::unique_ptr<sort_child> sortin(std::string_view options) {
    std::optional<vec> words = option_words(options);
    if (!words) {
        errno = EINVAL;
        return nullptr;
    }
    return sort_child::start(*words, sort_child::input::inherit, true);
}

bool run_sort(const vec& args) {
    std::unique_ptr<sort_child> child = sort_child::start(args, sort_child::input::inherit, false);
    return child && child->finish();
}

int shell_system(const char* command) {
    struct sigaction ign {}, old_int, old_quit;
    ign.sa_handler = SIG_IGN;
    ::sigemptyset(&ign.sa_mask);
    ::sigaction(SIGINT, &ign, &old_int);
    ::sigaction(SIGQUIT, &ign, &old_quit);

    char sh[] = "sh", dash_c[] = "-c";
    char* argv[] = {sh, dash_c, const_cast<char*>(command), nullptr};

    sigset_t all, old_mask;
    ::sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, &old_mask);
    const pid_t pid = ::fork();
    if (pid == 0) {
        reset_caught_signals();
        pipe_as_before_feeds();
        // Interrupt and quit as they were before the wait, a handler of
        // the command taken back to the default.
        for (auto [sig, old] : {std::pair{SIGINT, &old_int}, std::pair{SIGQUIT, &old_quit}}) {
            struct sigaction sa = *old;
            if (sa.sa_handler != SIG_IGN) {
                sa.sa_handler = SIG_DFL;
                sa.sa_flags = 0;
            }
            ::sigaction(sig, &sa, nullptr);
        }
        ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
        ::execv("/bin/sh", argv);
        _exit(127);
    }
    ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    int result = -1;
    if (pid > 0) {
        const int status = wait_for(pid);
        if (status < 0)
            result = -1;
        else if (WIFEXITED(status))
            result = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            result = 128 + WTERMSIG(status);
    }
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGQUIT, &old_quit, nullptr);
    return result;
}

}  // namespace velkor
