#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "files.h"
#include "velkor.h"

using namespace velkor;

namespace {

// Each test gets its own temporary directory as the current directory.
class TempDir : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/velkor-popen-XXXXXX";
        // mkdtemp replaces the X's in the array itself, so dir_ can only be copied from it
        // afterwards. The old directory is saved before chdir because TearDown returns there.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(getcwd(old_, sizeof old_), old_);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        // Leaves the directory before deleting it, so the process is not left in a removed working
        // directory.
        ASSERT_EQ(chdir(old_), 0);
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string dir_;
    char old_[4096];
};

using PopenTest = TempDir;
using PopenDeathTest = TempDir;
using LockTest = TempDir;

// ---------------------------------------------------------------- popen

TEST(Popen, RejectsModesOtherThanReadOrWrite) {
    for (const char* mode : {"rw", "", "R", "r+", "we", "a"}) {
        // Cleared on each round so that EINVAL must come from this call and not from the previous
        // mode.
        errno = 0;
        EXPECT_EQ(velkor::popen("true", mode), nullptr) << mode;
        EXPECT_EQ(errno, EINVAL) << mode;
    }
    errno = 0;
    EXPECT_EQ(velkor::popen("true", nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

TEST(Popen, ReadsOutputAndReturnsRawWaitStatus) {
    FILE* f = velkor::popen("echo hello; echo world; exit 3", "r");
    ASSERT_NE(f, nullptr);
    char buf[64];
    ASSERT_NE(fgets(buf, sizeof buf, f), nullptr);
    EXPECT_STREQ(buf, "hello\n");
    ASSERT_NE(fgets(buf, sizeof buf, f), nullptr);
    EXPECT_STREQ(buf, "world\n");
    EXPECT_EQ(fgets(buf, sizeof buf, f), nullptr);
    // The status is the undecoded wait value: exit 3 is stored as 3 * 256 = 768, so comparing st
    // with 3 directly would fail.
    int st = velkor::pclose(f);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 3);

    // Killed by a signal: the raw status says so.
    f = velkor::popen("kill -TERM $$", "r");
    ASSERT_NE(f, nullptr);
    // $$ is the pid of the shell, which kills itself and so has no exit code to report.
    st = velkor::pclose(f);
    ASSERT_TRUE(WIFSIGNALED(st));
    EXPECT_EQ(WTERMSIG(st), SIGTERM);
}

TEST_F(PopenTest, WritesStandardInput) {
    FILE* f = velkor::popen("tr a-z A-Z > out", "w");
    ASSERT_NE(f, nullptr);
    fputs("one\ntwo\n", f);
    EXPECT_EQ(velkor::pclose(f), 0);
    // Reading is only valid after pclose: it flushes the stream, lets tr see end of file and waits
    // for it to finish writing.
    EXPECT_EQ(read_file("out"), "ONE\nTWO\n");
}

TEST(Popen, CommandThatCannotRunGives127) {
    FILE* f = velkor::popen("/no/such/command-velkor", "r");
    // The shell itself starts, so popen succeeds; the missing program shows up only in the status
    // from pclose.
    ASSERT_NE(f, nullptr);
    int st = velkor::pclose(f);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 127);
}

TEST_F(PopenTest, PcloseOfForeignStreamIsEchild) {
    FILE* f = std::fopen("plain", "w");
    ASSERT_NE(f, nullptr);
    errno = 0;
    EXPECT_EQ(velkor::pclose(f), -1);
    EXPECT_EQ(errno, ECHILD);
    errno = 0;
    EXPECT_EQ(velkor::pclose(nullptr), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(Popen, ParentEndIsCloseOnExec) {
    for (const char* mode : {"r", "w"}) {
        FILE* f = velkor::popen("cat >/dev/null", mode);
        ASSERT_NE(f, nullptr);
        int flags = fcntl(fileno(f), F_GETFD);
        EXPECT_TRUE(flags & FD_CLOEXEC) << mode;
        velkor::pclose(f);
    }
}

TEST(Popen, ChildSeesPrivateEnvironment) {
    ASSERT_EQ(velkor::setenv("VK_POPEN_VALUE", "from the library"), 0);
    FILE* f = velkor::popen("printf %s \"$VK_POPEN_VALUE\"", "r");
    ASSERT_NE(f, nullptr);
    char buf[64] = {};
    // printf writes no newline, so fgets stops at end of file and buf holds exactly the value.
    ASSERT_NE(fgets(buf, sizeof buf, f), nullptr);
    EXPECT_STREQ(buf, "from the library");
    EXPECT_EQ(velkor::pclose(f), 0);
    velkor::unsetenv("VK_POPEN_VALUE");
}

// Two writers: closing the first ends its command although the second
// child, started later, is still running; the first stream's buffered data
// reaches only its own command.  Runs in a child with an alarm so that a
// regression (the second child holding the first pipe open) fails instead
// of hanging.
TEST_F(PopenDeathTest, LaterChildDoesNotInheritEarlierStreams) {
    // cat ends only when every copy of its pipe's writing end is closed, so a copy held by b would
    // block pclose(a) until SIGALRM kills the process, which is not an exit with code 0. Codes 2
    // to 6 tell which step failed.
    EXPECT_EXIT(
        {
            alarm(5);
            FILE* a = velkor::popen("cat > a.out", "w");
            if (!a) _exit(2);
            fputs("xyz", a);  // still in a's buffer when b forks
            FILE* b = velkor::popen("cat > b.out", "w");
            if (!b) _exit(2);
            if (velkor::pclose(a) != 0) _exit(3);
            if (read_file("a.out") != "xyz") _exit(4);
            fputs("b", b);
            if (velkor::pclose(b) != 0) _exit(5);
            if (read_file("b.out") != "b") _exit(6);
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// With standard input closed the pipe's reading end is descriptor 0
// itself; the child must still get it without close-on-exec.
TEST_F(PopenDeathTest, WriterWhenStandardInputIsClosed) {
    // pipe takes the lowest free descriptors, so closing 0 first makes 0 the reading end. Moving a
    // descriptor onto itself with dup2 does nothing and leaves its close-on-exec flag as it was,
    // which is why this case differs from the usual one.
    EXPECT_EXIT(
        {
            alarm(5);
            close(0);
            FILE* f = velkor::popen("cat > out", "w");
            if (!f) _exit(2);
            fputs("data\n", f);
            if (velkor::pclose(f) != 0) _exit(3);
            _exit(read_file("out") == "data\n" ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
}

// -------------------------------------------------------------- hasdata

struct Pipe {
    int fd[2] = {-1, -1};
    FILE* in = nullptr;
    Pipe() {
        // fdopen hands fd[0] over to the stream, so the destructor releases it with fclose alone
        // and closes only fd[1] by number.
        if (pipe(fd) == 0) in = fdopen(fd[0], "r");
    }
    ~Pipe() {
        if (in) fclose(in);
        if (fd[1] >= 0) close(fd[1]);
    }
    // A failed assertion here returns from put only; the calling test carries on.
    void put(const char* s) const { ASSERT_EQ(write(fd[1], s, strlen(s)), (ssize_t)strlen(s)); }
    void close_writer() {
        close(fd[1]);
        // The -1 keeps the destructor from closing the same number again, which might by then
        // belong to another open file.
        fd[1] = -1;
    }
};

// Polls the descriptor without waiting and knows nothing of the stream's buffer, which is the
// difference the buffering test relies on.
bool descriptor_readable(int fd) {
    struct pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

TEST(Hasdata, EmptyPipeGivesZero) {
    Pipe p;
    ASSERT_NE(p.in, nullptr);
    EXPECT_EQ(hasdata_now(p.in), 0);
    EXPECT_EQ(hasdata(p.in, 0), 0);
}

TEST(Hasdata, DataOnDescriptor) {
    Pipe p;
    p.put("x");
    EXPECT_EQ(hasdata_now(p.in), 1);
    EXPECT_EQ(hasdata(p.in, -1), 1);
}

TEST(Hasdata, BufferedInputCountsWithoutTheDescriptor) {
    Pipe p;
    p.put("abc");
    // This one fgetc pulls all three bytes into the stream, leaving the pipe empty.
    ASSERT_EQ(fgetc(p.in), 'a');  // "bc" now sits in the stream's buffer
    ASSERT_FALSE(descriptor_readable(p.fd[0]));
    EXPECT_EQ(hasdata_now(p.in), 1);
    ASSERT_EQ(fgetc(p.in), 'b');
    ASSERT_EQ(fgetc(p.in), 'c');
    EXPECT_EQ(hasdata_now(p.in), 0);
    // A pushed-back character is waiting input too.
    ASSERT_EQ(ungetc('z', p.in), 'z');
    EXPECT_EQ(hasdata_now(p.in), 1);
    EXPECT_EQ(fgetc(p.in), 'z');
    EXPECT_EQ(hasdata_now(p.in), 0);
}

TEST(Hasdata, EndOfFileIsReadable) {
    Pipe p;
    p.close_writer();
    // With no writer left a read returns at once with end of file, so 1 means "will not block",
    // not "there are bytes".
    EXPECT_EQ(hasdata_now(p.in), 1);
}

TEST(Hasdata, DataArrivingWithinTheLimit) {
    Pipe p;
    // The parent keeps its own writing end open, so the child's exit causes no end of file and the
    // 1 can come only from "late". Returning in under 3 seconds shows that the wait ended on
    // arrival, not at the 5 second limit.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        usleep(100 * 1000);
        (void)!write(p.fd[1], "late", 4);
        _exit(0);
    }
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(hasdata(p.in, 5), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    int st;
    waitpid(pid, &st, 0);
}

// Has to be a real handler: an ignored SIGALRM would not interrupt the wait, and the default
// action would kill the test.
void on_timer(int) {}

TEST(Hasdata, SignalEndsTheWaitWithZero) {
    Pipe p;
    struct sigaction sa = {}, old = {};
    sa.sa_handler = on_timer;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART
    ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
    struct itimerval it = {};
    it.it_value.tv_usec = 100 * 1000;
    ASSERT_EQ(setitimer(ITIMER_REAL, &it, nullptr), 0);
    // The pipe stays empty and its writer open, so with -1 nothing but the timer signal, due after
    // 100 ms, can end this wait.
    EXPECT_EQ(hasdata(p.in, -1), 0);
    sigaction(SIGALRM, &old, nullptr);
}

// ------------------------------------------------------------- lockfile

// A forked process that holds a lock until told to let go.
struct Holder {
    // fcntl locks belong to a process, and one process never conflicts with itself, so a rival
    // lock needs a fork. A pid of -1 means no lock is held, which is why tests check pid > 0
    // first.
    pid_t pid = -1;
    int go[2] = {-1, -1};

    // release_after_ms < 0: hold until release() or destruction.
    Holder(const char* path, short type, off_t start, off_t len, int release_after_ms = -1) {
        int ready[2];
        if (pipe(ready) != 0 || pipe(go) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            // If the child kept its copy of go[1], its read below would never see end of file when
            // the parent closes the other copy.
            close(go[1]);
            int fd = open(path, O_RDWR);
            struct flock fl = {};
            fl.l_type = type;
            fl.l_whence = SEEK_SET;
            fl.l_start = start;
            fl.l_len = len;
            // On failure the child exits without sending the ready byte, which the parent sees as
            // end of file and turns into pid -1.
            if (fd < 0 || fcntl(fd, F_SETLK, &fl) != 0) _exit(1);
            (void)!write(ready[1], "k", 1);
            if (release_after_ms >= 0) {
                usleep(static_cast<useconds_t>(release_after_ms) * 1000);
                // Process exit drops the lock; no explicit unlock is needed.
                _exit(0);
            }
            char c;
            (void)!read(go[0], &c, 1);  // until the parent writes or goes away
            _exit(0);
        }
        // Must be closed before the read below, or a child that failed would leave the parent
        // waiting on its own writing end.
        close(ready[1]);
        close(go[0]);
        char c;
        if (read(ready[0], &c, 1) != 1) pid = -1;
        close(ready[0]);
    }
    // Closing go[1] wakes the child, and waiting for its exit guarantees the lock is gone on
    // return. Resetting pid makes a second call, such as the one from the destructor, do nothing.
    void release() {
        if (pid > 0) {
            close(go[1]);
            go[1] = -1;
            int st;
            while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
            }
            pid = -1;
        }
    }
    ~Holder() { release(); }
};

int open_lockfile() {
    int fd = open("lock", O_RDWR | O_CREAT, 0644);
    if (fd >= 0) (void)!write(fd, "0123456789abcdefghij", 20);
    return fd;
}

TEST_F(LockTest, UnknownModeGivesMinusOne) {
    int fd = open_lockfile();
    ASSERT_GE(fd, 0);
    for (const char* mode : {"", "x", "rw", "W", "ru"}) EXPECT_EQ(lockfile(fd, mode, 0, 0, 0), -1) << mode;
    EXPECT_EQ(lockfile(fd, nullptr, 0, 0, 0), -1);
    close(fd);
}

TEST_F(LockTest, FreeRangeAndBadDescriptor) {
    int fd = open_lockfile();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(lockfile(fd, "w", 0, 0, 0), 0);
    EXPECT_EQ(lockfile(fd, "u", 0, 0, 0), 0);
    EXPECT_EQ(lockfile(fd, "r", 5, 5, 2), 0);
    EXPECT_EQ(lockfile(fd, "u", 5, 5, 0), 0);
    close(fd);
    // The descriptor number is no longer open, so both locking and unlocking must fail.
    EXPECT_EQ(lockfile(fd, "w", 0, 0, 0), -1);  // the state cannot be queried
    EXPECT_EQ(lockfile(fd, "u", 0, 0, 0), -1);
}

TEST_F(LockTest, ConflictReturnsHolderAtOnce) {
    int fd = open_lockfile();
    ASSERT_GE(fd, 0);
    struct Case {
        short held;
        off_t hstart, hlen;
        const char* mode;
        off_t start, len;
        bool conflict;
    } cases[] = {
        {F_WRLCK, 0, 0, "r", 0, 0, true},
        {F_WRLCK, 0, 0, "w", 3, 2, true},
        {F_RDLCK, 0, 0, "r", 0, 0, false},  // shared
        {F_RDLCK, 0, 0, "w", 0, 0, true},
        {F_WRLCK, 0, 10, "w", 10, 10, false},  // disjoint ranges
        {F_WRLCK, 10, 0, "w", 0, 11, true},    // to the end of the file
    };
    // A length of 0 reaches to the end of the file. In the last row the holder has byte 10 onwards
    // and the request covers bytes 0 to 10, so they meet in byte 10 alone; in the row before,
    // bytes 0 to 9 and 10 to 19 do not touch.
    for (const Case& c : cases) {
        Holder h("lock", c.held, c.hstart, c.hlen);
        ASSERT_GT(h.pid, 0);
        int r = lockfile(fd, c.mode, c.start, c.len, 0);
        if (c.conflict)
            EXPECT_EQ(r, h.pid) << c.mode << " " << c.start << "+" << c.len;
        else
            EXPECT_EQ(r, 0) << c.mode << " " << c.start << "+" << c.len;
        // Drops whatever a successful row took. Otherwise the write lock on bytes 10 to 19 would
        // make the next Holder fail to get its own lock.
        lockfile(fd, "u", 0, 0, 0);
    }
    close(fd);
}

TEST_F(LockTest, TimedWaitGivesUpWithHolder) {
    int fd = open_lockfile();
    ASSERT_GE(fd, 0);
    struct sigaction mine = {};
    // Starts from an ignored SIGALRM, which could not interrupt a blocked wait, so lockfile has to
    // install a handler of its own for the limit to work.
    mine.sa_handler = SIG_IGN;
    sigemptyset(&mine.sa_mask);
    ASSERT_EQ(sigaction(SIGALRM, &mine, nullptr), 0);

    Holder h("lock", F_WRLCK, 0, 0);
    ASSERT_GT(h.pid, 0);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(lockfile(fd, "w", 0, 0, 1), h.pid);
    auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::milliseconds(2500));
    EXPECT_EQ(alarm(0), 0u);  // no alarm left pending

    // The alarm came: the one-shot handler left the default disposition.
    struct sigaction now = {};
    ASSERT_EQ(sigaction(SIGALRM, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    signal(SIGALRM, SIG_DFL);
    close(fd);
}

TEST_F(LockTest, WaitsUntilHolderLetsGo) {
    int fd = open_lockfile();
    ASSERT_GE(fd, 0);
    // Covers a finite limit and an unlimited wait. The holder exits after 150 ms, so finishing
    // within 2 seconds shows the lock was taken on release and not at the 3 second limit.
    for (int seconds : {3, -1}) {
        Holder h("lock", F_WRLCK, 0, 0, 150);
        ASSERT_GT(h.pid, 0);
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(lockfile(fd, "w", 0, 0, seconds), 0) << seconds;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2000));
        // Without this unlock the Holder of the next round could not take its lock.
        EXPECT_EQ(lockfile(fd, "u", 0, 0, 0), 0);
    }
    // No alarm came: the do-nothing handler stays installed.
    struct sigaction now = {};
    ASSERT_EQ(sigaction(SIGALRM, nullptr, &now), 0);
    EXPECT_NE(now.sa_handler, SIG_DFL);
    EXPECT_NE(now.sa_handler, SIG_IGN);
    // Keeps the handler left by lockfile from reaching later tests.
    signal(SIGALRM, SIG_DFL);
    close(fd);
}

// The lock is refused, and the holder lets go before the query: lockfile
// must then really take the lock, never report success without it.
Holder* in_between = nullptr;
int release_before_query(int fd, int cmd, struct flock* fl) {
    // The first, refused attempt passes straight through to fcntl. Only the query that follows
    // triggers the release, and clearing in_between makes that happen once.
    if (cmd == F_GETLK && in_between) {
        in_between->release();
        in_between = nullptr;
    }
    return fcntl(fd, cmd, fl);
}

// Refusals with nobody holding the lock, every time.
int refuse_without_holder(int, int cmd, struct flock* fl) {
    if (cmd == F_GETLK) {
        // F_UNLCK is how fcntl reports that nothing blocks the requested lock.
        fl->l_type = F_UNLCK;
        return 0;
    }
    errno = EAGAIN;
    return -1;
}

TEST_F(LockTest, ReleasedBetweenRefusalAndQuery) {
    int fd = open_lockfile();
    ASSERT_GE(fd, 0);
    {
        Holder h("lock", F_WRLCK, 0, 0);
        ASSERT_GT(h.pid, 0);
        in_between = &h;
        set_lock_fcntl(release_before_query);
        EXPECT_EQ(lockfile(fd, "w", 0, 0, 0), 0);
        set_lock_fcntl(nullptr);
        EXPECT_EQ(in_between, nullptr);  // the holder was queried after the refusal
    }
    // We hold it now: another process is refused and told our pid.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fd2 = open("lock", O_RDWR);
        // Record locks are not inherited across fork, so this child is a genuine rival, and the
        // holder it should be told about is its parent.
        _exit(lockfile(fd2, "w", 0, 0, 0) == getppid() ? 0 : 1);
    }
    int st;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);

    set_lock_fcntl(refuse_without_holder);
    // Refusals that never name a holder must end in -1, neither claiming the lock nor retrying for
    // ever.
    EXPECT_EQ(lockfile(fd, "w", 0, 0, 0), -1);
    set_lock_fcntl(nullptr);
    close(fd);
}

}  // namespace
