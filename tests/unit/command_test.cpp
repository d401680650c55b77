#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tmpdir.h"
#include "velkor.h"

using namespace velkor;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

class CommandTest : public TempDirTest {};

struct RunCase {
    const char* text;
    int status;
};

TEST_F(CommandTest, RunCommandStatuses) {
    const RunCase cases[] = {
        {"true", 0},
        {"  true", 0},
        {"false", 255},
        {" \tfalse", 255},
        {"false ", 1},  // not the word alone: the shell's false
        {"true ", 0},
        {"", 0},
        {"exit 7", 7},
        {"exit 255", 255},
        {"kill -9 $$", -1},
        {"/nonexistent/program 2>/dev/null", 127},
        {"[ a = a ]", 0},
        {"[ a = b ]", 1},
        {"[ a = a ] && exit 3", 3},  // more after the "]": the shell's
        {"[ a ] ] 2>/dev/null", 2},  // the first bare "]" is not the last
        {"[a = a ] 2>/dev/null", 127},
    };
    for (const auto& c : cases) EXPECT_EQ(run_command(c.text, true), c.status) << c.text;
}

TEST_F(CommandTest, BracketTestRunsInTheProcess) {
    // Through the shell this would create a file "9" and succeed.
    CaptureStderr();
    EXPECT_EQ(run_command("[ 10 > 9 ]", false), 1);
    EXPECT_EQ(GetCapturedStderr(), "test: syntax error\n");
    EXPECT_FALSE(exists("9"));
    // Only a bare "]" closes: "]x" is an ordinary word.
    CaptureStderr();
    EXPECT_EQ(run_command("[ a ]x ]", true), 1);
    EXPECT_EQ(GetCapturedStderr(), "test: syntax error\n");
    // A quoted "]" closes nothing: without a bare "]" at the end the text
    // goes to the shell, whose test sees x and "]".
    EXPECT_EQ(run_command("[ x \"]\" > out", true), 0);
    EXPECT_TRUE(exists("out"));
}

TEST_F(CommandTest, QuietSendsOnlyStandardOutputAway) {
    CaptureStdout();
    CaptureStderr();
    EXPECT_EQ(run_command("echo out; echo err >&2", true), 0);
    EXPECT_EQ(run_command_quiet("echo out2"), 0);
    EXPECT_EQ(GetCapturedStderr(), "err\n");
    EXPECT_EQ(GetCapturedStdout(), "");
    CaptureStdout();
    EXPECT_EQ(run_command("echo out", false), 0);
    EXPECT_EQ(GetCapturedStdout(), "out\n");
}

TEST_F(CommandTest, RunsTheEnvironmentsShellWithThePrivateEnvironment) {
    ASSERT_EQ(velkor::setenv("VK_CMD_VALUE", "seen"), 0);
    EXPECT_EQ(run_command("test \"$VK_CMD_VALUE\" = seen && test \"$0\" = sh", true), 0);
    velkor::unsetenv("VK_CMD_VALUE");
}

TEST_F(CommandTest, WaitsForItsOwnChildOnly) {
    pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) _exit(5);
    // The other child ends while the command runs; its status stays for us.
    EXPECT_EQ(run_command("sleep 0.2; exit 2", true), 2);
    int status = 0;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 5);
}

TEST(CommandDeathTest, LostChildGivesMinusOne) {
    // With SIGCHLD ignored the child is reaped by the system.
    EXPECT_EXIT(
        {
            signal(SIGCHLD, SIG_IGN);
            std::_Exit(run_command("exit 0", true) == -1 && test_command("true") == 1 &&
                               test_command("exit 0") == 0 && test_command("!exit 0") == 1
                           ? 0
                           : 1);
        },
        testing::ExitedWithCode(0), "");
}

struct CondCase {
    const char* text;
    int holds;
};

TEST_F(CommandTest, TestCommandTruth) {
    const CondCase cases[] = {
        {"true", 1},
        {"false", 0},
        {"!false", 1},
        {"!true", 0},
        {"! true", 0},
        {"!  false", 1},
        {"[ 1 = 1 ]", 1},
        {"! [ 1 = 2 ]", 1},
        {"! [ -f missing ]", 1},
        {"exit 3", 0},
        {"!exit 3", 1},
        {"kill -9 $$", 0},
        {"!kill -9 $$", 1},
        {" !true 2>/dev/null", 0},  // "!" only counts as the first character
    };
    CaptureStdout();
    for (const auto& c : cases) EXPECT_EQ(test_command(c.text), c.holds) << c.text;
    // Conditions always run quiet.
    EXPECT_EQ(test_command("echo visible"), 1);
    EXPECT_EQ(test_command("!echo visible"), 0);
    EXPECT_EQ(GetCapturedStdout(), "");
}

}  // namespace
