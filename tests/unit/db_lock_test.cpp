// Table locks: the record, the identity, waits against holders in other
// processes, stale and released records, the signal handler.
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "db_fixture.h"

using namespace velkor;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// A child process that runs body(ready, go): it writes a byte on ready
// when it is in place and may wait for a byte on go.
struct Child {
    pid_t pid = -1;
    int ready = -1;  // parent's read end
    int go = -1;     // parent's write end

    bool wait_ready(int ms = 5000) const {
        struct pollfd p = {ready, POLLIN, 0};
        char c;
        return poll(&p, 1, ms) == 1 && read(ready, &c, 1) == 1;
    }
    void release() const {
        char c = 'g';
        ssize_t w = write(go, &c, 1);
        (void)w;
    }
    // The exit status (128 + signal when killed), bounded in time.
    int finish(double limit = 10) {
        const auto t0 = Clock::now();
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (seconds_since(t0) > limit) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            usleep(10000);
        }
        close(ready);
        close(go);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

template <typename F>
Child spawn(F body) {
    int r[2], g[2];
    if (pipe(r) != 0 || pipe(g) != 0) std::abort();
    std::fflush(nullptr);
    Child c;
    c.pid = fork();
    if (c.pid == 0) {
        close(r[0]);
        close(g[1]);
        int status = body(r[1], g[0]);
        _exit(status);
    }
    close(r[1]);
    close(g[0]);
    c.ready = r[0];
    c.go = g[1];
    return c;
}

void signal_ready(int fd) {
    char c = 'r';
    ssize_t w = write(fd, &c, 1);
    (void)w;
}
void wait_go(int fd) {
    char c;
    ssize_t n = read(fd, &c, 1);
    (void)n;
}

// A process id that does not exist.
pid_t dead_pid() {
    pid_t p = fork();
    if (p == 0) _exit(0);
    waitpid(p, nullptr, 0);
    return p;
}

class DbLockTest : public DbTest {
protected:
    std::string lockfile() const { return app_ + "/db/@cust"; }
    std::string me() const { return std::to_string(getpgrp()); }
    db_table* open_w(const char* name, int wait, std::string* err = nullptr) {
        testing::internal::CaptureStderr();
        db_table* t = db_open(name, "w", wait).release();
        std::string e = testing::internal::GetCapturedStderr();
        if (err) *err = e;
        return t;
    }
};

TEST_F(DbLockTest, RecordNamesHostIdentityAndTable) {
    ASSERT_EQ(chmod((app_ + "/db/cust").c_str(), 0640), 0);
    db_table* t = open_w("cust", 0);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->locked);
    EXPECT_EQ(read_file(lockfile()), "testhost\t" + me() + "\tcust\n");
    struct stat st;
    ASSERT_EQ(stat(lockfile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // the data file's mode
    int fd = open(lockfile().c_str(), O_RDONLY);
    db_close(t);
    EXPECT_FALSE(exists("app/db/@cust"));
    // The removed file got the released record, for anyone still waiting
    // on it, written over the start of the old one.
    char buf[64] = {};
    ASSERT_GT(pread(fd, buf, sizeof buf - 1, 0), 0);
    EXPECT_EQ(std::string(buf), "testhost\t0\tcust\n" + ("testhost\t" + me() + "\tcust\n").substr(16));
    close(fd);
}

TEST_F(DbLockTest, IdentityComesFromDblockidOrTheProcessGroup) {
    struct {
        const char* value;
        bool own;  // the identity is the value itself
    } cases[] = {{"4242", true}, {"", false}, {"abc", false}, {"-5", false}, {"0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        int st = in_child([&] {
            velkor::setenv("DBLOCKID", c.value);
            const std::string want = c.own ? c.value : std::to_string(getpgrp());
            _exit(db_my_lock_id() == want ? 0 : 1);
        });
        EXPECT_EQ(st, 0);
    }
}

TEST_F(DbLockTest, SameIdentityReusesTheLock) {
    // A lock left by the lock program for this identity serves this command.
    write_file(lockfile(), "testhost\t" + me() + "\tcust\nleftover bytes\n");
    db_table* t = open_w("cust", 0);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->locked);
    db_close(t);
    // Not rewritten, and not removed: it stays the lock program's.
    EXPECT_EQ(read_file(lockfile()), "testhost\t" + me() + "\tcust\nleftover bytes\n");
    EXPECT_FALSE(exists("app/db/%cust"));
}

