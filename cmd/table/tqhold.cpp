// tqhold: locks tables and leaves them locked for the caller's lock
// identity (DBLOCKID, else the process group), so that the later commands
// of the same menu command may change them while others wait.  With -f a
// lock held by another identity is forced by hanging up, and at last
// killing, the holder's process tree.
//
// Between programs the lock lives only in its record: the file lock ends
// with tqhold, the record naming the identity stays.  While the call runs,
// the tables it has taken stay open on the locked-table list, so that a
// later table that cannot be had, or a signal, releases them again; tables
// the identity already held before the call are left as they were.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "db.h"
#include "proctree.h"

namespace {

constexpr velkor::command_block COMMAND{"tqhold", "+fw:", "Usage: %s [-f] [-w<waittime>] table [table...]"};

using namespace velkor;

bool force = false;

double now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Sleeps the whole time, also when a signal interrupts the sleep.
void sleep_seconds(int seconds) {
    struct timespec left = {seconds, 0};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// The number of seconds of -w: a decimal number, text that is no number
// counting as 0; beyond the range of an int, the nearest int.
long wait_number(const char* text) {
    char* end;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (end == text) return 0;
    return std::clamp(v, static_cast<long>(INT_MIN), static_cast<long>(INT_MAX));
}

void locked_message(const char* name) { error(ERR_MSG, "Table \"%s\" is locked. Try again later.", name); }

// A lock attempt that failed: what lies at the lock path when that is the
// cause, else the system's text.
void lock_error(const char* name) {
    if (const char* why = db_lock_problem())
        error(ERR_MSG, "Couldn't lock table \"%s\" - %s", name, why);
    else
        error(ERR_SYS, "Couldn't lock table \"%s\"", name);
}

// The holder's process tree when it may be signalled: a live process of
// this host other than process 1, neither this process nor one of its
// parents, and (unless the caller is the super-user) one of the caller's
// own.  Otherwise nothing, after saying why.  This process and its
// parents are never part of the tree, whatever the table says.
std::optional<std::vector<pid_t>> victims(const char* name, int holder) {
    if (holder < 1) return std::nullopt;  // free, another host's, or unreadable
    if (holder == 1) {
        error(ERR_MSG, "Lock of table \"%s\" names process 1; not signalled", name);
        return std::nullopt;
    }
    const pid_t pid = holder;
    if (kill(pid, 0) != 0) {
        if (errno == ESRCH) return std::nullopt;
        if (geteuid() != 0) {
            error(ERR_MSG, "Lock of table \"%s\" names process %d of another user; not signalled", name, holder);
            return std::nullopt;
        }
    }
    const auto procs = proc_list::read();
    if (!procs) return std::nullopt;
    // This process and its parents as the table sees them and as the
    // running system has them: a table that is stale or incomplete must
    // not make the caller's own shell a victim.
    std::vector<pid_t> mine = procs->ancestors(getpid());
    const std::vector<pid_t> real = system_ancestors(getpid());
    mine.insert(mine.end(), real.begin(), real.end());
    mine.push_back(getpid());
    mine.push_back(getppid());
    auto is_mine = [&mine](pid_t p) { return std::find(mine.begin(), mine.end(), p) != mine.end(); };
    if (is_mine(pid)) {
        error(ERR_MSG, "Lock of table \"%s\" names process %d, this process or one of its parents; not signalled",
              name, holder);
        return std::nullopt;
    }
    auto tree = procs->tree(pid);
    if (tree) tree->erase(std::remove_if(tree->begin(), tree->end(), is_mine), tree->end());
    return tree;
}

void signal_all(const std::vector<pid_t>& tree, int sig) {
    for (pid_t p : tree) kill(p, sig);
}

// One attempt after a forcing step; an error is reported.
lock_wait retry(db_table* t, const char* name) {
    const lock_wait r = db_wait_lock(t, 0);
    if (r == lock_wait::failed) lock_error(name);
    return r;
}

// Forces the lock of a table held by the identity holder; true when it is
// taken.
bool force_lock(db_table* t, const char* name, int holder) {
    const auto tree = victims(name, holder);
    if (!tree) {
        locked_message(name);
        return false;
    }
    signal_all(*tree, SIGHUP);
    sleep_seconds(1);
    lock_wait r = retry(t, name);
    if (r == lock_wait::held) {
        sleep_seconds(4);
        r = retry(t, name);
    }
    if (r == lock_wait::held) {
        // Only the processes of the identity that still holds the lock: a
        // lock that another identity took meanwhile is not forced.
        if (db_holder() != holder) {
            locked_message(name);
            return false;
        }
        signal_all(*tree, SIGKILL);
        sleep_seconds(2);
        r = retry(t, name);
    }
    if (r == lock_wait::held) locked_message(name);
    return r == lock_wait::locked;
}

// Locks one table within the wait.  A table this call took stays open and
// listed in taken; one the identity already held is closed again.
bool lock_one(const char* name, int wait, std::vector<db_handle>& taken) {
    db_handle table = db_open(name, "l", 0);
    if (!table) return false;
    db_table* t = table.get();
    bool ok;
    const lock_wait r = db_wait_lock(t, wait);
    if (r == lock_wait::failed) {
        lock_error(name);
        ok = false;
    } else if (r == lock_wait::held && force) {
        ok = force_lock(t, name, db_holder());
    } else if (r == lock_wait::held) {
        locked_message(name);
        ok = false;
    } else {
        ok = true;
    }
    // The record must outlive this program: a record that cannot be
    // written out fails the table.
    if (ok && t->locked && fsync(t->lockfd) != 0) {
        error(ERR_SYS, "Couldn't lock table \"%s\"", name);
        ok = false;
    }
    if (ok && t->locked) {
        taken.push_back(std::move(table));
        return true;
    }
    return ok;  // the handle's end removes the lock again when this attempt took it
}

}  // namespace

int main(int argc, char** argv) {
    error_init(COMMAND, argv[0]);
    long wait = INT_MAX;
    int c;
    while ((c = velkor::next_option(argc, argv, COMMAND)) != -1) {
        switch (c) {
        case 'f': force = true; break;
        case 'w': wait = wait_number(optarg); break;
        default: error(ERR_USAGE, nullptr);
        }
    }
    if (wait < 0) error(ERR_MSG | ERR_EXIT, "Waittime cannot be negative");
    if (optind >= argc) error(ERR_USAGE, nullptr);

    const double start = now();
    std::vector<db_handle> taken;
    for (int i = optind; i < argc; ++i) {
        const long spent = static_cast<long>(now() - start);
        const int left = static_cast<int>(std::max(0L, wait - spent));
        if (!lock_one(argv[i], left, taken)) {
            taken.clear();
            return 1;
        }
    }
    // Leave every lock in place: off the list, the lock file closed, the
    // record naming this identity kept.
    for (db_handle& t : taken) db_leave_locked(t.get());
    taken.clear();
    return 0;
}
