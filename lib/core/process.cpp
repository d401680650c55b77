#include "process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "inpath.h"
#include "shell.h"

extern char** environ;

namespace velkor {

spawn_spec spawn_spec::command(std::string program, vec argv) {
    spawn_spec s;
    s.program = std::move(program);
    s.argv = std::move(argv);
    return s;
}

spawn_spec spawn_spec::shell(const char* line, const char* shell) {
    spawn_spec s;
    s.program = shell ? shell : command_shell();
    s.argv = {"sh", "-c", line ? line : ""};
    return s;
}

namespace {

// SIGPIPE as it was before the first pipe_ignored that still lives.
int pipes_ignored = 0;
struct sigaction pipe_before {};

// Everything a child needs, made in the parent before the fork.
struct prepared {
    std::string path;
    std::vector<char*> argv;
    std::vector<char*> envp;
    char** env = nullptr;
    sigset_t to_default;  // these get SIG_DFL in the child
    sigset_t to_ignore;   // and these SIG_IGN
    bool ignores_to_set = false;
    std::vector<int> sources_to_close;
    std::vector<int> gaps_to_close;  // close_others: below the highest target
    int above_targets = 3;           // close_others: from here on every one
    int open_max = 1024;
};

bool disposition_is(int sig, void (*handler)(int)) {
    struct sigaction sa;
    return ::sigaction(sig, nullptr, &sa) == 0 && !(sa.sa_flags & SA_SIGINFO) && sa.sa_handler == handler;
}

void prepare_signals(const spawn_spec& spec, prepared& p);
void prepare_fds(const spawn_spec& spec, prepared& p);

// 0, or the errno value when the program is not found.
int prepare(const spawn_spec& spec, prepared& p) {
    const std::string& name = spec.program.empty() ? (spec.argv.empty() ? spec.program : spec.argv[0]) : spec.program;
    if (name.empty()) return ENOENT;
    if (name.find('/') != std::string::npos) {
        p.path = name;
    } else {
        std::optional<std::string> found = find_program(name.c_str());
        if (!found) return ENOENT;
        p.path = std::move(*found);
    }

    p.argv.reserve(spec.argv.size() + 1);
    for (const std::string& a : spec.argv) p.argv.push_back(const_cast<char*>(a.c_str()));
    p.argv.push_back(nullptr);

    p.env = environ;
    if (!spec.env.empty()) {
        for (char** e = environ; e && *e; ++e) {
            const char* eq = std::strchr(*e, '=');
            const std::size_t name_len = eq ? static_cast<std::size_t>(eq - *e) : 0;
            bool replaced = false;
            for (const std::string& add : spec.env) {
                // "NAME=..." replaces the entry, "NAME" removes it.
                const bool same_name = name_len && add.size() >= name_len &&
                                       add.compare(0, name_len, *e, name_len) == 0 &&
                                       (add.size() == name_len || add[name_len] == '=');
                if (same_name) replaced = true;
            }
            if (!replaced) p.envp.push_back(*e);
        }
        for (const std::string& add : spec.env)
            if (add.find('=') != std::string::npos) p.envp.push_back(const_cast<char*>(add.c_str()));
        p.envp.push_back(nullptr);
        p.env = p.envp.data();
    }

    prepare_signals(spec, p);
    prepare_fds(spec, p);
    return 0;
}

void prepare_signals(const spawn_spec& spec, prepared& p) {
    // Signals: every caught one back to its default (a handler of the
    // caller, which may remove its lock and temporary files, must never run
    // in the child), SIGPIPE as it was before any pipe_ignored, then what
    // the spawn_spec asks for.
    ::sigemptyset(&p.to_default);
    ::sigemptyset(&p.to_ignore);
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction sa;
        if (::sigaction(sig, nullptr, &sa) != 0) continue;
        if ((sa.sa_flags & SA_SIGINFO) || (sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN))
            ::sigaddset(&p.to_default, sig);
    }
    auto wanted = [&](int sig, const struct sigaction& sa) {
        ::sigdelset(&p.to_default, sig);
        ::sigdelset(&p.to_ignore, sig);
        if (!(sa.sa_flags & SA_SIGINFO) && sa.sa_handler == SIG_IGN) {
            if (!disposition_is(sig, SIG_IGN)) {
                ::sigaddset(&p.to_ignore, sig);
                p.ignores_to_set = true;
            }
        } else {
            ::sigaddset(&p.to_default, sig);
        }
    };
    if (pipes_ignored > 0) wanted(SIGPIPE, pipe_before);
    for (const auto& [sig, sa] : spec.signals) wanted(sig, sa);
}

void prepare_fds(const spawn_spec& spec, prepared& p) {
    for (const auto& [target, source] : spec.fds) {
        bool is_target = false;
        for (const auto& entry : spec.fds) is_target = is_target || entry.first == source;
        if (!is_target) p.sources_to_close.push_back(source);
    }
    if (!spec.close_others) return;
    int highest = -1;
    for (const auto& entry : spec.fds) highest = std::max(highest, entry.first);
    for (int fd = 0; fd < highest; ++fd) {
        bool is_target = false;
        for (const auto& entry : spec.fds) is_target = is_target || entry.first == fd;
        if (!is_target) p.gaps_to_close.push_back(fd);
    }
    p.above_targets = highest + 1;
    const long max = ::sysconf(_SC_OPEN_MAX);
    p.open_max = max > 0 && max < 65536 ? static_cast<int>(max) : 65536;
}

// In the child (or the program about to replace itself): only
// async-signal-safe calls.  False with errno set when a descriptor cannot
// be moved.
bool apply_fds(const spawn_spec& spec, const prepared& p) {
    for (const auto& [target, source] : spec.fds) {
        if (source == target) {
            const int flags = ::fcntl(target, F_GETFD);
            if (flags < 0 || ::fcntl(target, F_SETFD, flags & ~FD_CLOEXEC) < 0) return false;
        } else if (::dup2(source, target) < 0) {
            return false;
        }
    }
    for (int fd : p.sources_to_close) ::close(fd);
    if (spec.close_others) {
        for (int fd : p.gaps_to_close) ::close(fd);
        if (::close_range(static_cast<unsigned>(p.above_targets), ~0U, 0) != 0)
            for (int fd = p.above_targets; fd < p.open_max; ++fd) ::close(fd);
    }
    return true;
}

void apply_signals(const prepared& p) {
    struct sigaction dfl {}, ign {};
    dfl.sa_handler = SIG_DFL;
    ign.sa_handler = SIG_IGN;
    ::sigemptyset(&dfl.sa_mask);
    ::sigemptyset(&ign.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (::sigismember(&p.to_default, sig) == 1) ::sigaction(sig, &dfl, nullptr);
        if (::sigismember(&p.to_ignore, sig) == 1) ::sigaction(sig, &ign, nullptr);
    }
}

// posix_spawn does what a child needs unless it must set a parent-death
// signal or ignore a signal the caller does not ignore.
spawned by_posix_spawn(const spawn_spec& spec, const prepared& p) {
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    if (int e = ::posix_spawn_file_actions_init(&fa)) return {-1, e, true};
    if (int e = ::posix_spawnattr_init(&attr)) {
        ::posix_spawn_file_actions_destroy(&fa);
        return {-1, e, true};
    }
    int e = 0;
    for (const auto& [target, source] : spec.fds)
        if (!e) e = ::posix_spawn_file_actions_adddup2(&fa, source, target);
    for (int fd : p.sources_to_close)
        if (!e) e = ::posix_spawn_file_actions_addclose(&fa, fd);
    sigset_t mask;
    ::sigprocmask(SIG_SETMASK, nullptr, &mask);
    if (spec.clear_mask) ::sigemptyset(&mask);
    if (!e) e = ::posix_spawnattr_setsigmask(&attr, &mask);
    if (!e) e = ::posix_spawnattr_setsigdefault(&attr, &p.to_default);
    if (!e) e = ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    if (!e) e = ::posix_spawn(&pid, p.path.c_str(), &fa, &attr, p.argv.data(), p.env);
    ::posix_spawnattr_destroy(&attr);
    ::posix_spawn_file_actions_destroy(&fa);
    // posix_spawn says why the process or its exec failed in one number:
    // no memory or too many processes count as no process.
    if (e) return {-1, e, e == EAGAIN || e == ENOMEM};
    return {pid, 0};
}

// Forks with every signal blocked, so that no handler of the caller runs
// in the child before its dispositions are set.  In the child: the
// dispositions, the parent-death signal (a child whose parent is already
// gone ends here), the descriptors, then the caller's signal mask again;
// a descriptor that cannot be moved sets *failed (errno).  The parent gets
// its mask back at once.  fork's result.
pid_t fork_child(const spawn_spec& spec, const prepared& p, bool* failed) {
    const pid_t parent = ::getpid();
    sigset_t all, old_mask;
    ::sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, &old_mask);
    const pid_t pid = ::fork();
    if (pid == 0) {
        apply_signals(p);
        if (spec.new_session) ::setsid();
        if (spec.death_signal) {
            ::prctl(PR_SET_PDEATHSIG, spec.death_signal);
            if (::getppid() != parent) _exit(127);
        }
        *failed = !apply_fds(spec, p);
        const int e = errno;
        if (spec.clear_mask) ::sigemptyset(&old_mask);
        ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
        errno = e;
        return 0;
    }
    const int e = errno;
    ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    errno = e;
    return pid;
}