TEST_F(DbLockTest, AnotherLiveIdentityIsRefusedAfterTheWait) {
    write_file(lockfile(), "testhost\t1\tcust\n");  // process 1 always lives
    std::string err;
    auto t0 = Clock::now();
    EXPECT_EQ(open_w("cust", 0, &err), nullptr);
    EXPECT_LT(seconds_since(t0), 0.5);
    EXPECT_EQ(err, "Can't access table \"cust\" - Table is locked\n");
    t0 = Clock::now();
    EXPECT_EQ(open_w("cust", 2, &err), nullptr);
    const double waited = seconds_since(t0);
    EXPECT_GE(waited, 1.9);
    EXPECT_LT(waited, 3.0);
    EXPECT_EQ(db_holder(), 1);
    EXPECT_EQ(read_file(lockfile()), "testhost\t1\tcust\n");
}

TEST_F(DbLockTest, StaleRecordIsTakenOverAtOnce) {
    struct {
        std::string record;
        bool taken;
    } cases[] = {
        {"testhost\t" + std::to_string(dead_pid()) + "\tcust\n", true},
        {"testhost\t0\tcust\n", true},  // released in place: no spinning
        {"testhost\tnot-a-number\tcust\n", true},
        {"", true},
        {"otherhost\t" + std::to_string(dead_pid()) + "\tcust\n", false},  // never another host's
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        write_file(lockfile(), c.record);
        auto t0 = Clock::now();
        db_table* t = open_w("cust", 1);
        EXPECT_EQ(t != nullptr, c.taken);
        if (c.taken) {
            EXPECT_LT(seconds_since(t0), 0.5);
            EXPECT_EQ(read_file(lockfile()).substr(0, 9 + me().size()), "testhost\t" + me());
            db_close(t);
        }
        unlink(lockfile().c_str());
    }
}

TEST_F(DbLockTest, HolderInAnotherProcessThenReleased) {
    Child c = spawn([&](int ready, int go) {
        velkor::setenv("DBLOCKID", "777");
        db_table* t = db_open("cust", "w", 0).release();
        if (!t) return 3;
        signal_ready(ready);
        wait_go(go);
        db_close(t);
        return 0;
    });
    ASSERT_TRUE(c.wait_ready());
    std::string err;
    EXPECT_EQ(open_w("cust", 0, &err), nullptr);
    EXPECT_EQ(err, "Can't access table \"cust\" - Table is locked\n");
    EXPECT_EQ(db_holder(), 777);

    // Waiting for the file lock while the holder releases: the waiter
    // finds its file removed and takes the new one.
    auto t0 = Clock::now();
    std::thread releaser([&] {
        usleep(300000);
        c.release();
    });
    db_table* t = open_w("cust", 5);
    releaser.join();
    ASSERT_NE(t, nullptr);
    EXPECT_LT(seconds_since(t0), 2.0);
    EXPECT_EQ(read_file(lockfile()), "testhost\t" + me() + "\tcust\n");
    db_close(t);
    EXPECT_EQ(c.finish(), 0);
}

TEST_F(DbLockTest, SignalClosesLockedTablesAndExitsOne) {
    const std::string before = read_file(app_ + "/db/cust");
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(sig);
        Child c = spawn([&](int ready, int go) {
            db_table* t = db_open("cust", "w", 0).release();
            if (!t) return 3;
            while (db_get(t, 0)) db_put(t, t->tmp);
            std::fflush(t->tmp);
            signal_ready(ready);
            wait_go(go);
            return 0;
        });
        ASSERT_TRUE(c.wait_ready());
        EXPECT_TRUE(exists("app/db/@cust"));
        EXPECT_TRUE(exists("app/db/%cust"));
        kill(c.pid, sig);
        EXPECT_EQ(c.finish(), 1);
        EXPECT_FALSE(exists("app/db/@cust"));
        EXPECT_FALSE(exists("app/db/%cust"));
        EXPECT_EQ(read_file(app_ + "/db/cust"), before);
    }
}

