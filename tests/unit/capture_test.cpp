#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "child.h"
#include "velkor.h"

using namespace velkor;

namespace {

TEST(Veccmd, SeparateStreamsAppendToTheVectors) {
    vec out{"before"}, err;
    EXPECT_EQ(veccmd("echo out1; echo err1 >&2; echo; printf 'no newline'", &out, &err), 0);
    EXPECT_EQ(out, (vec{"before", "out1", "", "no newline"}));
    EXPECT_EQ(err, (vec{"err1"}));
}

TEST(Veccmd, OneVectorForBothKeepsTheOrder) {
    vec both;
    EXPECT_EQ(veccmd("echo a; echo b >&2; echo c; echo d >&2; exit 2", &both, &both), 2);
    EXPECT_EQ(both, (vec{"a", "b", "c", "d"}));
}

TEST(Veccmd, OneStreamOrNeither) {
    vec err;
    EXPECT_EQ(veccmd("echo e >&2; exit 4", nullptr, &err), 4);
    EXPECT_EQ(err, (vec{"e"}));
    vec out;
    EXPECT_EQ(veccmd("echo o; exit 5", &out, nullptr), 5);
    EXPECT_EQ(out, (vec{"o"}));
    EXPECT_EQ(veccmd("exit 6", nullptr, nullptr), 6);
}

TEST(Veccmd, Statuses) {
    struct Case {
        std::string command;
        int status;
    };
    const Case cases[] = {
        {"true", 0},
        {"exit 3", 3},
        {"exit 255", 255},
        {"kill -TERM $$", 10},
        {"kill -KILL $$", 10},
        {"no-such-command-here 2>/dev/null", 127},
        // A command text beyond the system's limit for one argument: the
        // shell cannot be started.
        {"true " + std::string(300000, ' '), 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.substr(0, 40));
        vec out{"keep"}, err;
        EXPECT_EQ(veccmd(c.command.c_str(), &out, &err), c.status);
        EXPECT_EQ(out, (vec{"keep"}));
    }
}

TEST(Veccmd, BothStreamsBeyondAPipeBuffer) {
    // Each stream gets far more than a pipe holds while the other is still
    // open, in both orders; reading one pipe to its end first would stall
    // (the alarm ends the test then instead of letting it hang).
    alarm(60);
    for (const char* command : {"yes e | head -n 100000 >&2; yes o | head -n 100000",
                                "yes o | head -n 100000; yes e | head -n 100000 >&2"}) {
        SCOPED_TRACE(command);
        vec out, err;
        ASSERT_EQ(veccmd(command, &out, &err), 0);
        ASSERT_EQ(out.size(), 100000u);
        ASSERT_EQ(err.size(), 100000u);
        EXPECT_EQ(out.front(), "o");
        EXPECT_EQ(out.back(), "o");
        EXPECT_EQ(err.back(), "e");
    }
    vec both;
    ASSERT_EQ(veccmd("yes e | head -n 50000 >&2; yes o | head -n 50000", &both, &both), 0);
    ASSERT_EQ(both.size(), 100000u);
    EXPECT_EQ(both[49999], "e");
    EXPECT_EQ(both[50000], "o");
    alarm(0);
}

TEST(Veccmd, WaitsOnlyForItsOwnChild) {
    pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) _exit(7);
    vec out;
    // The other child ends long before the command does.
    EXPECT_EQ(veccmd("sleep 0.2; echo done", &out, nullptr), 0);
    EXPECT_EQ(out, (vec{"done"}));
    int status = 0;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(Veccmd, LeavesNoDescriptorsBehind) {
    const int probe = dup(0);
    ASSERT_GE(probe, 0);
    close(probe);
    vec out, err;
    ASSERT_EQ(veccmd("echo a; echo b >&2", &out, &err), 0);
    // The lowest free descriptor is the same as before.
    const int again = dup(0);
    EXPECT_EQ(again, probe);
    close(again);
}

TEST(VeccmdDeathTest, NoPipeLeavesTheVectorsUnchanged) {
    in_child([] {
        rlimit lim{};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
        lim.rlim_cur = 32;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lim), 0);
        while (dup(0) >= 0) {
        }
        // Room for one pipe only: the second one fails.
        close(31);
        close(30);
        vec out{"keep"}, err{"this"};
        EXPECT_EQ(veccmd("echo x; echo y >&2", &out, &err), -1);
        EXPECT_EQ(out, (vec{"keep"}));
        EXPECT_EQ(err, (vec{"this"}));
        close(29);
        close(28);
        close(27);
        close(26);
        // With room again the same call works.
        EXPECT_EQ(veccmd("echo x; echo y >&2", &out, &err), 0);
        EXPECT_EQ(out, (vec{"keep", "x"}));
    });
}

TEST(VeccmdDeathTest, LostChildIsMinusOne) {
    in_child([] {
        // With SIGCHLD ignored the child is reaped by the system and its
        // status is lost; what it wrote is still collected.
        std::signal(SIGCHLD, SIG_IGN);
        vec out;
        EXPECT_EQ(veccmd("echo gone", &out, nullptr), -1);
        EXPECT_EQ(out, (vec{"gone"}));
    });
}

}  // namespace