spawned by_fork(const spawn_spec& spec, const prepared& p) {
    // Carries errno back when the exec fails; a successful exec closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) < 0) return {-1, errno, true};
    bool failed = false;
    const pid_t pid = fork_child(spec, p, &failed);
    if (pid == 0) {
        if (!failed) ::execve(p.path.c_str(), p.argv.data(), p.env);
        const int e = errno;
        (void)!::write(report[1], &e, sizeof e);
        _exit(127);
    }
    const int fork_errno = errno;
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return {-1, fork_errno, true};
    }
    int exec_errno = 0;
    ssize_t got;
    while ((got = ::read(report[0], &exec_errno, sizeof exec_errno)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got > 0) {
        wait_child(pid);
        return {-1, exec_errno ? exec_errno : ENOEXEC};
    }
    return {pid, 0};
}

}  // namespace

spawned spawn(const spawn_spec& spec) {
    prepared p;
    if (int e = prepare(spec, p)) return {-1, e};
    if (spec.death_signal || p.ignores_to_set || spec.close_others || spec.new_session) return by_fork(spec, p);
    return by_posix_spawn(spec, p);
}

spawned spawn_function(const spawn_spec& spec, const std::function<int()>& body) {
    prepared p;
    prepare_signals(spec, p);
    prepare_fds(spec, p);
    std::fflush(nullptr);
    bool failed = false;
    const pid_t pid = fork_child(spec, p, &failed);
    if (pid == 0) _exit(failed ? 127 : body());
    if (pid < 0) return {-1, errno, true};
    return {pid, 0};
}

