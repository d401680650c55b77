/*
 * Compiles patterns with velkor::regcomp or velkor::patcomp, runs the result with velkor::regexec,
 * and compares match positions, error texts and the bytes of the compiled program with fixed
 * expectations. The engine reports through shared state: regexec stores the match pointers inside
 * the program it was given, and failures leave their text in the global reg_errmsg. A test
 * therefore reads spans before the next run of the same program and clears the message before
 * provoking another error. The global reg_icase has to be set before compiling, since it is read
 * at that point. The last tests put time bounds on patterns that defeat plain backtracking.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "velkor.h"

using namespace velkor;

namespace {

// Every test starts case-sensitive with no message and leaves it so.
class Regexp : public testing::Test {
protected:
    // Both globals outlive a test, so a message or a case switch left by the previous one would
    // otherwise leak into this one.
    void SetUp() override {
        reg_icase = 0;
        reg_errmsg = nullptr;
    }
    // Some tests end with reg_icase still 1, and a failed ASSERT leaves a test early, so the reset
    // cannot be left to the test bodies.
    void TearDown() override { reg_icase = 0; }
};

// A std::string must not be built from a null pointer; the placeholder also keeps a failed
// comparison readable when no message was set.
std::string msg() { return reg_errmsg ? reg_errmsg : "(none)"; }

using Span = std::pair<int, int>;
// Real offsets start at 0, so -1 cannot be confused with a group that matched the empty string,
// such as {0, 0}.
constexpr Span UNSET{-1, -1};

// Turns the stored pointers into offsets. The text must be the very buffer given to regexec, not
// an equal copy, because the pointers point into it. Index 0 is the whole match.
Span span_of(const regprog& r, int i, const char* text) {
    if (!r.startp[i] || !r.endp[i]) return UNSET;
    return {static_cast<int>(r.startp[i] - text), static_cast<int>(r.endp[i] - text)};
}

// One row of the match table; offsets count from 0 and the end is one past the last character, so
// "abc" found in "xabcx" is {1, 4}.
struct MatchCase {
    std::string pattern;
    std::string text;
    Span whole;                // UNSET: no match
    // Groups beyond the end of this list must come out UNSET, so an empty list also asserts that
    // no group was recorded.
    std::vector<Span> groups;  // groups 1, 2, ... expected
};

// Alternatives are tried in order, not by length. For "(a|ab)(c|bcd)(d*)" on "abcd" the first
// group settles for "a"; "c" then fails at "b", so "bcd" takes 1 to 4 and "d*" is left with the
// empty span {4, 4}.
TEST_F(Regexp, MatchesAndGroupPositions) {
    // With one character in front, 300 letters occupy 1 to 300, so the group after them sits at
    // {301, 302}.
    const std::string lit300(300, 'x');
    const std::vector<MatchCase> cases = {
        {"abc", "xabcx", {1, 4}, {}},
        {"abc", "ab", UNSET, {}},
        {"^abc", "abcd", {0, 3}, {}},
        {"^abc", "xabc", UNSET, {}},
        {"abc$", "xabc", {1, 4}, {}},
        {"abc$", "abcx", UNSET, {}},
        {"^$", "", {0, 0}, {}},
        {"$", "abc", {3, 3}, {}},
        {"a.c", "abc", {0, 3}, {}},
        {"a.c", "ac", UNSET, {}},
        {"[abc]+", "xxbcay", {2, 5}, {}},
        {"[^abc]+", "abxyc", {2, 4}, {}},
        {"[a-c]*d", "abcd", {0, 4}, {}},
        {"[]a]+", "a]a", {0, 3}, {}},
        {"[-a]+", "x-a-", {1, 4}, {}},
        {"[a-]+", "a-", {0, 2}, {}},
        {"[\\]", "a\\b", {1, 2}, {}},  // a backslash is a member
        {"[^x]", "x", UNSET, {}},      // not even the end
        {"a|b|c", "xc", {1, 2}, {}},
        {"ab*", "abbb", {0, 4}, {}},
        {"ab*", "a", {0, 1}, {}},
        {"ab+", "a", UNSET, {}},
        {"ab+", "abb", {0, 3}, {}},
        {"ab?c", "ac", {0, 2}, {}},
        {"ab?c", "abc", {0, 3}, {}},
        {"a*ab", "aaab", {0, 4}, {}},
        {"x*", "aaa", {0, 0}, {}},
        {"a+$", "baaa", {1, 4}, {}},
        {"a\\.b", "a.b", {0, 3}, {}},
        {"a\\.b", "axb", UNSET, {}},
        {"\\(\\*", "(*", {0, 2}, {}},
        {"(ab)*", "", {0, 0}, {UNSET}},
        {"(ab)*c", "ababc", {0, 5}, {{2, 4}}},  // the last repetition
        {"(a|b)*c", "abac", {0, 4}, {{2, 3}}},
        {"(a)(b)(c)", "abc", {0, 3}, {{0, 1}, {1, 2}, {2, 3}}},
        {"(a|ab)(c|bcd)(d*)", "abcd", {0, 4}, {{0, 1}, {1, 4}, {4, 4}}},
        // A group that took part in an earlier repetition keeps its place.
        {"(a(b)?)+", "aba", {0, 3}, {{2, 3}, {1, 2}}},
        {"(x)|y", "y", {0, 1}, {UNSET}},
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)",
         "abcdefghi",
         {0, 9},
         {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}}},
        // Links longer than 255 bytes.
        {lit300 + "(b|c)", "-" + lit300 + "c", {1, 302}, {{301, 302}}},
        {lit300 + "|y", "zy", {1, 2}, {}},
        {"()", "q", {0, 0}, {{0, 0}}},
    };
    for (const auto& c : cases) {
        // The trace names the pattern and text of a failing row, which the shared assertions below
        // cannot do by themselves.
        SCOPED_TRACE("pattern " + c.pattern + " text " + c.text);
        auto r = velkor::regcomp(c.pattern.c_str());
        // An ASSERT leaves the whole test, so the rows after a failing one are not run; going on
        // would dereference a null program.
        ASSERT_NE(r, nullptr) << msg();
        const int hit = velkor::regexec(r, c.text.c_str());
        ASSERT_EQ(hit, c.whole == UNSET ? 0 : 1);
        // Positions are compared after a match only; nothing is expected of them when regexec
        // returns 0.
        if (!hit) continue;
        EXPECT_EQ(span_of(*r, 0, c.text.c_str()), c.whole);
        // The vector counts from 0 and the groups from 1, hence g + 1.
        for (std::size_t g = 0; g < c.groups.size(); ++g)
            EXPECT_EQ(span_of(*r, static_cast<int>(g + 1), c.text.c_str()), c.groups[g])
                << "group " << g + 1;
        // Begins one past the last listed group. For "(a|b)*c" group 1 is checked above and this
        // loop starts at 2.
        for (std::size_t g = c.groups.size() + 1; g < NSUBEXP; ++g)
            EXPECT_EQ(span_of(*r, static_cast<int>(g), c.text.c_str()), UNSET) << "group " << g;
    }
}

// Each pattern must be refused with a null program and its exact message. A starred operand that
// can itself match nothing, as in "(a*)*", is refused because its repetition need not advance.
TEST_F(Regexp, CompileErrorTexts) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"*", "?+* follows nothing"},
        {"+a", "?+* follows nothing"},
        {"a|?", "?+* follows nothing"},
        {"a**", "nested *?+"},
        {"a*?", "nested *?+"},
        {"(a", "unmatched ()"},
        {"a)", "unmatched ()"},
        {"[z-a]", "invalid [] range"},
        {"[abc", "unmatched []"},
        {"[]", "unmatched []"},
        {"a\\", "trailing \\"},
        {"(a*)*", "*+ operand could be empty"},
        {"(^)+", "*+ operand could be empty"},
        {"(|a)*", "*+ operand could be empty"},
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", "too many ()"},
        {std::string(32756, 'a'), "regexp too big"},
    };
    for (const auto& [pattern, text] : cases) {
        // Cuts the trace to 40 characters, or the 32756-letter pattern would flood the output.
        SCOPED_TRACE(pattern.substr(0, 40));
        // Without this, a message left by the previous row could satisfy a row that expects the
        // same text, such as the three "follows nothing" ones.
        reg_errmsg = nullptr;
        EXPECT_EQ(velkor::regcomp(pattern.c_str()), nullptr);
        EXPECT_EQ(msg(), text);
    }
    reg_errmsg = nullptr;
    EXPECT_EQ(velkor::regcomp(nullptr), nullptr);
    EXPECT_EQ(msg(), "NULL argument");

    // The largest literal that still fits, and it matches.
    const std::string fits(32755, 'a');
    auto r = velkor::regcomp(fits.c_str());
    ASSERT_NE(r, nullptr) << msg();
    // One leading byte, 3 for BRANCH, 3 for EXACTLY, 32755 letters with their terminator and 3 for
    // END make 32766. One letter more gives 32767, the size refused above.
    EXPECT_EQ(r->program.size(), 32766u);
    // The extra "b" in front makes the search move on to position 1 before the long literal fits.
    EXPECT_EQ(velkor::regexec(r, ("b" + fits).c_str()), 1);
    // One letter short of the literal, so it must fail at the end of the text rather than run past
    // it.
    EXPECT_EQ(velkor::regexec(r, fits.substr(1).c_str()), 0);
}

// Opcodes of a program in the order they are laid out.
std::vector<int> opcodes(const regprog& r) {
    // Walks the nodes by their sizes instead of following links, so nodes that no link reaches
    // would be listed too. For "abc" the position goes from 1 (BRANCH) to 4 (EXACTLY) to 11 (END)
    // and stops at 14, the program's size.
    std::vector<int> ops;
    const char* code = r.program.data();
    // Byte 0 holds REG_MAGIC and is not a node.
    for (std::size_t p = 1; p < r.program.size();) {
        // A plain char may be signed, which would turn large opcodes negative and break the
        // comparisons.
        const unsigned char op = static_cast<unsigned char>(code[p]);
        ops.push_back(op);
        // Skips the opcode and its two link bytes. What follows depends on the opcode: a
        // zero-terminated string for literals and brackets, two bare characters for EITHER,
        // nothing for the rest.
        p += 3;
        if (op == regop::EXACTLY || op == regop::ANYOF || op == regop::ANYBUT)
            p += std::strlen(code + p) + 1;
        else if (op == regop::EITHER)
            p += 2;
    }
    return ops;
}

TEST_F(Regexp, ProgramLayout) {
    using namespace regop;
    // A single character is repeated by one STAR or PLUS node placed before its operand, while a
    // group needs a loop of BRANCH and BACK. In "ab*" the star binds to "b" alone, so the literal
    // is split in two. Group numbers are added to OPEN and CLOSE.
    const std::vector<std::pair<std::string, std::vector<int>>> cases = {
        {"a*", {BRANCH, STAR, EXACTLY, END}},
        {"a+", {BRANCH, PLUS, EXACTLY, END}},
        {"ab*", {BRANCH, EXACTLY, STAR, EXACTLY, END}},
        {"(ab)*",
         {BRANCH, BRANCH, OPEN + 1, BRANCH, EXACTLY, CLOSE + 1, BACK, BRANCH, NOTHING, END}},
        {"(ab)+",
         {BRANCH, OPEN + 1, BRANCH, EXACTLY, CLOSE + 1, BRANCH, BACK, BRANCH, NOTHING, END}},
        {"a?", {BRANCH, BRANCH, EXACTLY, BRANCH, NOTHING, END}},
        {"^.[x]$", {BRANCH, BOL, ANY, ANYOF, EOL, END}},
        {"[^x]|", {BRANCH, ANYBUT, BRANCH, NOTHING, END}},
    };
    for (const auto& [pattern, ops] : cases) {
        SCOPED_TRACE(pattern);
        auto r = velkor::regcomp(pattern.c_str());
        ASSERT_NE(r, nullptr);
        // regexec refuses a program whose first byte is anything else, as the damage table in
        // ExecFailures shows.
        EXPECT_EQ(static_cast<unsigned char>(r->program[0]), REG_MAGIC);
        EXPECT_EQ(opcodes(*r), ops);
    }
    // Sizes: three bytes a node, one an operand character and terminator.
    EXPECT_EQ(velkor::regcomp("abc")->program.size(), 1u + 3 + 3 + 4 + 3);
    // The range is stored spelled out: five letters and a terminator take 6 bytes, 16 in all.
    EXPECT_EQ(velkor::regcomp("[a-e]")->program.size(), 1u + 3 + 3 + 6 + 3);
}

// Checks the hints that compiling leaves for the search: the possible first letters, the anchor
// flag and a literal the text has to contain. Each is also run, because a wrong hint would make
// regexec skip a real match.
TEST_F(Regexp, StartCharactersAndRequiredLiteral) {
    auto r = velkor::regcomp("abc");
    EXPECT_EQ(r->regstart, 'a');
    EXPECT_EQ(r->regstart2, 0);
    EXPECT_EQ(r->reganch, 0);
    EXPECT_EQ(r->regmust, nullptr);

    r = velkor::regcomp("^abc");
    EXPECT_EQ(r->reganch, 1);
    // The anchor takes the place of a first letter: there is one position to try, so none is
    // recorded.
    EXPECT_EQ(r->regstart, 0);
    EXPECT_EQ(velkor::regexec(r, "abc"), 1);
    EXPECT_EQ(velkor::regexec(r, "xabc"), 0);

    // The leading star leaves the first letter unknown, so a literal is recorded instead. "ab",
    // "de" and "fg" are all two letters long; the bracketed c is not part of a literal.
    r = velkor::regcomp("x*ab[c]de.fg");
    ASSERT_NE(r->regmust, nullptr);
    EXPECT_EQ(std::string(r->regmust, r->regmlen), "fg");  // ties: the later one
    EXPECT_EQ(velkor::regexec(r, "abcdeXfg"), 1);
    // Everything up to the last letter fits, but the required "fg" is not in the text.
    EXPECT_EQ(velkor::regexec(r, "abcdeXf"), 0);

    r = velkor::regcomp("(a*)bcd");  // a leading group counts
    ASSERT_NE(r->regmust, nullptr);
    EXPECT_EQ(std::string(r->regmust), "bcd");

    r = velkor::regcomp("ab|cd");  // two alternatives: nothing known
    EXPECT_EQ(r->regstart, 0);
    EXPECT_EQ(r->regmust, nullptr);
    // Starts with neither alternative, so an assumed first letter "a" would have lost the match at
    // 1.
    EXPECT_EQ(velkor::regexec(r, "xcd"), 1);

    reg_icase = 1;
    r = velkor::regcomp("bc");
    EXPECT_EQ(r->regstart, 'b');
    EXPECT_EQ(r->regstart2, 'B');
    // At 1 the "b" is followed by "B", not "c", so the match begins at the capital in position 2.
    // Searching for the lower-case start letter alone would miss it.
    const char* text = "abBc";
    EXPECT_EQ(velkor::regexec(r, text), 1);
    EXPECT_EQ(r->startp[0], text + 2);
}

TEST_F(Regexp, CaseSwitch) {
    struct Case {
        const char* pattern;
        const char* text;
        // Expected results of the same pattern compiled with the switch off and on.
        int icase_off, icase_on;
    };
    const Case cases[] = {
        {"abc", "ABC", 0, 1},   {"abc", "aBc", 0, 1},   {"abc", "abc", 1, 1},
        {"[a-c]x", "bX", 0, 1}, {"[a-c]x", "BX", 0, 0},  // brackets stay exact
        {"a+b", "AaAB", 0, 1},  {"x\\y", "XY", 0, 1},   {"1-2", "1-2", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.text);
        reg_icase = 0;
        auto plain = velkor::regcomp(c.pattern);
        reg_icase = 1;
        auto blind = velkor::regcomp(c.pattern);
        // Turned off before either program runs, so a case-blind match can only come from what was
        // compiled in.
        reg_icase = 0;  // read only at compile time
        ASSERT_TRUE(plain && blind);
        EXPECT_EQ(velkor::regexec(plain, c.text), c.icase_off);
        EXPECT_EQ(velkor::regexec(blind, c.text), c.icase_on);
    }
    // Ignoring case, each letter becomes an EITHER node holding both its forms, in place of one
    // EXACTLY string.
    reg_icase = 1;
    auto r = velkor::regcomp("ab");
    EXPECT_EQ(opcodes(*r),
              (std::vector<int>{regop::BRANCH, regop::EITHER, regop::EITHER, regop::END}));
}

// Null arguments and damaged programs must give 0 and a message. The return value equals that of a
// plain mismatch, so the message is what shows that the fault was noticed.
TEST_F(Regexp, ExecFailures) {
    auto r = velkor::regcomp("ab");
    EXPECT_EQ(velkor::regexec(nullptr, "ab"), 0);
    EXPECT_EQ(msg(), "NULL parameter");
    reg_errmsg = nullptr;
    EXPECT_EQ(velkor::regexec(r, nullptr), 0);
    EXPECT_EQ(msg(), "NULL parameter");

    struct Damage {
        const char* pattern;
        // Index into the program bytes. For "ab" byte 0 is the magic, 1 to 3 the BRANCH, 4 the
        // opcode EXACTLY, 5 and 6 its link, and the letters start at 7.
        std::size_t at;
        unsigned char byte;
        const char* text;
        const char* message;
    };
    // In "a*" the STAR node fills 4 to 6, so byte 7 is the opcode of its operand; a BRANCH there
    // is nothing a STAR can repeat.
    const Damage cases[] = {
        {"ab", 0, 0, "ab", "corrupted program"},
        {"ab", 6, 0, "ab", "corrupted pointers"},  // the literal's link
        {"ab", 4, 99, "ab", "memory corruption"},  // its opcode
        {"a*", 7, regop::BRANCH, "aa", "internal foulup"},
    };
    for (const auto& d : cases) {
        SCOPED_TRACE(d.message);
        // Compiled anew for each row, since the damage stays in the program.
        auto p = velkor::regcomp(d.pattern);
        ASSERT_NE(p, nullptr);
        p->program[d.at] = static_cast<char>(d.byte);
        reg_errmsg = nullptr;
        EXPECT_EQ(velkor::regexec(p, d.text), 0);
        EXPECT_EQ(msg(), d.message);
    }
}

struct WildCase {
    const char* pattern;
    const char* text;
    int match;
};

// Wildcards have to cover the whole text, not a part of it: "*.c" rejects "x.cc". In "a* | b?" the
// bar separates two patterns, and "b" fails because "?" needs exactly one character after it.
TEST_F(Regexp, WildcardPatterns) {
    // A dash between two members makes a range, but one that is quoted, first or last is a member:
    // "[\\-z]" takes "-" and not "m". Negation is written "!", so "^" is an ordinary member.
    const WildCase cases[] = {
        {"*.c", "x.c", 1},
        {"*.c", ".c", 1},
        {"*.c", "x.cc", 0},
        {"a|b", "a", 1},
        {"a|b", "b", 1},
        {"a|b", "ab", 0},
        {"a* | b?", "axx", 1},
        {"a* | b?", "bz", 1},
        {"a* | b?", "b", 0},
        {"a | b", "a ", 0},   // blanks around the bar go
        {"a b", "a b", 1},    // blanks elsewhere stay
        {"a\\ |b", "a ", 1},  // an escaped blank stays
        {"[!0-9]*", "abc", 1},
        {"[!0-9]*", "1bc", 0},
        {"[abc", "[abc", 1},
        {"[abc", "a", 0},
        {"?", "x", 1},
        {"?", "", 0},
        {"?", "xy", 0},
        {"a\\*", "a*", 1},
        {"a\\*", "ab", 0},
        {"a\\", "a\\", 1},
        {"$x^", "$x^", 1},
        {"a.b", "axb", 0},
        {"(x)", "(x)", 1},
        // Bracket members mean themselves; a backslash quotes the next one.
        {"[.]x", ".x", 1},
        {"[.]x", "\\x", 0},
        {"[a\\]]", "]", 1},
        {"[a\\]]", "\\", 0},
        {"[\\-z]", "-", 1},
        {"[\\-z]", "m", 0},
        {"[^a]", "^", 1},
        {"[^a]", "b", 0},
        {"[^]", "^", 1},
        {"[!^]", "^", 0},
        {"[!^]", "x", 1},
        {"[-a]", "-", 1},
        {"[a-]", "-", 1},
        {"[a-c-]", "b", 1},
        {"[a-c-]", "-", 1},
        {"[\\]\\-^]", "-", 1},
        {"[\\]\\-^]", "]", 1},
        {"[\\]\\-^]", "^", 1},
        {"[\\]\\-^]", "a", 0},
        {"[!\\]a-]", "]", 0},
        {"[!\\]a-]", "-", 0},
        {"[!\\]a-]", "x", 1},
        {"[]-^]", "-^]", 0},  // an empty bracket, then "-^]"
        {"[!]-^]", "x-^]", 1},
        {"[ ]", " ", 1},
        {"[|]", "|", 1},
        {"[]", "]", 0},  // "]" right away closes an empty bracket
        {"[]", "", 0},
        {"[!]", "q", 1},
        {"[!]", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.text);
        auto r = velkor::patcomp(c.pattern);
        ASSERT_NE(r, nullptr) << msg();
        EXPECT_EQ(velkor::regexec(r, c.text), c.match);
    }
}

TEST_F(Regexp, WildcardFailures) {
    EXPECT_EQ(velkor::patcomp("[z-a]"), nullptr);
    EXPECT_EQ(msg(), "invalid [] range");

    // "^(", two bytes for each ".", ")$": 509 fit the 1023 bytes, 510 not.
    EXPECT_NE(velkor::patcomp(std::string(509, '.').c_str()), nullptr);
    // 509 dots translate to 2 + 1018 + 2 = 1022 characters, 510 to 1024.
    reg_errmsg = nullptr;
    EXPECT_EQ(velkor::patcomp(std::string(510, '.').c_str()), nullptr);
    EXPECT_EQ(msg(), "regexp too big");
    reg_errmsg = nullptr;
    // A bracket that is never closed is taken as ordinary text, so all its 2001 characters go into
    // the translation and hit the same limit.
    EXPECT_EQ(velkor::patcomp(("[" + std::string(2000, 'a')).c_str()), nullptr);
    EXPECT_EQ(msg(), "regexp too big");

    reg_errmsg = nullptr;
    EXPECT_EQ(velkor::patcomp(nullptr), nullptr);
    EXPECT_EQ(msg(), "NULL argument");

    // The case switch reaches wildcards too, through the expression they are translated to.
    reg_icase = 1;
    EXPECT_EQ(velkor::regexec(velkor::patcomp("ab*"), "ABXY"), 1);
}

// Sanitizer builds run this code several times slower; time bounds grow
// with them so that a loaded machine does not fail a correct engine.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kSlowdown = 10.0;
#else
constexpr double kSlowdown = 1.0;
#endif

// Uses the steady clock, because a change of the system time during a test would distort the
// bounds.
double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Patterns with exponentially many ways to split a text, and repeated
// groups over a line of a megabyte: each must end quickly and correctly.
TEST_F(Regexp, HostilePatternsFinish) {
    const auto t0 = std::chrono::steady_clock::now();
    // Sixty letters can be cut into pieces of one or two in about 2.5 million million ways, far
    // too many to try one by one within the bound.
    const std::string as(60, 'a');
    struct Case {
        std::string pattern, text;
        int match;
    };
    // Nearly all rows fail just at the end, which forces an engine to go back over its choices.
    // The row with a final "b" must match, so giving up early is no way to pass.
    const std::vector<Case> cases = {
        {"^(a|aa)*b$", as, 0},
        {"^(a+)+$", as + "b", 0},
        {"^((a+)b?)+c", as + as, 0},
        {"(a|a)*(b|b)*x$", "x" + as + std::string(40, 'b') + "x-", 0},
        // Chained repetitions over one long run: every split of the run
        // among them is a way to fail.
        {"a*a*a*a*a*a*a*a*a*a*[b]", std::string(20000, 'a'), 0},
        {"a*a*a*a*a*a*a*a*a*a*[b]", std::string(20000, 'a') + "b", 1},
        {"x+[a-z]+.+x+[a-z]+.+x+[a-z]+.+-", std::string(20000, 'x') + "=", 0},
        {std::string(2000, '.') + "*[b]", std::string(4000, 'a'), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        auto r = velkor::regcomp(c.pattern.c_str());
        ASSERT_NE(r, nullptr) << msg();
        EXPECT_EQ(velkor::regexec(r, c.text.c_str()), c.match);
    }
    // One bound for all eight rows together, compiling included.
    EXPECT_LT(seconds_since(t0), 5.0 * kSlowdown);
}

// The records that make chained repetitions quick must not change which
// match is found: the leftmost, each repetition as long as it can be.
TEST_F(Regexp, ChainedRepetitionsKeepTheirMatch) {
    // Layout: "x" at 0, the first run of a at 1 to 5000, "b" at 5001, the second run at 5002 to
    // 8001, "c" at 8002.
    const std::string text = "x" + std::string(5000, 'a') + "b" + std::string(3000, 'a') + "c";
    const char* s = text.c_str();
    auto r = velkor::regcomp("(a*)(a*)(a+)[bc]");
    ASSERT_EQ(velkor::regexec(r, s), 1);
    EXPECT_EQ(span_of(*r, 0, s), Span(1, 5002));
    // The first group wants the whole run up to 5001 but gives one letter back for "(a+)", leaving
    // the middle group empty at 5000.
    EXPECT_EQ(span_of(*r, 1, s), Span(1, 5000));
    EXPECT_EQ(span_of(*r, 2, s), Span(5000, 5000));
    EXPECT_EQ(span_of(*r, 3, s), Span(5000, 5001));

    // No start in the first run can succeed, as "b" follows it and not "c". From 5002 the first
    // star takes everything to 8002, so the group is empty there.
    r = velkor::regcomp("a*(a*)a*c");
    ASSERT_EQ(velkor::regexec(r, s), 1);
    EXPECT_EQ(span_of(*r, 0, s), Span(5002, 8003));
    EXPECT_EQ(span_of(*r, 1, s), Span(8002, 8002));
}

TEST_F(Regexp, MegabyteLine) {
    const auto t0 = std::chrono::steady_clock::now();
    std::string ab;
    ab.reserve(1 << 20);
    while (ab.size() < (1u << 20)) ab += "ab";
    const int n = static_cast<int>(ab.size());

    // More than half a million repetitions of the group; its span must be the last one, the final
    // two characters.
    auto r = velkor::regcomp("^(ab)*$");
    ASSERT_EQ(velkor::regexec(r, ab.c_str()), 1);
    EXPECT_EQ(span_of(*r, 0, ab.c_str()), Span(0, n));
    EXPECT_EQ(span_of(*r, 1, ab.c_str()), Span(n - 2, n));

    const std::string abc = ab + "c";
    r = velkor::regcomp("(a|b)*c");
    ASSERT_EQ(velkor::regexec(r, abc.c_str()), 1);
    EXPECT_EQ(span_of(*r, 0, abc.c_str()), Span(0, n + 1));
    EXPECT_EQ(span_of(*r, 1, abc.c_str()), Span(n - 1, n));

    // No match anywhere: every start position fails, each quickly.
    r = velkor::regcomp("(ab)+a?c");
    // The "-" separates the run from the "c", so each start in the run fails after the group has
    // matched.
    EXPECT_EQ(velkor::regexec(r, (ab + "-c").c_str()), 0);
    r = velkor::regcomp("(a|b)+z");
    EXPECT_EQ(velkor::regexec(r, ab.c_str()), 0);
    EXPECT_LT(seconds_since(t0), 20.0 * kSlowdown);
}

}  // namespace
