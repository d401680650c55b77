/*
 * Checks the wording, program name prefix and exit status of error reports for combinations of
 * flags, format and prior setup. The patterns are mostly anchored at both ends, so extra output
 * fails the test as well as missing output.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "velkor.h"

using namespace velkor;

namespace {

// Each report runs in a forked child (a death test), so module state from
// one case never leaks into another.
TEST(ErrorDeathTest, MessageBeforeInitHasNoPrefix) {
    // ERR_MSG returns to the caller, so the child must exit by itself; EXPECT_EXIT fails if its
    // statement runs to the end.
    EXPECT_EXIT(
        {
            error(ERR_MSG, "plain %d", 7);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "^plain 7\n$");
}

TEST(ErrorDeathTest, MessageAfterInitHasPrefix) {
    EXPECT_EXIT(
        {
            error_init("usage: %s [-x]", "/usr/bin/tool");
            error(ERR_MSG, "hello");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "^tool: hello\n$");
}

TEST(ErrorDeathTest, UsageWithoutFormatIsIllegalUsage) {
    EXPECT_EXIT(error(ERR_USAGE, nullptr), testing::ExitedWithCode(1), "^Illegal usage\n$");
}

TEST(ErrorDeathTest, UsageLineNamesProgram) {
    // The usage format is given to error_init and printed only later, with %s replaced by the last
    // part of the path: bin/tqthing becomes tqthing.
    EXPECT_EXIT(
        {
            error_init("Usage: %s [-h] table", "bin/tqthing");
            error(ERR_USAGE, nullptr);
        },
        testing::ExitedWithCode(1), "^Usage: tqthing \\[-h\\] table\n$");
}

TEST(ErrorDeathTest, FatalSystemErrorWithNullFormat) {
    // errno is set after error_init so that nothing in the setup can change it before the report
    // reads it.
    EXPECT_EXIT(
        {
            error_init("u", "/x/tool");
            errno = ENOENT;
            error(ERR_SYS | ERR_EXIT, nullptr);
        },
        testing::ExitedWithCode(1), "^tool: No such file or directory\n$");
}

TEST(ErrorDeathTest, SystemErrorWithFormat) {
    EXPECT_EXIT(
        {
            error_init("u", "tool");
            errno = EACCES;
            error(ERR_SYS, "Can't open %s", "f");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "^tool: Can't open f - Permission denied\n$");
}

TEST(ErrorDeathTest, SystemErrorWithoutNameOrFormat) {
    EXPECT_EXIT(
        {
            errno = ENOENT;
            error(ERR_SYS, nullptr);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "^No such file or directory\n$");
}

TEST(ErrorDeathTest, BadCodeAborts) {
    EXPECT_EXIT(
        {
            error_init("u", "tool");
            error(8, "ignored");
        },
        testing::ExitedWithCode(1), "^tool: bad error code - aborting \\.\\.\\.\n$");
}

TEST(ErrorDeathTest, StatusAppliesToEveryFatalReport) {
    EXPECT_EXIT(
        {
            error_init("u", "tool");
            EXPECT_EQ(error_status(255), 255);
            error(ERR_EXIT, "fatal");
        },
        testing::ExitedWithCode(255), "^tool: fatal\n$");
    // This child is forked from the test process, where the status was never changed, so the 255
    // above does not carry over.
    EXPECT_EXIT(
        {
            error_status(3);
            error(ERR_USAGE, nullptr);
        },
        testing::ExitedWithCode(3), "Illegal usage");
}

// Writes to the same stream as the report, so the pattern can prove that the hook runs after the
// message and receives the exit status.
void marker(int status) { std::fprintf(stderr, "(exit %d)\n", status); }

TEST(ErrorDeathTest, DieHookRunsBeforeExit) {
    EXPECT_EXIT(
        {
            error_init("u", "tool");
            set_die_hook(marker);
            error(ERR_EXIT, "gone");
        },
        testing::ExitedWithCode(1), "^tool: gone\n\\(exit 1\\)\n$");
}

// This runs in the test process itself, as the report returns. Writing output can change errno, so
// a caller may depend on it being kept.
TEST(Error, NonFatalReportKeepsErrno) {
    errno = EPERM;
    testing::internal::CaptureStderr();
    error(ERR_MSG, "x");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(errno, EPERM);
}

}  // namespace
