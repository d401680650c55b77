// Table locks: the lock file beside the data file, its whole-file fcntl
// lock and its record (host, lock identity, table), the wait for it, and
// the locked-table list with its signal handler.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "db.h"
#include "db_internal.h"

namespace velkor {

using namespace dbi;

namespace {

constexpr int kLockSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

struct lock_node {
    db_table* table;
    lock_node* next;
};

// The list and everything the signal handler reads are changed only while
// the lock signals are blocked.
lock_node* head = nullptr;
pid_t list_owner = 0;  // the process whose tables the list holds
bool exit_hook = false;
pid_t dispositions_of = 0;  // the process whose first dispositions are known
bool ignored_at_start[4];

int last_holder = 0;
const char* lock_problem = nullptr;  // the last attempt's, or nullptr

int hold_count = 0;  // open handles whose commit renamed their file
sigset_t hold_prev;  // the mask before the first of them

// A positive decimal number that fits an int, or 0.
int positive_number(std::string_view s) {
    if (s.empty() || s.size() > 10) return 0;
    long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        v = v * 10 + (c - '0');
    }
    return v >= 1 && v <= INT_MAX ? static_cast<int>(v) : 0;
}

double now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void sleep_seconds(long seconds) {
    struct timespec ts = {static_cast<time_t>(seconds), 0};
    nanosleep(&ts, nullptr);  // a signal ends it early; the caller measures
}

std::string lock_record(const db_table* t, const std::string& id) {
    return db_lock_host() + "\t" + id + "\t" + t->name + "\n";
}

void install_handlers() {
    if (dispositions_of != getpid()) {
        // A signal that the program was started ignoring (nohup, a
        // background job) stays ignored.
        for (int i = 0; i < 4; ++i) {
            struct sigaction cur;
            sigaction(kLockSignals[i], nullptr, &cur);
            ignored_at_start[i] = cur.sa_handler == SIG_IGN;
        }
        dispositions_of = getpid();
    }
    for (int i = 0; i < 4; ++i) {
        if (ignored_at_start[i]) continue;
        struct sigaction sa = {};
        sa.sa_handler = locklist_signal;
        sa.sa_mask = lock_signals();
        sa.sa_flags = SA_RESETHAND;
        sigaction(kLockSignals[i], &sa, nullptr);
    }
}

void closeall_at_exit() {
    if (getpid() == list_owner) locklist_closeall();
}

}  // namespace

namespace dbi {

const sigset_t& lock_signals() {
    static const sigset_t set = [] {
        sigset_t s;
        sigemptyset(&s);
        for (int sig : kLockSignals) sigaddset(&s, sig);
        return s;
    }();
    return set;
}

signal_block::signal_block() { sigprocmask(SIG_BLOCK, &lock_signals(), &old_); }

signal_block::~signal_block() {
    sigset_t m = old_;
    if (hold_count > 0)
        for (int sig : kLockSignals) sigaddset(&m, sig);
    sigprocmask(SIG_SETMASK, &m, nullptr);
}

bool hold_active() { return hold_count > 0; }

void hold_begin(db_table* t) {
    if (t->committed) return;
    t->committed = true;
    if (hold_count++ == 0) sigprocmask(SIG_BLOCK, &lock_signals(), &hold_prev);
}

void hold_end(db_table* t) {
    if (!t->committed) return;
    t->committed = false;
    if (--hold_count > 0) return;
    // The committed tables are closed.  A signal that came meanwhile asked
    // a program to stop whose work is done: with no other table left to
    // clean up it is dropped, so the program ends as it was going to.
    if (!head) {
        sigset_t pending;
        sigpending(&pending);
        for (int sig : kLockSignals) {
            if (sigismember(&pending, sig) && !sigismember(&hold_prev, sig)) {
                sigset_t one;
                sigemptyset(&one);
                sigaddset(&one, sig);
                struct timespec zero = {0, 0};
                while (sigtimedwait(&one, nullptr, &zero) == sig) {
                }
            }
        }
    }
    sigset_t unblock;
    sigemptyset(&unblock);
    for (int sig : kLockSignals)
        if (!sigismember(&hold_prev, sig)) sigaddset(&unblock, sig);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
}

}  // namespace dbi

// Lock records carry the library's host name (HOSTNAME when set, else the
// system's name cut at the first dot, else "localhost").
const std::string& db_lock_host() { return QVuname(); }

int db_my_lock_num() {
    static int num = 0;
    static pid_t for_pid = 0;
    if (for_pid != getpid()) {
        const char* v = std::getenv("DBLOCKID");
        num = v ? positive_number(v) : 0;
        if (num == 0) num = static_cast<int>(getpgrp());
        for_pid = getpid();
    }
    return num;
}