TEST_F(DbLockTest, SignalIgnoredAtStartStaysIgnored) {
    Child c = spawn([&](int ready, int go) {
        signal(SIGINT, SIG_IGN);
        db_table* t = db_open("cust", "w", 0).release();
        if (!t) return 3;
        signal_ready(ready);
        wait_go(go);
        return 0;
    });
    ASSERT_TRUE(c.wait_ready());
    kill(c.pid, SIGINT);
    usleep(100000);
    EXPECT_TRUE(exists("app/db/@cust"));  // still running, still locked
    kill(c.pid, SIGTERM);
    EXPECT_EQ(c.finish(), 1);
    EXPECT_FALSE(exists("app/db/@cust"));
}

TEST_F(DbLockTest, ProgramEndCleansUpItsTables) {
    // A fatal report after the open: the lock and the temporary file go
    // with the program.
    int st = in_child([&] {
        if (!db_open("cust", "w", 0)) _exit(3);
        velkor::error(ERR_MSG | ERR_EXIT, "giving up");
    });
    EXPECT_EQ(st, 1);
    EXPECT_FALSE(exists("app/db/@cust"));
    EXPECT_FALSE(exists("app/db/%cust"));
}

TEST_F(DbLockTest, ReleaseForTheUnlockProgram) {
    db_table* t = db_open("cust", "l", 0).release();
    ASSERT_NE(t, nullptr);
    write_file(lockfile(), "testhost\t1\tcust\n");
    EXPECT_EQ(db_release_lock(t), lock_release::held);  // another live identity's
    EXPECT_TRUE(exists("app/db/@cust"));
    write_file(lockfile(), "testhost\t" + me() + "\tcust\n");
    EXPECT_EQ(db_release_lock(t), lock_release::released);
    EXPECT_FALSE(exists("app/db/@cust"));
    EXPECT_EQ(db_release_lock(t), lock_release::released);  // free already
    EXPECT_FALSE(exists("app/db/@cust"));
    db_close(t);
}

TEST_F(DbLockTest, LockFileErrors) {
    std::string err;
    // The lock file is never followed through a symbolic link.
    ASSERT_EQ(symlink("/tmp/elsewhere", lockfile().c_str()), 0);
    EXPECT_EQ(open_w("cust", 0, &err), nullptr);
    EXPECT_EQ(err, "Can't access table \"cust\" - Lock file is a symbolic link\n");
    EXPECT_FALSE(exists("../elsewhere"));
    unlink(lockfile().c_str());
    // A lock path in a directory that does not exist.
    write_file(app_ + "/dict/lk.dc", "DBCOLS='A'\nDBTABFILE=cust\nDBLOCK=/nonexistent/dir/lock\n");
    EXPECT_EQ(open_w("lk", 0, &err), nullptr);
    EXPECT_EQ(err, "Can't access table \"lk\" - No such file or directory\n");
}

TEST_F(DbLockTest, UnwritableLockFile) {
    // Permission tests need an ordinary user: root runs them as nobody.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(chmod((app_ + "/db").c_str(), 0777), 0);
    ASSERT_EQ(chmod((app_ + "/db/cust").c_str(), 0666), 0);
    ASSERT_EQ(mkdir("locks", 0755), 0);
    write_file(app_ + "/dict/lk.dc", "DBCOLS='A'\nDBTABFILE=cust\nDBLOCK=" + dir_ + "/locks/cust.lock\n");
    write_file("locks/cust.lock", "testhost\t1\tcust\n");
    ASSERT_EQ(chmod("locks/cust.lock", 0444), 0);
    ASSERT_EQ(chmod("locks", 0555), 0);
    auto attempt = [&](lock_attempt want_result, int want_holder, int want_errno) {
        return in_child([&] {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(4);
            db_table* t = db_open("lk", "l", 0).release();
            if (!t) _exit(3);
            const lock_attempt r = db_try_lock(t, 0);
            int e = errno;
            int holder = db_holder();
            db_close(t);
            _exit(r == want_result && holder == want_holder && (r != lock_attempt::failed || e == want_errno)
                      ? 0
                      : 10 + static_cast<int>(r));
        });
    };
    // An unwritable record of a live process: held by another.
    EXPECT_EQ(attempt(lock_attempt::held, 1, 0), 0);
    // None at all, in a directory we cannot write: an error.
    ASSERT_EQ(chmod("locks", 0755), 0);
    unlink("locks/cust.lock");
    ASSERT_EQ(chmod("locks", 0555), 0);
    EXPECT_EQ(attempt(lock_attempt::failed, 0, EACCES), 0);
    ASSERT_EQ(chmod("locks", 0755), 0);
}

}  // namespace