int spawn_exec(const spawn_spec& spec) {
    prepared p;
    if (int e = prepare(spec, p)) return e;
    sigset_t all, old_mask;
    ::sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, &old_mask);
    apply_signals(p);
    if (apply_fds(spec, p)) {
        sigset_t mask = old_mask;
        if (spec.clear_mask) ::sigemptyset(&mask);
        ::sigprocmask(SIG_SETMASK, &mask, nullptr);
        ::execve(p.path.c_str(), p.argv.data(), p.env);
    }
    const int e = errno;
    ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    return e;
}

std::optional<int> wait_child(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::nullopt;
    }
    return status;
}

int status_as_own(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigemptyset(&dfl.sa_mask);
        ::sigaction(sig, &dfl, nullptr);
        sigset_t one;
        ::sigemptyset(&one);
        ::sigaddset(&one, sig);
        ::sigprocmask(SIG_UNBLOCK, &one, nullptr);
        ::raise(sig);
    }
    return 255;
}

pipe_ignored::pipe_ignored() {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    ::sigemptyset(&ign.sa_mask);
    ::sigaction(SIGPIPE, &ign, &old_);
    if (pipes_ignored++ == 0) pipe_before = old_;
}

pipe_ignored::~pipe_ignored() {
    ::sigaction(SIGPIPE, &old_, nullptr);
    --pipes_ignored;
}

}  // namespace velkor
