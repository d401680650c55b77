/*
 * Tests the parts that run sort and the shell as child processes: splitting an option string into
 * words, feeding or passing on input, reading the output and collecting the status. With fed input
 * the order is start, write, close_feed, read the output to its end, then finish, which tells
 * whether sort succeeded. Tests that change standard input or PATH put them back, and one that
 * changes sort's environment runs in a child.
 */
#include "sortin.h"

#include "child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "env.h"

using namespace velkor;

namespace {

// ---------------------------------------------------------------- words

struct WordsCase {
    const char* text;
    vec words;
};

TEST(OptionWords, SplitsLikeTheShellWithoutExpansion) {
    // Quoted and plain parts that touch form one word, and a pair of empty quotes is a word of its
    // own. Inside double quotes a backslash is dropped before $, a quote or another backslash but
    // kept before other letters such as y. Backslash and newline vanish together, and a backslash
    // at the very end stays.
    const WordsCase cases[] = {
        {"", {}},
        {"  \t ", {}},
        {"-n +1 -2", {"-n", "+1", "-2"}},
        {"\t-r\t\t+0n  -1 ", {"-r", "+0n", "-1"}},
        {"-t'\t' +1", {"-t\t", "+1"}},
        {"'a b' c", {"a b", "c"}},
        {"\"a b\"c'd e'", {"a bcd e"}},
        {"a\\ b", {"a b"}},
        {"''", {""}},
        {"x '' \"\"", {"x", "", ""}},
        {"\"\\$x\\y\\\"\\\\\"", {"$x\\y\"\\"}},
        {"'a\\b'", {"a\\b"}},
        {"a\\\nb", {"ab"}},
        {"a\\", {"a\\"}},
        {"$HOME `ls` * ~ a;b", {"$HOME", "`ls`", "*", "~", "a;b"}},
        {"\"it's\" 'say \"x\"'", {"it's", "say \"x\""}},
        {"a\nb", {"a\nb"}},  // only blanks and tabs separate words
    };
    for (const WordsCase& c : cases) {
        std::optional<vec> got = option_words(c.text);
        // Ends the test on a refusal, because reading an empty optional below would be undefined.
        ASSERT_TRUE(got.has_value()) << c.text;
        EXPECT_EQ(*got, c.words) << c.text;
    }
}

TEST(OptionWords, AnOpenQuoteIsRefused) {
    // In the third text the backslash escapes the closing quote, so the word stays open. In the
    // fourth the double quote is plain text inside an open single quote.
    for (const char* text : {"'open", "-t\"", "a \"b\\\"", "x 'y\"z"})
        EXPECT_FALSE(option_words(text).has_value()) << text;
}

// ---------------------------------------------------------------- sort

// Runs body with standard input read from a file holding text.
template <class F>
void with_stdin(const std::string& text, F body) {
    char path[] = "/tmp/velkor-sortin-XXXXXX";
    const int fd = mkstemp(path);
    // A failed ASSERT returns from this helper only: body is then not run, and the calling test
    // goes on after it.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // The write left the offset at the end of the file, and a child reading standard input would
    // find nothing there.
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    const int saved = dup(STDIN_FILENO);
    ASSERT_GE(dup2(fd, STDIN_FILENO), 0);
    close(fd);
    // The name goes at once; the file itself lasts until its last descriptor is closed.
    unlink(path);
    body();
    dup2(saved, STDIN_FILENO);
    close(saved);
}

std::string drain(FILE* f) {
    std::string s;
    // An int keeps EOF apart from the byte 0xff.
    int c;
    while ((c = std::fgetc(f)) != EOF) s += static_cast<char>(c);
    return s;
}

TEST(Sortin, SortsStandardInputWithTheWordsOfTheOptions) {
    with_stdin("b 2\na 9\nc 1\nb 10\n", [] {
        auto sort = sortin("-t ' ' +1n -2");
        ASSERT_NE(sort, nullptr);
        // The second field is compared as a number; compared as text, 10 would come before 2.
        EXPECT_EQ(drain(sort->output()), "c 1\nb 2\na 9\nb 10\n");
        EXPECT_TRUE(sort->finish());
    });
}

TEST(Sortin, TraditionalKeysWorkUnderAStrictPosixVersion) {
    // GNU sort refuses "+N -M" when POSIXLY_CORRECT is set with a 2001
    // POSIX version; sessions set POSIXLY_CORRECT.
    in_child([] {
        velkor::setenv("POSIXLY_CORRECT", "1");
        velkor::setenv("_POSIX2_VERSION", "200112");
        with_stdin("b 2\na 9\nc 1\n", [] {
            auto sort = sortin("-t ' ' +1n -2");
            ASSERT_NE(sort, nullptr);
            EXPECT_EQ(drain(sort->output()), "c 1\nb 2\na 9\n");
            EXPECT_TRUE(sort->finish());
        });
        // Only sort saw the setting.
        EXPECT_STREQ(std::getenv("_POSIX2_VERSION"), "200112");
    });
}

// Starting succeeds because sort itself could be run. The bad option shows just in the exit
// status, so empty output alone does not mean empty input.
TEST(Sortin, AFailingSortIsReportedWhenItIsWaitedFor) {
    with_stdin("x\n", [] {
        auto sort = sortin("--no-such-option-at-all");
        ASSERT_NE(sort, nullptr);
        EXPECT_EQ(drain(sort->output()), "");
        EXPECT_FALSE(sort->finish());
    });
}

TEST(Sortin, AKilledSortIsAFailure) {
    // The feed is still open, so sort is waiting for input and cannot have ended by itself before
    // the kill.
    auto sort = sort_child::start({}, sort_child::input::feed, true);
    ASSERT_NE(sort, nullptr);
    ASSERT_EQ(kill(sort->pid(), SIGKILL), 0);
    EXPECT_EQ(drain(sort->output()), "");
    EXPECT_FALSE(sort->finish());
}

TEST(Sortin, SortThatCannotBeStartedGivesNoneWithErrno) {
    // A copy, because the pointer from getenv may not outlive the change of PATH.
    const std::string path = std::getenv("PATH");
    velkor::setenv("PATH", "/nonexistent-dir");
    errno = 0;
    // A sort that cannot be executed is known at the start, unlike one that runs and fails, which
    // finish reports.
    EXPECT_EQ(sortin("-r"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    velkor::setenv("PATH", path.c_str());

    errno = 0;
    // The open quote is refused with EINVAL, which differs from the ENOENT of a missing program.
    EXPECT_EQ(sortin("-t'"), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

TEST(Sortin, FeedingASortThatWentAwayFailsWithoutASignal) {
    auto sort = sort_child::start({"--no-such-option-at-all"}, sort_child::input::feed, false);
    ASSERT_NE(sort, nullptr);
    // Up to 1000 rows of 4096 bytes are far more than a pipe holds, so writing cannot finish
    // before sort has gone. The flush after each row brings the error out at once.
    const std::string row(4096, 'x');
    bool failed = false;
    for (int i = 0; i < 1000 && !failed; ++i)
        failed = std::fputs(row.c_str(), sort->feed()) < 0 || std::fflush(sort->feed()) != 0;
    EXPECT_TRUE(failed);
    EXPECT_EQ(errno, EPIPE);
    EXPECT_FALSE(sort->finish());
    // SIGPIPE is back to what it was.
    struct sigaction sa;
    sigaction(SIGPIPE, nullptr, &sa);
    EXPECT_EQ(sa.sa_handler, SIG_DFL);
}

TEST(Sortin, FeedAndReadBack) {
    auto sort = sort_child::start({"-r"}, sort_child::input::feed, true);
    ASSERT_NE(sort, nullptr);
    std::fputs("a\nc\nb\n", sort->feed());
    // sort writes nothing until its input ends, so reading the output before closing the feed
    // would wait for ever.
    EXPECT_TRUE(sort->close_feed());
    EXPECT_EQ(drain(sort->output()), "c\nb\na\n");
    EXPECT_TRUE(sort->finish());
}

TEST(Sortin, SortDiesWithTheCommand) {
    // The command's standard input stays open (this process holds its
    // write end), so sort would wait for more input for ever.
    int report[2], input[2];
    ASSERT_EQ(pipe(report), 0);
    ASSERT_EQ(pipe(input), 0);
    const pid_t cmd = fork();
    ASSERT_GE(cmd, 0);
    if (cmd == 0) {
        dup2(input[0], STDIN_FILENO);
        close(input[0]);
        close(input[1]);
        auto sort = sort_child::start({}, sort_child::input::inherit, true);
        // Sent as -1 if sort did not start, which the check for a positive number below catches.
        const pid_t p = sort ? sort->pid() : -1;
        (void)!write(report[1], &p, sizeof p);
        _exit(0);  // no destructor: the command just goes away
    }
    // With our write end closed, the read below sees the end of the pipe if the command dies
    // before writing, and does not hang.
    close(report[1]);
    pid_t sort_pid = -1;
    ASSERT_EQ(read(report[0], &sort_pid, sizeof sort_pid), static_cast<ssize_t>(sizeof sort_pid));
    close(report[0]);
    int status;
    ASSERT_EQ(waitpid(cmd, &status, 0), cmd);
    ASSERT_GT(sort_pid, 0);
    bool gone = false;
    // sort ends some time after the command, so it is polled for about two seconds: 200 tries, 10
    // ms apart.
    for (int i = 0; i < 200 && !(gone = process_gone(sort_pid)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(gone);
    // Closed after the check: an earlier close would end sort's input and let it exit for that
    // reason.
    close(input[0]);
    close(input[1]);
}

// ---------------------------------------------------------------- shell

TEST(ShellSystem, GivesTheShellsStatus) {
    // An exit status is passed through, death by a signal is 128 plus its number, and 127 is the
    // shell's own answer for an unknown command.
    EXPECT_EQ(shell_system("exit 0"), 0);
    EXPECT_EQ(shell_system("exit 3"), 3);
    EXPECT_EQ(shell_system("kill -9 $$"), 128 + 9);
    EXPECT_EQ(shell_system("kill -INT $$"), 128 + SIGINT);
    EXPECT_EQ(shell_system("no-such-command-here 2>/dev/null"), 127);
}

TEST(ShellSystem, SeesTheLibrarysEnvironment) {
    velkor::setenv("VELKOR_TRIGGER_TEST", "it is 'set'");
    EXPECT_EQ(shell_system("test \"$VELKOR_TRIGGER_TEST\" = \"it is 'set'\""), 0);
    velkor::unsetenv("VELKOR_TRIGGER_TEST");
}

TEST(ShellSystem, ATriggerRunWhileSortIsFedGetsTheDefaultSigpipe) {
    // The command ignores SIGPIPE while it feeds sort; the shell must not
    // inherit that, or a trigger's pipelines would not end as they should.
    auto sort = sort_child::start({}, sort_child::input::feed, false);
    ASSERT_NE(sort, nullptr);
    // If SIGPIPE were ignored in the shell, the kill would do nothing and the status would be 0 in
    // place of 141.
    EXPECT_EQ(shell_system("kill -PIPE $$"), 128 + SIGPIPE);
    EXPECT_TRUE(sort->finish());
}

TEST(ShellSystem, InterruptAndQuitAreIgnoredWhileWaiting) {
    // $PPID is the process waiting for the shell. With default handling either signal would end
    // it, and the 4 would not arrive.
    EXPECT_EQ(shell_system("kill -INT $PPID; kill -QUIT $PPID; exit 4"), 4);
    struct sigaction sa;
    sigaction(SIGINT, nullptr, &sa);
    EXPECT_EQ(sa.sa_handler, SIG_DFL);
}

}  // namespace