const std::string& db_my_lock_id() {
    static std::string* id = new std::string;
    *id = std::to_string(db_my_lock_num());
    return *id;
}

int db_holder() { return last_holder; }

const char* db_lock_problem() { return lock_problem; }

int db_read_lock_record(int fd) {
    char buf[32768];
    ssize_t n = pread(fd, buf, sizeof buf, 0);
    if (n <= 0) return -1;
    std::string_view rec(buf, static_cast<std::size_t>(n));
    auto tab1 = rec.find('\t');
    if (tab1 == std::string_view::npos) return -1;
    auto tab2 = rec.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) return -2;
    if (rec.substr(0, tab1) != db_lock_host()) return -2;
    std::string_view id = rec.substr(tab1 + 1, tab2 - tab1 - 1);
    if (id == "0") return 0;
    // Only a positive number names a holder; anything else holds nothing.
    int v = positive_number(id);
    return v > 0 ? v : -1;
}

lock_attempt db_try_lock(db_table* t, int seconds) {
    if (seconds < 0) seconds = 0;
    const int me = db_my_lock_num();
    if (t->lockfd >= 0) {
        close(t->lockfd);
        t->lockfd = -1;
    }
    const char* lp = t->lockpath.c_str();
    lock_problem = nullptr;
    int fd = open(lp, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        last_holder = 0;
        // What lies at the lock path, when it is what made the open fail
        // (a planted link fails with ELOOP, or EACCES in a sticky
        // directory): said as such, not as a lock or a permission.
        const int e = errno;
        struct stat ls;
        if (lstat(lp, &ls) == 0 && !S_ISREG(ls.st_mode) && !S_ISDIR(ls.st_mode)) {
            lock_problem = S_ISLNK(ls.st_mode) ? "Lock file is a symbolic link" : "Lock file is not a regular file";
            errno = S_ISLNK(ls.st_mode) ? ELOOP : EINVAL;
            return lock_attempt::failed;
        }
        errno = e;
        if (errno != EACCES) return lock_attempt::failed;
        if (!is_file_or_dir(lp)) {
            errno = EACCES;
            return lock_attempt::failed;
        }
        int rfd = open(lp, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (rfd < 0) return lock_attempt::held;
        int id = db_read_lock_record(rfd);
        last_holder = id > 0 ? id : 0;
        close(rfd);
        return lock_attempt::held;
    }
    struct stat ls;
    if (fstat(fd, &ls) == 0 && !S_ISREG(ls.st_mode)) {
        // A FIFO or a device: no record can be read or written there.
        close(fd);
        lock_problem = "Lock file is not a regular file";
        errno = EINVAL;
        return lock_attempt::failed;
    }
    int r = lockfile(fd, "w", 0, 0, seconds);
    if (r != 0) {
        const int e = errno;
        if (r < 0) {
            // The lock cannot even be queried (a file system without
            // locks): an error, not a lock held by someone.
            close(fd);
            errno = e ? e : ENOLCK;
            return lock_attempt::failed;
        }
        int id = db_read_lock_record(fd);
        last_holder = id > 0 ? id : 0;
        close(fd);
        return lock_attempt::held;
    }
    // The file lock is ours.  Is the file still the one at the lock path?
    // A releaser removes it before writing the released record, and a
    // holder that died between the two leaves its record in a file nobody
    // else will open: either way, try again on the file that is there now.
    struct stat fs, ps;
    if (fstat(fd, &fs) != 0) {
        const int e = errno;
        close(fd);
        errno = e;
        return lock_attempt::failed;
    }
    if (fs.st_nlink == 0 || lstat(lp, &ps) != 0 || ps.st_dev != fs.st_dev || ps.st_ino != fs.st_ino) {
        last_holder = 0;
        close(fd);
        return lock_attempt::releasing;
    }
    t->lockfd = fd;
    int id = db_read_lock_record(fd);
    last_holder = id > 0 ? id : 0;
    if (id == -1 || id == 0) return lock_attempt::taken;  // empty, or released in place
    if (id == -2) {
        close(fd);
        t->lockfd = -1;
        return lock_attempt::held;
    }
    if (id == me) return lock_attempt::ours;
    if (kill(id, 0) != 0 && errno != EPERM) return lock_attempt::taken;  // the holder is gone
    close(fd);
    t->lockfd = -1;
    return lock_attempt::held;
}

lock_wait db_wait_lock(db_table* t, int wait) {
    if (wait < 0) wait = 0;
    const double start = now();
    long elapsed = 0;
    int late = 0;  // immediate retries after the wait ran out
    lock_attempt r;
    for (;;) {
        r = db_try_lock(t, static_cast<int>(wait - elapsed));
        if (r == lock_attempt::taken || r == lock_attempt::ours || r == lock_attempt::failed) break;
        elapsed = static_cast<long>(now() - start);
        if (r == lock_attempt::releasing) {
            // Released meanwhile: try the new file at once, but never loop
            // past the end of the wait for long.
            if (elapsed < wait || ++late <= 3) continue;
            r = lock_attempt::held;
            break;
        }
        if (elapsed >= wait) break;
        long s = elapsed < 240 ? elapsed / 4 + 1 : 60;
        if (s > wait - elapsed) s = wait - elapsed;
        if (s < 1) s = 1;
        sleep_seconds(s);
        elapsed = static_cast<long>(now() - start);
    }
    if (r == lock_attempt::taken) {
        signal_block block;
        db_modeset(t, t->lockpath.c_str(), t->lockfd);
        const std::string rec = lock_record(t, db_my_lock_id());
        if (pwrite(t->lockfd, rec.data(), rec.size(), 0) != static_cast<ssize_t>(rec.size())) {
            const int e = errno ? errno : EIO;
            close(t->lockfd);
            t->lockfd = -1;
            errno = e;
            return lock_wait::failed;
        }
        t->released = lock_record(t, "0");
        t->locked = true;
        locklist_add(t);
        return lock_wait::locked;
    }
    if (r == lock_attempt::ours) {
        t->released = lock_record(t, "0");
        return lock_wait::locked;
    }
    return r == lock_attempt::held ? lock_wait::held : lock_wait::failed;
}

int db_remove_lock(db_table* t) {
    signal_block block;
    int r = unlink(t->lockpath.c_str());
    if (t->lockfd >= 0) {
        if (t->released.empty()) t->released = lock_record(t, "0");
        // A process waiting for the file lock of the removed file finds
        // the released record and tries again on a new file.
        const int e = errno;
        ssize_t w = pwrite(t->lockfd, t->released.data(), t->released.size(), 0);
        (void)w;
        errno = e;
    }
    return r;
}

lock_release db_release_lock(db_table* t) {
    switch (db_try_lock(t, 1)) {
    case lock_attempt::taken:
    case lock_attempt::ours: {
        const int r = db_remove_lock(t);
        close(t->lockfd);
        t->lockfd = -1;
        return r == 0 ? lock_release::released : lock_release::failed;
    }
    case lock_attempt::releasing:
        return lock_release::released;
    case lock_attempt::held:
        return lock_release::held;
    default:
        return lock_release::failed;
    }
}

void db_leave_locked(db_table* t) {
    signal_block block;
    t->locked = false;
    locklist_remove(t);
}

void locklist_add(db_table* t) {
    signal_block block;
    if (list_owner != getpid()) {
        // A forked child does not own its parent's tables.
        head = nullptr;
        list_owner = getpid();
    }
    if (t->listed) return;
    if (!head) install_handlers();
    head = new lock_node{t, head};
    t->listed = true;
    if (!exit_hook) {
        // A program that ends while tables are listed (a fatal report,
        // exit without db_close) closes them: locks and temporary files do
        // not outlive it.
        std::atexit(closeall_at_exit);
        exit_hook = true;
    }
}

void locklist_remove(db_table* t) {
    signal_block block;
    for (lock_node** p = &head; *p; p = &(*p)->next) {
        if ((*p)->table == t) {
            lock_node* gone = *p;
            *p = gone->next;
            delete gone;
            break;
        }
    }
    t->listed = false;
}

void locklist_closeall() {
    if (list_owner != getpid()) return;
    while (head) {
        db_table* t = head->table;
        db_close(t);
        if (head && head->table == t) {  // not taken off by db_close: drop it
            lock_node* n = head;
            head = n->next;
            delete n;
        }
    }
}

// Only async-signal-safe work: remove each listed table's temporary file
// and lock file, write the released record, end with status 1.
void locklist_signal(int sig) {
    if (getpid() != list_owner) {
        // A child between fork and exec: the tables are its parent's.
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    for (lock_node* n = head; n; n = n->next) {
        db_table* t = n->table;
        if (t->tmp_created) unlink(t->tmppath.c_str());
        if (t->locked) {
            unlink(t->lockpath.c_str());
            if (t->lockfd >= 0) {
                ssize_t w = pwrite(t->lockfd, t->released.data(), t->released.size(), 0);
                (void)w;
            }
        }
    }
    _exit(1);
}

}  // namespace velkor
