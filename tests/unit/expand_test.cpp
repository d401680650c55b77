#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "velkor.h"

using namespace velkor;

namespace {

bool exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// Each test that runs commands gets its own temporary directory as the
// current directory.
class ExpandTest : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/velkor-expand-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(getcwd(old_, sizeof old_), old_);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        velkor::setenv("VK_A", "alpha");
        velkor::setenv("VK_SP", "a b");
        velkor::unsetenv("VK_UNSET");
    }
    void TearDown() override {
        ASSERT_EQ(chdir(old_), 0);
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string dir_;
    char old_[4096];
};

struct GlobCase {
    const char* text;
    const char* want;
};

// Quoting, variables and escapes: the same with and without commands.
const GlobCase plain_cases[] = {
    {R"('$VK_A')", "$VK_A"},
    {R"("$VK_A")", "alpha"},
    {R"($VK_A)", "alpha"},
    {R"(x$VK_A.y)", "xalpha.y"},
    {R"(x$VK_Ay)", "x"},  // the name runs on: VK_Ay is unset
    {R"($VK_UNSET.)", "."},
    {R"($ x)", " x"},      // a lone $ disappears
    {R"(a$)", "a"},
    {R"($$VK_A)", "alpha"},
    {R"($-x)", "-x"},
    {R"("$VK_SP")", "a b"},
    {R"(\t)", "\t"},
    {R"(\q)", "q"},
    {R"("\q")", "\\q"},
    {R"(\b\f\n\r\v)", "\b\f\n\r\v"},
    {R"("\t\n")", "\t\n"},
    {R"(\"\$\\)", "\"$\\"},
    {R"("\"\$\\")", "\"$\\"},
    {R"(\$VK_A)", "$VK_A"},
    {R"(\'x)", "'x"},
    {R"("\'x")", "\\'x"},
    {R"(\`)", "`"},
    {R"('a\tb')", "a\\tb"},
    {R"('a"b')", "a\"b"},
    {R"("it's")", "it's"},
    {R"(a"b c"d)", "ab cd"},
    {R"(a''b"")", "ab"},
    {R"(abc\)", "abc"},       // a backslash at the end ends the text
    {R"("abc\)", "abc\\"},    // ... and stays inside double quotes
    {R"('unclosed)", "unclosed"},
    {R"("unclosed $VK_A)", "unclosed alpha"},
    {"", ""},
};

TEST_F(ExpandTest, GlobQuotingVariablesEscapes) {
    for (const GlobCase& c : plain_cases) {
        EXPECT_EQ(velkor::glob(c.text), c.want) << "glob(" << c.text << ")";
        EXPECT_EQ(glob_nocmd(c.text), c.want) << "glob_nocmd(" << c.text << ")";
    }
}

TEST_F(ExpandTest, GlobRunsBackquotedCommands) {
    const GlobCase cases[] = {
        {"x`echo hi`y", "xhiy"},
        {"`printf 'a\\n\\n\\n'`", "a"},          // every trailing newline goes
        {"`printf 'a\\nb\\n'`", "a\nb"},          // inner ones stay
        {"a`echo b c", "ab c"},                   // unclosed: the rest is the command
        {"`echo \\$VK_A`", "alpha"},              // \$ passes $ to the shell
        {"`echo \\`echo in\\``", "in"},           // \` nests a command
        {"\"`printf %s \\\"q\\\"`\"", "q"},       // \" is a quote inside double quotes
        {"`printf %s \\\"q\\\"`", "\"q\""},       // ... and stays escaped outside
        {"'`echo no`'", "`echo no`"},            // single quotes: no command
        {"`exit 3`z", "z"},
        {"`/no/such/command 2>/dev/null`z", "z"},
        {"``", ""},
    };
    for (const GlobCase& c : cases) EXPECT_EQ(velkor::glob(c.text), c.want) << c.text;
}

TEST_F(ExpandTest, GlobNocmdCopiesBackquotedTextAndRunsNothing) {
    const GlobCase cases[] = {
        {"x`touch ran`y", "x`touch ran`y"},
        {"\"a`touch ran` $VK_A\"", "a`touch ran` alpha"},
        {"`touch ran", "`touch ran"},
        {"'`touch ran`'", "`touch ran`"},
        {"`echo \\$VK_A`", "`echo \\$VK_A`"},  // copied as written
    };
    for (const GlobCase& c : cases) EXPECT_EQ(glob_nocmd(c.text), c.want) << c.text;
    EXPECT_FALSE(exists("ran"));

    // Only the names the caller takes are assigned; the others are skipped
    // with their values.
    velkor::unsetenv("KK");
    const auto only_ll = [](std::string_view name) { return name == "LL"; };
    EXPECT_EQ(evalvars_nocmd("KK='a;LL=no';LL=yes;KK=b", true, only_ll), (vec{"LL"}));
    EXPECT_EQ(std::getenv("KK"), nullptr);
    EXPECT_STREQ(std::getenv("LL"), "yes");
}

TEST_F(ExpandTest, GlobLimits) {
    const std::string big(20000, 'a');
    EXPECT_EQ(velkor::glob(big), std::string(GLOB_RESULT_MAX, 'a'));
    velkor::setenv("VK_BIG", big.c_str());
    EXPECT_EQ(velkor::glob("xy$VK_BIG"), "xy" + std::string(GLOB_RESULT_MAX - 2, 'a'));

    // A command's output fills only the room that is left.
    EXPECT_EQ(velkor::glob("x`head -c 20000 /dev/zero | tr '\\0' y`"), "x" + std::string(GLOB_RESULT_MAX - 1, 'y'));
    // Without the limit: every byte of the output.
    EXPECT_EQ(velkor::glob_whole("x`head -c 20000 /dev/zero | tr '\\0' y`z"), "x" + std::string(20000, 'y') + "z");
    // Once the result is full nothing more runs.
    EXPECT_EQ(velkor::glob(std::string(GLOB_RESULT_MAX, 'a') + "`touch full`"), std::string(GLOB_RESULT_MAX, 'a'));
    EXPECT_FALSE(exists("full"));

    // Names: 2047 characters are looked up, longer ones expand to nothing.
    const std::string name(GLOB_WORK_MAX, 'N');
    velkor::setenv(name.c_str(), "found");
    EXPECT_EQ(velkor::glob("$" + name + "."), "found.");
    EXPECT_EQ(velkor::glob("$" + name + "N."), ".");

    // Commands: 2047 characters run, a longer one is not run at all.
    auto command = [](std::size_t len, const char* tail) {
        std::string c = ": ";
        c += std::string(len - 2 - std::strlen(tail), ' ');
        return c + tail;
    };
    EXPECT_EQ(velkor::glob("`" + command(GLOB_WORK_MAX, ";touch ok;echo ran") + "`"), "ran");
    EXPECT_TRUE(exists("ok"));
    EXPECT_EQ(velkor::glob("`" + command(GLOB_WORK_MAX + 1, ";touch long;echo ran") + "`-"), "-");
    EXPECT_FALSE(exists("long"));
}

TEST_F(ExpandTest, Shellcmd) {
    EXPECT_EQ(shellcmd("printf 'abc\\n\\n'", 100), "abc");
    EXPECT_EQ(shellcmd("printf abcdef", 3), "abc");
    // More output than room: the command ends when the pipe closes.
    EXPECT_EQ(shellcmd("yes", 10), "y\ny\ny\ny\ny");
    EXPECT_EQ(shellcmd("exit 1", 100), "");
    EXPECT_EQ(shellcmd("printf '\\n\\n'", 100), "");
}

TEST(Gettoken, SkipsCopiesAndStops) {
    const char* text = " ;\tname=value";
    const char* cur = text;
    std::string dest = "old";
    EXPECT_EQ(gettoken(dest, " \t;", cur, "="), 0);
    EXPECT_EQ(dest, "name");
    EXPECT_EQ(cur, text + 7);

    // The token may be empty: the cursor is already on a stop character.
    EXPECT_EQ(gettoken(dest, " ", cur, "=;"), 0);
    EXPECT_EQ(dest, "");
    EXPECT_EQ(cur, text + 7);

    // No stop character follows: nothing changes.
    for (const char* t : {"abc", "   ", ""}) {
        cur = t;
        dest = "old";
        EXPECT_EQ(gettoken(dest, " ", cur, "=;"), -1) << t;
        EXPECT_EQ(dest, "old");
        EXPECT_EQ(cur, t);
    }
}

struct EvalCase {
    std::string text;
    std::vector<std::pair<std::string, std::optional<std::string>>> env;  // nullopt: unset
    vec names;
};

std::vector<EvalCase> eval_cases() {
    const std::string n63(EVAL_NAME_MAX, 'L'), n64(EVAL_NAME_MAX + 1, 'M');
    return {
        {"A1='x;y';B1=2", {{"A1", "x;y"}, {"B1", "2"}}, {"A1", "B1"}},
        {"A2=x\\;y;B2=z", {{"A2", "x;y"}, {"B2", "z"}}, {"A2", "B2"}},
        {"# a comment; C1=3\nD1=4", {{"C1", "3"}, {"D1", "4"}}, {"C1", "D1"}},
        {"# it's a comment\nE1=5", {{"E1", "5"}}, {"E1"}},
        {"F1=a  \t\nF2='a  '\nF3='a'  \nF4='a ' b  ",
         {{"F1", "a"}, {"F2", "a  "}, {"F3", "a"}, {"F4", "a  b"}},
         {"F1", "F2", "F3", "F4"}},
        {"J1=1 K1=2", {{"J1", "1 K1=2"}, {"K1", std::nullopt}}, {"J1"}},
        {"export L1; L1=ok", {{"L1", "ok"}, {"export", std::nullopt}}, {"L1"}},
        {"1M=x;_N=y;O-P=z;Q1=fine", {{"_N", std::nullopt}, {"Q1", "fine"}}, {"Q1"}},
        {"R1 =x;S1=y", {{"R1", std::nullopt}, {"S1", "y"}}, {"S1"}},
        {"T1='line1\nline2';U1=u", {{"T1", "line1\nline2"}, {"U1", "u"}}, {"T1", "U1"}},
        {"V1=\"$VK_A and 'q'\"", {{"V1", "alpha and 'q'"}}, {"V1"}},
        {"W1=;W2=", {{"W1", ""}, {"W2", ""}}, {"W1", "W2"}},
        {"CC=don\\'t;DD=1", {{"CC", "don't"}, {"DD", "1"}}, {"CC", "DD"}},
        // Inside single quotes a backslash is an ordinary character: the
        // quote after it closes the value, as glob and the shell read it.
        {"G1='dir\\';G2=next", {{"G1", "dir\\"}, {"G2", "next"}}, {"G1", "G2"}},
        {"G3='one\tdir\\'; G4='5s\t5s';", {{"G3", "one\tdir\\"}, {"G4", "5s\t5s"}}, {"G3", "G4"}},
        {"G5='\\';G6='it'\\''s\\'", {{"G5", "\\"}, {"G6", "it's\\"}}, {"G5", "G6"}},
        {"G7=\"a\\\"b;c\";G8='x\\\\'", {{"G7", "a\"b;c"}, {"G8", "x\\\\"}}, {"G7", "G8"}},
        {" ;; \n\tGG=last", {{"GG", "last"}}, {"GG"}},
        {"HH", {{"HH", std::nullopt}}, {}},
        {n63 + "=long;Y1=ok", {{n63, "long"}, {"Y1", "ok"}}, {n63, "Y1"}},
        // A name beyond the limit is skipped with its whole value.
        {n64 + "='a;Z9=bad';Z8=good", {{n64, std::nullopt}, {n64.substr(0, EVAL_NAME_MAX), std::nullopt},
                                        {"Z9", std::nullopt}, {"Z8", "good"}}, {"Z8"}},
        {"EE=" + std::string(20000, 'a') + ";FF=1",
         {{"EE", std::string(EVAL_VALUE_MAX, 'a')}, {"FF", "1"}}, {"EE", "FF"}},
    };
}

TEST_F(ExpandTest, EvalvarsTable) {
    for (const EvalCase& c : eval_cases()) {
        const std::string shown = c.text.substr(0, 80);
        for (const auto& [name, value] : c.env) velkor::unsetenv(name.c_str());
        EXPECT_EQ(evalvars(c.text, true), c.names) << shown;
        for (const auto& [name, value] : c.env) {
            const char* got = std::getenv(name.c_str());
            if (value) {
                ASSERT_NE(got, nullptr) << shown << ": " << name.substr(0, 20);
                EXPECT_EQ(got, *value) << shown << ": " << name.substr(0, 20);
            } else {
                EXPECT_EQ(got, nullptr) << shown << ": " << name.substr(0, 20);
            }
        }
    }
}

TEST_F(ExpandTest, EvalvarsCollectFlagAndCommands) {
    velkor::unsetenv("HH");
    EXPECT_TRUE(evalvars("HH=`echo cmd`;II=1", false).empty());
    EXPECT_STREQ(std::getenv("HH"), "cmd");
    EXPECT_STREQ(std::getenv("II"), "1");

    EXPECT_EQ(evalvars_nocmd("HH=`touch ran`;II='`x`';JJ=$VK_A", true), (vec{"HH", "II", "JJ"}));
    EXPECT_STREQ(std::getenv("HH"), "`touch ran`");
    EXPECT_STREQ(std::getenv("II"), "`x`");
    EXPECT_STREQ(std::getenv("JJ"), "alpha");
    EXPECT_FALSE(exists("ran"));
}

TEST(Slosh, QuotesSpecialCharacters) {
    EXPECT_EQ(slosh_str("a[b]\"c$d\\e'f"), "a\\[b]\\\"c\\$d\\\\e'f");
    EXPECT_EQ(slosh_squote("it's 'x'"), "it'\\''s '\\''x'\\''");
    EXPECT_EQ(slosh_str(""), "");
}

TEST(Slosh, CutsOnceTheLimitIsWritten) {
    const struct {
        std::string (*fn)(std::string_view);
        std::string text, want;
    } cases[] = {
        {slosh_str, std::string(1030, 'a'), std::string(1021, 'a')},
        {slosh_str, std::string(1020, 'a') + "\"zz", std::string(1020, 'a') + "\\\""},
        {slosh_str, std::string(1021, 'a') + "\"", std::string(1021, 'a')},
        {slosh_squote, std::string(1030, 'a'), std::string(1019, 'a')},
        {slosh_squote, std::string(1018, 'a') + "'zz", std::string(1018, 'a') + "'\\''"},
        {slosh_squote, std::string(1019, 'a') + "'", std::string(1019, 'a')},
    };
    for (const auto& c : cases) EXPECT_EQ(c.fn(c.text), c.want) << c.text.size();
}

}  // namespace
