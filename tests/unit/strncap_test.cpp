/*
 * Checks the printable escapes strncap makes of control and high bytes, and that its limit counts
 * characters read, not written.
 */
#include <gtest/gtest.h>

#include <string>

#include "velkor.h"

namespace {

TEST(Strncap, EscapesEachKindOfCharacter) {
    struct {
        std::string in, out;
    } cases[] = {
        {"\b\t\n\v\f\r\x1b ", "\\b\\t\\n\\v\\f\\r\\E\\s"},
        {"\x80", "\\0"},
        {"\x7f", "^?"},
        {"\x01\x1a\x1c\x1f", "^A^Z^\\^_"},
        {"\x81\xa0\xff", "\\201\\240\\377"},
        {"\\^,:~a", "\\^,:~a"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(velkor::strncap(c.in.c_str(), 8192), c.out) << c.in;
}

TEST(Strncap, ConvertsAtMostLimitCharacters) {
    // One character more than the limit; each converted byte becomes four, so 8192 give 32768.
    const std::string all(8193, '\xff');
    const std::string out = velkor::strncap(all.c_str(), 8192);
    EXPECT_EQ(out.size(), 8192u * 4);
    EXPECT_EQ(out.substr(0, 8), "\\377\\377");
    EXPECT_EQ(velkor::strncap("abc\x1b", 3), "abc");
    EXPECT_EQ(velkor::strncap("abc", 0), "");
}

}  // namespace
