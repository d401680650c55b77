/*
 * Checks that split_words strips quoting from the words of a line while keeping each word's place
 * in that line. The helper flattens the result to one string, so a single comparison covers texts,
 * ranges and word count.
 */
#include "words.h"

#include <gtest/gtest.h>

namespace {

using velkor::split_words;

// Each word as TEXT@BEGIN-END, joined by "|".
std::string shown(std::string_view line) {
    std::string out;
    for (const auto& w : split_words(line))
        out += (out.empty() ? "" : "|") + w.text + "@" + std::to_string(w.begin) + "-" + std::to_string(w.end);
    return out;
}

// The end is one past the word's last source character, quotes included: "my app" in quotes runs
// from 2 to 10, eight characters for six of text.
TEST(SplitWords, QuotesBackslashesAndRanges) {
    const struct {
        const char* line;
        const char* words;
    } cases[] = {
        {"GUI alice pw 6001", "GUI@0-3|alice@4-9|pw@10-12|6001@13-17"},
        {" \tGUI\t\t x  ", "GUI@2-5|x@8-9"},
        {"", ""},
        {" \t ", ""},
        {"a \"my app\"", "a@0-1|my app@2-10"},
        {"'it\"s' x", "it\"s@0-6|x@7-8"},
        {"\"it's\"", "it's@0-6"},
        {"my\\ app b", "my app@0-7|b@8-9"},
        {"a\\", "a\\@0-2"},
        {"\\\\x", "\\x@0-3"},
        {"a \"open run to  the end", "a@0-1|open run to  the end@2-23"},
        {"x\"y z\"w", "xy zw@0-7"},
        {"\"\" b", "@0-2|b@3-4"},
        {"\"a\\\"b\"", "a\"b@0-6"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(c.line), c.words) << c.line;
}

}  // namespace
