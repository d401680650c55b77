/*
 * Checks how the velkor environment functions edit the global environ array, looking at the result
 * through getenv, a shell child, env_index and env_capacity. The bodies run through in_child and
 * count on an environment that no earlier test has changed: one expects a capacity of 0 at its
 * start, and two point environ at an array of their own.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "child.h"
#include "velkor.h"

extern char** environ;

using namespace velkor;

namespace {

// Leaves out the closing null pointer, so a full array has a capacity one higher than this count.
// A null environ counts as 0.
int count_entries() {
    int n = 0;
    while (environ && environ[n]) ++n;
    return n;
}

TEST(EnvDeathTest, SetenvReplacesAndChildrenSeeIt) {
    in_child([] {
        ASSERT_EQ(velkor::setenv("VK_A", "one"), 0);
        ASSERT_EQ(velkor::setenv("VK_A", "two"), 0);
        EXPECT_STREQ(std::getenv("VK_A"), "two");
        // A child started later sees exactly this environment.
        EXPECT_EQ(std::system("test \"$VK_A\" = two"), 0);
    });
}

TEST(EnvDeathTest, PutenvStoresByReference) {
    in_child([] {
        // The array is static and writable because environ keeps pointing at it. "VK_REF=" takes
        // indexes 0 to 6, so s[7] is the first character of the value.
        static char s[] = "VK_REF=abc";
        ASSERT_EQ(velkor::putenv(s), 0);
        s[7] = 'X';
        EXPECT_STREQ(std::getenv("VK_REF"), "Xbc");
        // Replacing a caller's string never frees it.
        ASSERT_EQ(velkor::setenv("VK_REF", "new"), 0);
        EXPECT_STREQ(s, "VK_REF=Xbc");
    });
}

TEST(EnvDeathTest, PutenvRejectsMalformed) {
    in_child([] {
        int before = count_entries();
        static char none[] = "NOEQUALS", lead[] = "=x";
        EXPECT_EQ(velkor::putenv(none), -1);
        EXPECT_EQ(velkor::putenv(lead), -1);
        EXPECT_EQ(count_entries(), before);
    });
}

TEST(EnvDeathTest, NamesMatchWithTheirEquals) {
    in_child([] {
        // ABC is added first so that a search for the bare prefix AB would meet it before the real
        // AB entry.
        velkor::setenv("ABC", "long");
        velkor::setenv("AB", "short");
        EXPECT_STREQ(std::getenv("ABC"), "long");
        EXPECT_STREQ(std::getenv("AB"), "short");
        velkor::unsetenv("AB");
        EXPECT_STREQ(std::getenv("ABC"), "long");
        EXPECT_EQ(std::getenv("AB"), nullptr);
    });
}

TEST(EnvDeathTest, CapacityGrowthRule) {
    in_child([] {
        int n = count_entries();
        EXPECT_EQ(env_capacity(), 0);
        velkor::setenv("VK_NEW0", "v");
        // Room for the n old entries, 16 new ones and the null pointer. With n = 20 that is 37
        // slots; the 17th new name finds 36 entries and reallocates to 36 + 17 = 53.
        EXPECT_EQ(env_capacity(), n + 17);
        for (int i = 1; i < 16; ++i) velkor::setenv(("VK_NEW" + std::to_string(i)).c_str(), "v");
        EXPECT_EQ(env_capacity(), n + 17);  // 16 new names fit
        velkor::setenv("VK_NEW16", "v");            // the 17th reallocates
        EXPECT_EQ(env_capacity(), n + 16 + 17);
        EXPECT_EQ(count_entries(), n + 17);
    });
}

TEST(EnvDeathTest, UnsetOnlyEntryLeavesEmptyEnvironment) {
    in_child([] {
        static char* empty[] = {nullptr};
        environ = empty;
        velkor::setenv("ONLY", "1");
        EXPECT_EQ(count_entries(), 1);
        velkor::unsetenv("ONLY");
        EXPECT_EQ(count_entries(), 0);
        velkor::unsetenv("ONLY");  // not set: no error
        // Minus a count of zero is 0, the same number a match at the first entry gives.
        EXPECT_EQ(env_index("ONLY=", 5), 0);
    });
}

TEST(EnvDeathTest, EnvIndexGivesMinusCountWhenMissing) {
    in_child([] {
        static char a[] = "A=1", b[] = "B=2";
        static char* arr[] = {a, b, nullptr};
        environ = arr;
        EXPECT_EQ(env_index("B=", 2), 1);
        EXPECT_EQ(env_index("C=", 2), -2);
    });
}

TEST(EnvDeathTest, SaveAndRestore) {
    in_child([] {
        velkor::setenv("VK_LEVEL", "outer");
        char* outer_string = environ[env_index("VK_LEVEL=", 9)];
        char** saved = saveenv();
        velkor::setenv("VK_LEVEL", "inner");
        velkor::setenv("VK_DEEP", "x");
        // The replaced string is not freed: the saved array still shows it.
        EXPECT_STREQ(outer_string, "VK_LEVEL=outer");
        restenv(saved);
        EXPECT_STREQ(std::getenv("VK_LEVEL"), "outer");
        EXPECT_EQ(std::getenv("VK_DEEP"), nullptr);
        // The restored array has no spare slots, so the next new name has to reallocate it.
        EXPECT_EQ(env_capacity(), count_entries() + 1);
        velkor::setenv("VK_AFTER", "y");  // grows the restored array
        EXPECT_STREQ(std::getenv("VK_AFTER"), "y");
    });
}

}  // namespace
