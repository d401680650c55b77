/*
 * Tests how column names, formats and flags become the "+N -M" keys of sort, and how its argument
 * list is built. sort_key makes one key from a column index; sort_keys finds columns by name and
 * joins their keys, or gives no value if a name is unknown. sort_args puts the separator and the
 * unique option before the keys.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sortkey.h"
#include "velkor.h"

using namespace velkor;

namespace {

// Indexes count from 0, so index 3 skips three fields and ends before the next: "+3" and "-4". A
// format of type n adds its n before the given flags, even if they hold one already: "10n" with
// "nr" gives "nnr".
TEST(SortKey, NumberColumnsGetTheNumericFlag) {
    struct Case {
        int index;
        const char* format;
        const char* flags;
        vec expected;
    } cases[] = {
        {3, "7n", "r", {"+3nr", "-4"}},
        {0, "8N2", "", {"+0n", "-1"}},    // width, type, precision
        {2, "n", "", {"+2n", "-3"}},      // no width
        {1, "10s", "", {"+1", "-2"}},
        {1, "", "", {"+1", "-2"}},        // no format: text
        {4, "12d", "b", {"+4b", "-5"}},
        {5, "5x9n", "", {"+5", "-6"}},    // the letter after the digits decides
        {9, "10n", "nr", {"+9nnr", "-10"}},
        {12, "", "", {"+12", "-13"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sort_key(c.index, c.format, c.flags), c.expected) << c.format << "," << c.flags;
}

TEST(SortKey, LongFlagsArePassedWhole) {
    const std::string flags = "bdfirbdfirbdfirbdfir";
    EXPECT_EQ(sort_key(123, "7n", flags), (vec{"+123n" + flags, "-124"}));
}

TEST(SortKeys, NamedColumnsInTheOrderGiven) {
    const vec names{"Name", "City", "Code", "Qty"};
    const vec formats{"10s", "", "5", "6n"};
    // Keys follow the order asked for, not that of the columns. Qty is at index 3 with format
    // "6n", hence "+3nr" first.
    EXPECT_EQ(sort_keys(names, formats, {"Qty,r", "Name"}), (vec{"+3nr", "-4", "+0", "-1"}));
    EXPECT_EQ(sort_keys(names, formats, {"City,", "Code,n"}), (vec{"+1", "-2", "+2n", "-3"}));
    // The name ends at the first comma; the flags keep later commas.
    EXPECT_EQ(sort_keys(names, formats, {"Name,r,b"}), (vec{"+0r,b", "-1"}));
    // Fewer formats than columns: the missing ones are text.
    EXPECT_EQ(sort_keys(names, {"1n"}, {"Qty"}), (vec{"+3", "-4"}));
    EXPECT_EQ(sort_keys(names, formats, {}), vec{});
}

TEST(SortKeys, FirstColumnOfExactlyThatName) {
    // The first "a" has no format, so the n of the later one must not appear.
    const vec names{"a", "b", "a"};
    EXPECT_EQ(sort_keys(names, {"", "", "5n"}, {"a"}), (vec{"+0", "-1"}));
}

TEST(SortKeys, UnknownColumnNamed) {
    const vec names{"Name", "Qty"};
    std::string bad;
    // One unknown name refuses the whole list. Names are compared by case, and bad receives the
    // name without its flags.
    EXPECT_FALSE(sort_keys(names, {}, {"Name", "qty,r"}, &bad));
    EXPECT_EQ(bad, "qty");
    EXPECT_FALSE(sort_keys(names, {}, {",r"}, &bad));
    EXPECT_EQ(bad, "");
    EXPECT_FALSE(sort_keys(names, {}, {"Nope"}).has_value());  // without a place for the name
}

TEST(SortArgs, SortUniqueSeparatorThenKeys) {
    EXPECT_EQ(sort_args(false, '\t', {"+1", "-2"}), (vec{"sort", "-t\t", "+1", "-2"}));
    EXPECT_EQ(sort_args(true, ':', {"+0n", "-1", "+2r", "-3"}),
              (vec{"sort", "-u", "-t:", "+0n", "-1", "+2r", "-3"}));
}

TEST(SortArgs, TraditionalKeysEnvironment) {
    EXPECT_EQ(sort_traditional_keys_entry(), "_POSIX2_VERSION=199209");
}

}  // namespace
