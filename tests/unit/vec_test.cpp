/*
 * Pins down the string and list helpers of velkor with small literal inputs and exact results. The
 * tests share no state, so they can run in any order. The list tests treat gluing and splitting as
 * a pair: the quoting may change, but the elements must come back. The line-reading tests put
 * their input in a temporary file, since those functions take a stdio stream, and close each
 * stream when done.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "velkor.h"

using namespace velkor;

namespace {

// Rewinding lets the readers start at the first byte; the caller must fclose the result, which
// also deletes the temporary file.
FILE* stream_of(const std::string& text) {
    FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    return f;
}

TEST(Vec, AddStartsAt64AndDoubles) {
    vec v;
    vecadd(v, "a");
    EXPECT_EQ(v.size(), 1u);
    EXPECT_EQ(v.capacity(), 64u);
    // One string is already there, so 64 more make 65, one past the first capacity, which forces
    // the doubling to 128.
    for (int i = 1; i < 65; ++i) vecadd(v, std::to_string(i));
    EXPECT_EQ(v.size(), 65u);
    EXPECT_EQ(v.capacity(), 128u);
}

TEST(Vec, AppendShiftFind) {
    vec a{"x", "y"}, b{"z"};
    vecappend(a, std::move(b));
    EXPECT_EQ(a, (vec{"x", "y", "z"}));
    EXPECT_TRUE(b.empty());
    veclshift(a, 0);
    EXPECT_EQ(a, (vec{"y", "z"}));

    vec names{"alpha", "beta", "alpine"};
    // The key works as a prefix only if n stays within its length: with n = 2 "al" equals the
    // start of "alpine", with 3 its terminator differs from 'p'.
    auto cmp = [](const char* k, const char* e, std::size_t n) { return std::strncmp(k, e, n); };
    EXPECT_EQ(vecfind(names, std::nullopt, "al", cmp), 0u);
    // Cyclic: from slot 1 the next "al" is slot 2, from slot 3 wraps... to 0.
    EXPECT_EQ(vecfind(names, 1, "al", cmp), 2u);
    EXPECT_EQ(vecfind(names, 2, "be", cmp), 1u);
    EXPECT_EQ(vecfind(names, 0, "q", cmp), std::nullopt);
    EXPECT_EQ(vecfind(vec{}, 0, "q", cmp), std::nullopt);
}

struct SplitCase {
    const char* text;
    char sep;
    vec fields;
};

TEST(Split, Cases) {
    const SplitCase cases[] = {
        {"a:b:c", ':', {"a", "b", "c"}},
        {"a::c", ':', {"a", "", "c"}},
        {"a:b:", ':', {"a", "b", ""}},
        {"a:b\n", ':', {"a", "b"}},
        {"", ':', {""}},
        {"\n", ':', {""}},
        {"a\tb", '\t', {"a", "b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split(c.text, c.sep), c.fields) << c.text;
    // For empty text split gives one empty field, but vecsplit gives none.
    EXPECT_TRUE(vecsplit("", ':').empty());
    EXPECT_EQ(vecsplit("a:", ':'), (vec{"a", ""}));
}

TEST(Split, SplitnRejectsTooManyFields) {
    EXPECT_TRUE(splitn("a:b:c", ':', 2).empty());
    EXPECT_EQ(splitn("a:b", ':', 2), (vec{"a", "b"}));
    EXPECT_EQ(splitn("a", ':', 2), (vec{"a"}));
    EXPECT_TRUE(splitn("a:", ':', 1).empty());
}

TEST(Split, SplitsOnBlankRuns) {
    EXPECT_EQ(splits("  a \t b  c  "), (vec{"a", "b", "c"}));
    EXPECT_TRUE(splits("   ").empty());
    EXPECT_EQ(glue(vec{"a", "", "b"}, '|'), "a||b");
    EXPECT_EQ(glue(vec{}, '|'), "");
}

TEST(List, SplitTheFourKinds) {
    vec v = lsplit("word {two words} {} two\\ joined");
    EXPECT_EQ(v, (vec{"word", "two words", "", "two joined"}));
    EXPECT_EQ(lglue(v), "word {two words} {} {two joined}");
    EXPECT_TRUE(lsplit("").empty());
    EXPECT_TRUE(lsplit("  \t ").empty());
    // Inner braces nest and stay in the text; the x stuck to the closing brace is dropped.
    EXPECT_EQ(lsplit("{a {b c} d}x next"), (vec{"a {b c} d", "next"}));
    EXPECT_EQ(lsplit("a {"), (vec{"a", ""}));
}

TEST(List, GlueQuoting) {
    // Braces around a lone { would not balance, so a backslash escapes it.
    EXPECT_EQ(lglue(vec{"a{b"}), "a\\{b");
    EXPECT_EQ(lglue(vec{"$x", "[y]", "a\"b"}), "{$x} {[y]} {a\"b}");
    EXPECT_EQ(lglue(vec{"a", "", ""}), "a");  // trailing empties dropped
    EXPECT_EQ(lglue(vec{"", ""}), "");
    EXPECT_EQ(lglue(vec{}), "");
    EXPECT_EQ(lglue(vec{"", "b"}), "{} b");
}

// Each sample ends in a non-empty element, because lglue drops trailing empties and the comparison
// would then fail.
TEST(List, RoundTrips) {
    const vec samples[] = {
        {"plain", "with blank", "", "tab\there", "new\nline"},
        {"a{b", "}x", "{a}", "{a} b", "x\\", "x\\\\", "\\", "a\\}b", "$HOME", "[list]"},
        {"{", "}", "{{}", "a\\", "q\"uote", "\\{"},
    };
    for (const auto& s : samples) {
        std::string text = lglue(s);
        EXPECT_EQ(lsplit(text), s) << text;
    }
}

TEST(List, BracesUnbalanced) {
    EXPECT_FALSE(braces_unbalanced("a{b}c"));
    EXPECT_TRUE(braces_unbalanced("a{b"));
    EXPECT_TRUE(braces_unbalanced("}{"));
    EXPECT_FALSE(braces_unbalanced("a\\{b"));
}

TEST(Strings, Compare) {
    EXPECT_EQ(stricmp("Hello", "hELLO"), 0);
    EXPECT_LT(stricmp("abc", "abd"), 0);
    EXPECT_EQ(strnicmp("ABCx", "abcy", 3), 0);
    EXPECT_EQ(strnicmp("a", "b", 0), 0);
    // The difference is of the characters as they stand.
    EXPECT_EQ(strnicmp("a", "B", 1), 'a' - 'B');
    EXPECT_EQ(strnicmp("ab", "ab", 10), 0);
    EXPECT_TRUE(strmatch("co", "Columns", 2));
    // The key must supply at least the given number of characters, and "co" has only two.
    EXPECT_FALSE(strmatch("co", "Columns", 3));
    EXPECT_TRUE(strmatch("", "x", 0));
    EXPECT_FALSE(strmatch("", "x", 1));
    EXPECT_FALSE(strmatch("colx", "col", 1));
}

TEST(Strings, CaseAndBlanks) {
    std::string s = "MiXeD Case";
    EXPECT_EQ(lower(s), "mixed case");
    std::string t = "hello big\tworld";
    EXPECT_EQ(initcap(t), "Hello Big\tWorld");
    EXPECT_STREQ(strstrpl("   x "), "x ");
    EXPECT_EQ(strstrpl(nullptr), nullptr);
    std::string a = "ab";
    EXPECT_EQ(stradd(a, "cd"), "abcd");
}

TEST(Lines, FgetstrReadsLongLinesWhole) {
    std::string long_line(500, 'x');
    FILE* f = stream_of(long_line + "\nlast");
    EXPECT_EQ(fgetstr(f), long_line);
    EXPECT_EQ(fgetstr(f), "last");
    EXPECT_EQ(fgetstr(f), std::nullopt);
    std::fclose(f);

    FILE* g = stream_of("1\n2\n3\n");
    vec v;
    vecfrd(g, v);
    EXPECT_EQ(v, (vec{"1", "2", "3"}));
    std::fclose(g);
}

TEST(Lines, GetlineJoinsContinuations) {
    FILE* f = stream_of("one \\\ntwo\nthree");
    std::string line;
    // The backslash and newline become one blank, which follows the blank already before them,
    // hence two in the result.
    EXPECT_EQ(velkor::getline(line, 100, f), 1);
    EXPECT_EQ(line, "one  two\n");
    EXPECT_EQ(velkor::getline(line, 100, f), 0);  // stopped at end of file
    EXPECT_EQ(line, "three");
    std::fclose(f);

    FILE* g = stream_of("abcdef\n");
    // A limit of 4 yields three characters, as with fgets, which keeps room for a terminator.
    EXPECT_EQ(velkor::getline(line, 4, g), 1);
    EXPECT_EQ(line, "abc");
    std::fclose(g);
}

}  // namespace
