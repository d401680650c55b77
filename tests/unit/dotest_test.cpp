/*
 * Feeds bracketed expressions to dotest and checks its return value together with what it prints
 * on standard error. The fixture creates files whose type, size or mode bits the file tests ask
 * about, and sets three variables for expansion. One table covers the grammar and the operators,
 * while separate tests look at commands run during reading, at input size, and at -t, which needs
 * a child process because it replaces standard output.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tmpdir.h"
#include "velkor.h"

using namespace velkor;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

class DotestTest : public TempDirTest {
  protected:
    // The base SetUp has to come first: the names below are relative, so they land in whatever
    // directory it leaves current.
    void SetUp() override {
        TempDirTest::SetUp();
        write("full", "data\n", 0644);
        write("empty", "", 0644);
        // Mode 04755 also has execute bits, so this file doubles as a true case for -x. The false
        // case is full, whose 0644 has none, which makes -x fail even for root.
        write("setuid", "", 04755);
        write("setgid", "", 02755);
        ASSERT_EQ(mkdir("dir", 0755), 0);
        ASSERT_EQ(mkdir("sticky", 01777), 0);
        // mkdir applies the umask, so 022 would turn 01777 into 01755; chmod sets the exact mode.
        ASSERT_EQ(chmod("sticky", 01777), 0);
        ASSERT_EQ(mkfifo("fifo", 0644), 0);
        ASSERT_EQ(symlink("full", "link"), 0);
        ASSERT_EQ(velkor::setenv("VK_OR", "-o"), 0);
        ASSERT_EQ(velkor::setenv("VK_EMPTY", ""), 0);
        ASSERT_EQ(velkor::setenv("VK_TWO", "a b"), 0);
    }
    // The variables belong to the process, not to the directory, so they would stay set for later
    // tests unless removed here.
    void TearDown() override {
        velkor::unsetenv("VK_OR");
        velkor::unsetenv("VK_EMPTY");
        velkor::unsetenv("VK_TWO");
        TempDirTest::TearDown();
    }
    static void write(const char* name, const char* text, mode_t mode) {
        FILE* f = std::fopen(name, "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
        // The mode comes last because fopen creates files under the umask and a write can clear
        // the setuid and setgid bits.
        ASSERT_EQ(chmod(name, mode), 0);
    }
};

// Both expected values are needed because 1 alone is ambiguous: [ a = b ] and [ a = ] both return
// 1, but only the second prints a message.
struct Case {
    const char* text;
    int result;          // 0 true, 1 false or malformed
    bool syntax_error;   // "test: syntax error" on standard error
};

constexpr bool OK = false;
constexpr bool ERR = true;

// -a binds tighter than -o: a = a -o a = b -a a = b is read as true -o (false -a false) and
// returns 0, while grouping from the left would give 1. Expanded variables are not split into
// words, so -n $VK_TWO has the single operand "a b"; splitting would leave b as an extra word.
TEST_F(DotestTest, Expressions) {
    const Case cases[] = {
        // strings
        {"[ a = a ]", 0, OK},
        {"[ a = b ]", 1, OK},
        {"[ a != b ]", 0, OK},
        {"[ \"a b\" = 'a b' ]", 0, OK},
        {"[ x ]", 0, OK},
        {"[ '' ]", 1, OK},
        {"[ -n x ]", 0, OK},
        {"[ -n '' ]", 1, OK},
        {"[ -z '' ]", 0, OK},
        {"[ -z x ]", 1, OK},
        {"[ -e ]", 0, OK},            // a lone word that looks like an option
        {"[ -n = -n ]", 0, OK},       // "=" after -X makes it a comparison
        {"[ -n != -z ]", 0, OK},
        {"[ -q = -q ]", 0, OK},       // a letter outside the table
        {"[ a = a ] ignored", 0, OK}, // nothing after "]" is looked at
        // numbers, read as strtol reads them
        {"[ 10 -gt 9 ]", 0, OK},
        {"[ 9 -gt 10 ]", 1, OK},
        {"[ abc -eq 0 ]", 0, OK},
        {"[ 12abc -eq 12 ]", 0, OK},
        {"[ -3 -lt 2 ]", 0, OK},
        {"[ 5 -ge 5 ]", 0, OK},
        {"[ 5 -le 4 ]", 1, OK},
        {"[ 1 -ne 1 ]", 1, OK},
        {"[ 010 -eq 10 ]", 0, OK},
        // operators and their binding: -o over -a over !
        {"[ ! a = a ]", 1, OK},
        {"[ ! ! ]", 1, OK},           // the second "!" is a word
        {"[ a = a -a b = c ]", 1, OK},
        {"[ a = b -o b = b ]", 0, OK},
        {"[ a = b -o b = c ]", 1, OK},
        {"[ a = a -o a = b -a a = b ]", 0, OK},
        {"[ a = b -a a = b -o a = a ]", 0, OK},
        {"[ ! a = b -a a = a ]", 0, OK},
        {"[ ( a = b -o b = b ) -a x ]", 0, OK},
        {"[ ( a = a -o b = b ) -a '' ]", 1, OK},
        {"[ x -a '' ]", 1, OK},
        {"[ x -o ]", 1, ERR},         // "-o" needs a right side
        // operators come from expansion too
        {"[ a = b $VK_OR x ]", 0, OK},
        {"[ a = b \"-o\" x ]", 0, OK},
        {"[ '(' a = a ')' ]", 0, OK},
        {"[ \"$VK_EMPTY\" ]", 1, OK},
        {"[ \"$VK_TWO\" = 'a b' ]", 0, OK},
        {"[ -n $VK_TWO ]", 0, OK},
        // files
        {"[ -f full ]", 0, OK},
        {"[ -f link ]", 0, OK},
        {"[ -f dir ]", 1, OK},
        {"[ -f missing ]", 1, OK},
        {"[ -d dir ]", 0, OK},
        {"[ -d full ]", 1, OK},
        {"[ -p fifo ]", 0, OK},
        {"[ -c /dev/null ]", 0, OK},
        {"[ -b /dev/null ]", 1, OK},
        {"[ -s full ]", 0, OK},
        {"[ -s empty ]", 1, OK},
        {"[ -s missing ]", 1, OK},
        {"[ -u setuid ]", 0, OK},
        {"[ -u full ]", 1, OK},
        {"[ -g setgid ]", 0, OK},
        {"[ -k sticky ]", 0, OK},
        {"[ -k dir ]", 1, OK},
        {"[ -r full ]", 0, OK},
        {"[ -w full ]", 0, OK},
        {"[ -x full ]", 1, OK},
        {"[ -x setuid ]", 0, OK},
        {"[ -r missing ]", 1, OK},
        {"[ -t 99 ]", 1, OK},
        {"[ ! -f missing ]", 0, OK},
        // malformed
        {"[ ]", 1, ERR},
        {"[ -n ]", 1, ERR},           // the operand swallows the "]"
        {"[ -f ]", 1, ERR},
        {"[ ! ]", 1, ERR},
        {"[ 10 > 9 ]", 1, ERR},
        {"[ -e full ]", 1, ERR},      // no such test: "full" is no operator
        {"[ a = ]", 1, ERR},
        {"[ a = a b ]", 1, ERR},
        {"[ ( a = a ]", 1, ERR},
        {"[ a = a ) ]", 1, ERR},
        {"[ a = a -a ]", 1, ERR},
        {"[ 'a ]", 1, ERR},
        {"[ a \\", 1, ERR},
        {"[ a = a", 1, ERR},
    };
    for (const auto& c : cases) {
        // Only one capture can be active at a time, so each row ends its own before the next row
        // starts.
        CaptureStderr();
        int result = dotest(c.text);
        std::string err = GetCapturedStderr();
        EXPECT_EQ(result, c.result) << c.text;
        EXPECT_EQ(err, c.syntax_error ? "test: syntax error\n" : "") << c.text;
    }
}

// The left operand already settles each result, yet the right one is still expanded, so its
// command runs.
TEST_F(DotestTest, BackquotedWordsRunWhenRead) {
    EXPECT_EQ(dotest("[ x -o `touch ran_or` ]"), 0);
    EXPECT_TRUE(exists("ran_or"));
    EXPECT_EQ(dotest("[ '' -a `touch ran_and` ]"), 1);
    EXPECT_TRUE(exists("ran_and"));
    // After a syntax error no further word is read, so nothing more runs.
    CaptureStderr();
    // -q is no operator between two words, so the error comes before the backquoted word is
    // reached.
    EXPECT_EQ(dotest("[ a -q b `touch ran_late` ]"), 1);
    EXPECT_EQ(GetCapturedStderr(), "test: syntax error\n");
    EXPECT_FALSE(exists("ran_late"));
}

TEST(Dotest, LongChainsAndDeepNesting) {
    // Long -o and -a chains are evaluated without running out of stack.
    auto chain = [](const char* word, const char* op, const char* last, int n) {
        std::string s = "[ ";
        // With n = 2 this builds [ '' -o '' -o x ]: n copies of the word, then the last one, which
        // decides the result in all four calls.
        for (int i = 0; i < n; ++i) s += std::string(word) + " " + op + " ";
        return s + last + " ]";
    };
    EXPECT_EQ(dotest(chain("''", "-o", "x", 200000).c_str()), 0);
    EXPECT_EQ(dotest(chain("''", "-o", "''", 200000).c_str()), 1);
    EXPECT_EQ(dotest(chain("x", "-a", "x", 200000).c_str()), 0);
    EXPECT_EQ(dotest(chain("x", "-a", "''", 200000).c_str()), 1);

    auto nested = [](int depth, const char* inner) {
        std::string s = "[ ";
        for (int i = 0; i < depth; ++i) s += "( ";
        s += inner;
        for (int i = 0; i < depth; ++i) s += " )";
        return s + " ]";
    };
    // The true case shows that this depth is accepted, since a syntax error would return 1 just as
    // the false case does.
    EXPECT_EQ(dotest(nested(TEST_DEPTH_MAX, "a = a").c_str()), 0);
    EXPECT_EQ(dotest(nested(TEST_DEPTH_MAX, "a = b").c_str()), 1);
    // One level more is a syntax error, however deep it goes.
    for (int depth : {TEST_DEPTH_MAX + 1, 200000}) {
        CaptureStderr();
        EXPECT_EQ(dotest(nested(depth, "a = a").c_str()), 1) << depth;
        EXPECT_EQ(GetCapturedStderr(), "test: syntax error\n") << depth;
    }
}

// The child exits with 2 if it gets no pseudo-terminal, 1 on a wrong answer and 0 otherwise. At
// first descriptor 1 is the terminal and 5 is /dev/null. Then 1 becomes /dev/null too, so [ -t ]
// turns from 0 to 1, while [ -t -o x ] stays 0 because of x.
TEST(DotestDeathTest, TerminalTestsDescriptorOne) {
    // -t alone, or before an operator, asks whether standard output is a
    // terminal; -t N asks about descriptor N.
    EXPECT_EXIT(
        {
            int master = posix_openpt(O_RDWR | O_NOCTTY);
            if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) std::_Exit(2);
            int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
            if (slave < 0) std::_Exit(2);
            int null = open("/dev/null", O_WRONLY);
            dup2(slave, 1);
            dup2(null, 5);
            bool ok = dotest("[ -t ]") == 0 && dotest("[ -t -a x ]") == 0 && dotest("[ ( -t ) ]") == 0 &&
                      dotest("[ -t 1 ]") == 0 && dotest("[ -t 5 ]") == 1;
            dup2(null, 1);
            ok = ok && dotest("[ -t ]") == 1 && dotest("[ -t -o x ]") == 0 && dotest("[ -t 5 ]") == 1;
            std::_Exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
