/*
 * Starts real shells and programs through the spawn functions and compares their output and wait
 * status with what each specification asks for. Most tests go through run, which puts a pipe on
 * the child's standard output, reads it to the end and then waits. A nonzero death_signal takes
 * the fork path and zero takes posix_spawn, so many cases run once with each. Tests that change
 * signal dispositions, masks or timers hand their body to in_child. Exec failures, descriptor maps
 * and the conversion of a wait status into the caller's own end are covered too.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "child.h"
#include "tmpdir.h"
#include "velkor.h"

using namespace velkor;

namespace {

// Starts the child with its standard output (and whatever the spawn_spec maps
// onto it) into a pipe; returns what it wrote and its raw status.
struct outcome {
    std::string output;
    // Stays -1 when the spawn or the wait fails. On Linux that value satisfies neither WIFEXITED
    // nor WIFSIGNALED, so it cannot pass for a real end.
    int status = -1;
};

// Takes the specification by value: the pipe entry added here stays out of the caller's copy,
// which can be changed and run again.
outcome run(spawn_spec spec, bool output_first = true) {
    int p[2];
    EXPECT_EQ(pipe2(p, O_CLOEXEC), 0);
    // Goes in front because the entries take effect in order: a later {2, 1} or {3, 1} then copies
    // the pipe and not the test's own standard output.
    if (output_first) spec.fds.insert(spec.fds.begin(), {1, p[1]});
    const spawned child = spawn(spec);
    // With the parent's write end still open, the read loop below would never see the end of the
    // file.
    close(p[1]);
    outcome r;
    EXPECT_TRUE(child) << "error " << child.error;
    char buf[256];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0) r.output.append(buf, static_cast<std::size_t>(n));
    close(p[0]);
    // The wait comes after the pipe is drained, since a child blocked on a full pipe would not
    // exit.
    if (child) r.status = wait_child(child.pid).value_or(-1);
    return r;
}

// Works on a copy and returns it, so that a row of a case table can be written as one expression.
spawn_spec with_env(spawn_spec s, vec env) {
    s.env = std::move(env);
    return s;
}

// The death signal serves here to choose the fork path; the children end by themselves long before
// it could matter.
spawn_spec with_death(spawn_spec s) {
    s.death_signal = SIGKILL;
    return s;
}

TEST(Spawn, ArgumentVectorsShellLinesAndEnvironment) {
    velkor::setenv("VK_SPAWN_KEPT", "kept");
    velkor::setenv("VK_SPAWN_SET", "old");
    struct Case {
        const char* what;
        spawn_spec spec;
        std::string output;
        int exit_status;
    };
    // In the first row $HOME stays literal because no shell reads it. In the last row
    // ${NAME-unset} prints "unset" just when the variable is missing, which tells a removed entry
    // from an empty one.
    const Case cases[] = {
        {"argument vector, words kept whole", spawn_spec::command("printf", {"printf", "%s|%s", "a b", "$HOME"}),
         "a b|$HOME", 0},
        {"shell line with sh as argument zero", spawn_spec::shell("echo \"$0\"; exit 3"), "sh\n", 3},
        {"a named shell", spawn_spec::shell("echo named", "/bin/sh"), "named\n", 0},
        {"the library's environment", spawn_spec::shell("echo $VK_SPAWN_KEPT $VK_SPAWN_SET"), "kept old\n", 0},
        {"entries added and replaced",
         with_env(spawn_spec::shell("echo $VK_SPAWN_KEPT $VK_SPAWN_SET $VK_SPAWN_NEW"),
                  {"VK_SPAWN_SET=new", "VK_SPAWN_NEW=added"}),
         "kept new added\n", 0},
        {"the same through fork", with_death(spawn_spec::shell("echo $VK_SPAWN_SET; exit 4")), "old\n", 4},
        {"an entry without a value left out",
         with_env(spawn_spec::shell("echo ${VK_SPAWN_KEPT-unset} ${VK_SPAWN_SET-unset}"), {"VK_SPAWN_KEPT"}),
         "unset old\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const outcome r = run(c.spec);
        EXPECT_EQ(r.output, c.output);
        // WEXITSTATUS means something only for a child that exited, so a killed one has to stop
        // the test here.
        ASSERT_TRUE(WIFEXITED(r.status));
        EXPECT_EQ(WEXITSTATUS(r.status), c.exit_status);
    }
    // Only the child saw the added entries.
    EXPECT_STREQ(std::getenv("VK_SPAWN_SET"), "old");
    EXPECT_EQ(std::getenv("VK_SPAWN_NEW"), nullptr);
    velkor::unsetenv("VK_SPAWN_KEPT");
    velkor::unsetenv("VK_SPAWN_SET");
}

TEST(Spawn, DescriptorMap) {
    for (bool by_fork : {false, true}) {
        SCOPED_TRACE(by_fork ? "fork" : "posix_spawn");
        // A source that is not close-on-exec is still moved, not copied:
        // the child has it only on its target.
        int loose[2];
        ASSERT_EQ(pipe(loose), 0);
        // The shell looks for the original number of the write end in its own descriptor table.
        // The closing exit 0 hides the status of the bracket test, which fails when all is well.
        const std::string line = "echo out; echo err >&2; echo three >&3; [ -e /proc/self/fd/" +
                                 std::to_string(loose[1]) + " ] && echo leaked; exit 0";
        spawn_spec s = spawn_spec::shell(line.c_str());
        s.death_signal = by_fork ? SIGKILL : 0;
        // Pairs are target first, then source. With the entry run puts in front, the order is 1 to
        // the pipe, 2 to a copy of 1, 3 to the loose pipe, so "err" arrives behind "out".
        s.fds = {{2, 1}, {3, loose[1]}};
        const outcome r = run(s);
        // Without this close, the read below would block if the child had written nothing.
        close(loose[1]);
        std::string three(64, '\0');
        // One read is enough: run has waited for the child, so the six bytes of "three\n" are
        // already in the pipe. A read error of -1 is clamped to an empty string.
        three.resize(static_cast<std::size_t>(std::max<ssize_t>(0, read(loose[0], three.data(), three.size()))));
        close(loose[0]);
        EXPECT_EQ(r.output, "out\nerr\n");
        EXPECT_EQ(three, "three\n");
        EXPECT_EQ(r.status, 0);

        // close_others: a descriptor the caller was given open does not
        // reach the child; the targets do.
        const int given = fcntl(0, F_DUPFD, 40);
        // F_DUPFD gives the lowest free number from 40 up and leaves close-on-exec off, so a plain
        // spawn passes the descriptor on.
        ASSERT_GE(given, 40);
        const std::string probe = "[ -e /proc/self/fd/" + std::to_string(given) + " ] && echo open; echo end >&3";
        spawn_spec closing = spawn_spec::shell(probe.c_str());
        closing.death_signal = s.death_signal;
        // Descriptor 3 copies the pipe; "end" goes through it to show that a target outlives
        // close_others.
        closing.fds = {{3, 1}};
        EXPECT_EQ(run(closing).output, "open\nend\n");
        closing.close_others = true;
        EXPECT_EQ(run(closing).output, "end\n");
        close(given);

        // Each target gets only its own source.
        spawn_spec order = spawn_spec::shell("echo to-out; echo to-err >&2");
        int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        // Only descriptor 2 is redirected; a mix-up of sources would lose "to-out" or let "to-err"
        // into the pipe.
        order.fds = {{2, devnull}};
        order.death_signal = s.death_signal;
        EXPECT_EQ(run(order).output, "to-out\n");
        close(devnull);
    }
}

using SpawnFailure = TempDirTest;

TEST_F(SpawnFailure, AnExecThatFailsIsReportedNotRun) {
    std::ofstream("plain") << "echo not run\n";
    // The file exists but has no execute bit, which gives EACCES where the missing names give
    // ENOENT.
    chmod("plain", 0644);
    struct Case {
        std::string program;
        int error;
    };
    const Case cases[] = {
        {"/no/such/program", ENOENT},
        {"no-such-program-on-the-path", ENOENT},
        {dir_ + "/plain", EACCES},
        {"", ENOENT},
    };
    for (const Case& c : cases) {
        for (int death : {0, SIGKILL}) {
            SCOPED_TRACE(c.program + (death ? " by fork" : ""));
            spawn_spec s = spawn_spec::command(c.program, {"x"});
            // The empty program is tried with an empty argument vector as well.
            if (c.program.empty()) s.argv.clear();
            s.death_signal = death;
            const spawned child = spawn(s);
            EXPECT_FALSE(child);
            EXPECT_EQ(child.error, c.error);
        }
    }
    // No child is left behind to be waited for.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    // ECHILD says there are no children at all; a child still running would have made waitpid
    // return 0.
    EXPECT_EQ(errno, ECHILD);
}

// The blocks build on each other: SIGPIPE stays ignored once set so, while the mask is put back
// before the last block.
TEST(Spawn, SignalsTheChildGets) {
    in_child([] {
        // Killed by a signal: the raw status says so.
        const outcome killed = run(spawn_spec::shell("kill -TERM $$"));
        EXPECT_TRUE(WIFSIGNALED(killed.status) && WTERMSIG(killed.status) == SIGTERM);

        // SIGPIPE as the caller had it, also while the caller ignores it
        // for a feed of its own.
        const char* pipe_test = "kill -PIPE $$; echo alive";
        // The shell signals itself before the echo, so empty output means the signal killed it and
        // "alive" means it was ignored or blocked.
        EXPECT_EQ(run(spawn_spec::shell(pipe_test)).output, "");
        {
            pipe_ignored feeding;
            EXPECT_EQ(run(spawn_spec::shell(pipe_test)).output, "");
            EXPECT_EQ(run(with_death(spawn_spec::shell(pipe_test))).output, "");
        }
        // Now the ignoring is the caller's own, set before the guard, and the child has to inherit
        // it.
        signal(SIGPIPE, SIG_IGN);
        {
            pipe_ignored feeding;
            EXPECT_EQ(run(spawn_spec::shell(pipe_test)).output, "alive\n");
        }

        // Dispositions the spawn_spec names: ignored stays ignored, a handler
        // becomes the default; on both paths.
        struct sigaction ign {}, handled {};
        ign.sa_handler = SIG_IGN;
        handled.sa_handler = [](int) {};
        for (int death : {0, SIGKILL}) {
            spawn_spec s = spawn_spec::shell("kill -INT $$; kill -QUIT $$; echo alive");
            s.death_signal = death;
            s.signals = {{SIGINT, ign}, {SIGQUIT, ign}};
            EXPECT_EQ(run(s).output, "alive\n") << death;
            // SIGINT, back at its default, kills the shell before it reaches the SIGQUIT line.
            s.signals = {{SIGINT, handled}, {SIGQUIT, ign}};
            const outcome r = run(s);
            EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGINT) << death;
        }

        // The caller's signal mask, or none with clear_mask.
        sigset_t usr1, old;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        // A blocked signal stays blocked across exec: the shell's SIGUSR1 remains pending and
        // "alive" is printed. With clear_mask it kills the shell first.
        sigprocmask(SIG_BLOCK, &usr1, &old);
        for (int death : {0, SIGKILL}) {
            spawn_spec s = spawn_spec::shell("kill -USR1 $$; echo alive");
            s.death_signal = death;
            EXPECT_EQ(run(s).output, "alive\n") << death;
            s.clear_mask = true;
            EXPECT_EQ(run(s).output, "") << death;
        }
        // Has to come before the function child, where a blocked SIGUSR1 would stay pending and
        // raise would simply return.
        sigprocmask(SIG_SETMASK, &old, nullptr);

        // A function child never runs the caller's handlers.
        signal(SIGUSR1, [](int) { _exit(9); });
        const spawned f = spawn_function({}, [] {
            raise(SIGUSR1);
            return 0;
        });
        ASSERT_TRUE(f);
        const int st = wait_child(f.pid).value_or(-1);
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGUSR1);
    });
}

// The process in between starts a sleeper and exits; the sleeper must go with it when a death
// signal is set and live on when none is.
TEST(Spawn, ParentDeathSignal) {
    for (int death : {SIGKILL, 0}) {
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const pid_t caller = fork();
        ASSERT_GE(caller, 0);
        if (caller == 0) {
            // Five seconds outlast the polling below, which takes about one, so a sleeper without
            // a death signal is still there at the end.
            spawn_spec s = spawn_spec::command("sleep", {"sleep", "5"});
            s.death_signal = death;
            const spawned child = spawn(s);
            (void)!write(report[1], &child.pid, sizeof child.pid);
            _exit(0);
        }
        close(report[1]);
        pid_t sleeper = -1;
        ASSERT_EQ(read(report[0], &sleeper, sizeof sleeper), static_cast<ssize_t>(sizeof sleeper));
        close(report[0]);
        // The death signal is due when the caller ends, so that end is awaited before the polling
        // starts.
        ASSERT_EQ(wait_child(caller).value_or(-1), 0);
        // Guards the kill below: a pid of 0 or -1 would address a whole process group or every
        // process it may signal.
        ASSERT_GT(sleeper, 0);
        bool gone = false;
        for (int i = 0; i < 100 && !(gone = process_gone(sleeper)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(gone, death != 0);
        if (!gone) kill(sleeper, SIGKILL);
    }
}

TEST(Spawn, WaitTakesOnlyItsOwnChildAndOutlastsSignals) {
    in_child([] {
        // Ends at once, so it is probably finished first; a wait for just any child could return
        // its 5 in place of the 6.
        const spawned other = spawn(spawn_spec::shell("exit 5"));
        ASSERT_TRUE(other);
        // An alarm without SA_RESTART interrupts the wait, which goes on.
        struct sigaction sa {};
        sa.sa_handler = [](int) {};
        sigaction(SIGALRM, &sa, nullptr);
        itimerval t{};
        // 50 ms falls well inside the 0.3 s sleep, and the zero interval makes the alarm fire
        // once.
        t.it_value.tv_usec = 50000;
        setitimer(ITIMER_REAL, &t, nullptr);
        const spawned mine = spawn(spawn_spec::shell("sleep 0.3; exit 6"));
        ASSERT_TRUE(mine);
        const std::optional<int> st = wait_child(mine.pid);
        ASSERT_TRUE(st);
        EXPECT_EQ(WEXITSTATUS(*st), 6);
        const std::optional<int> other_st = wait_child(other.pid);
        ASSERT_TRUE(other_st);
        EXPECT_EQ(WEXITSTATUS(*other_st), 5);
        // A child already taken cannot be waited for again.
        EXPECT_FALSE(wait_child(mine.pid));
    });
}

// Exits with 7 only if the shell that replaced it read the line from descriptor 0; a failed setup
// or exec ends in 1.
[[noreturn]] void exec_reading_a_pipe() {
    int p[2];
    if (pipe(p) != 0 || write(p[1], "from the pipe\n", 14) != 14) _exit(1);
    close(p[1]);
    spawn_spec s = spawn_spec::shell("read line; [ \"$line\" = 'from the pipe' ] && exit 7");
    s.fds = {{0, p[0]}};
    spawn_exec(s);
    _exit(1);
}

TEST(SpawnExec, ReplacesTheProgramOrSaysWhy) {
    EXPECT_EXIT(exec_reading_a_pipe(), testing::ExitedWithCode(7), "");
    // Called in the test process itself, which survives because the exec fails and the error
    // number is returned.
    EXPECT_EQ(spawn_exec(spawn_spec::command("/no/such/program", {"x"})), ENOENT);
}

TEST(StatusAsOwn, ExitStatusOrTheSameSignal) {
    // An exit status sits in the second byte of a wait status: 3 << 8 is 768, which comes back as
    // 3.
    EXPECT_EQ(status_as_own(3 << 8), 3);
    EXPECT_EXIT(
        {
            // The caller's own handler does not keep it alive.
            signal(SIGTERM, [](int) { _exit(0); });
            const spawned c = spawn(spawn_spec::shell("kill -TERM $$"));
            const int st = wait_child(c.pid).value_or(0);
            status_as_own(st);
            _exit(0);
        },
        testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
