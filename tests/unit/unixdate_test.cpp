/*
 * Tests turning a local date and time into seconds since 1970, with -1 for invalid values. The
 * result depends on the time zone, so each test first sets one through a Zone object, whose
 * destructor restores the old setting.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "velkor.h"

using namespace velkor;

namespace {

// Fixes the time zone for one test and puts the old one back.
class Zone {
public:
    explicit Zone(const char* tz) {
        // had_ keeps an unset TZ apart from an empty one, so the destructor knows whether to set
        // or unset it.
        if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
        velkor::setenv("TZ", tz);
        // Makes the C library take up the new TZ; the destructor needs the same call after
        // restoring.
        tzset();
    }
    ~Zone() {
        if (had_) velkor::setenv("TZ", old_.c_str());
        else velkor::unsetenv("TZ");
        tzset();
    }

private:
    std::string old_;
    bool had_ = false;
};

struct DateCase {
    int year, month, day, hour, minute, second;
    std::time_t value;
};

TEST(Unixdate, CasesInUtc) {
    Zone zone("UTC");
    // The start of 1970 gives 0, a valid result, so errors must be told by -1. The upper limits
    // are 23:59:59; hour 24 and second 60 are refused, not carried over.
    const DateCase cases[] = {
        // The year counts modulo 100; 00-69 are 20xx, 70-99 are 19xx.
        {4, 2, 29, 0, 0, 0, 1078012800},
        {2004, 2, 29, 0, 0, 0, 1078012800},
        {1900, 2, 29, 12, 0, 0, 951825600},  // two-digit 00: a leap year
        {0, 2, 29, 12, 0, 0, 951825600},
        {69, 12, 31, 23, 59, 59, 3155759999},
        {70, 1, 1, 0, 0, 0, 0},
        {99, 12, 31, 23, 59, 59, 946684799},
        {3, 2, 28, 12, 0, 0, 1046433600},
        {24, 4, 30, 23, 59, 59, 1714521599},
        {2001, 1, 31, 0, 0, 0, 980899200},
        // Invalid dates.
        {3, 2, 29, 0, 0, 0, -1},
        {1, 2, 29, 0, 0, 0, -1},
        {24, 13, 1, 0, 0, 0, -1},
        {24, 0, 1, 0, 0, 0, -1},
        {24, 4, 31, 0, 0, 0, -1},
        {24, 1, 0, 0, 0, 0, -1},
        {24, 1, 32, 0, 0, 0, -1},
        {24, 2, 30, 0, 0, 0, -1},
        // Invalid times.
        {24, 1, 1, 24, 0, 0, -1},
        {24, 1, 1, 0, 60, 0, -1},
        {24, 1, 1, 0, 0, 60, -1},
        {24, 1, 1, -1, 0, 0, -1},
        {24, 1, 1, 0, -1, 0, -1},
        {24, 1, 1, 0, 0, -1, -1},
        {-1, 1, 1, 0, 0, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day << " "
                                        << c.hour << ":" << c.minute << ":" << c.second);
        EXPECT_EQ(unixdate(c.year, c.month, c.day, c.hour, c.minute, c.second), c.value);
    }
}

TEST(Unixdate, DaylightSavingIsFoundByMktime) {
    // One hour ahead of UTC, and two from the last Sunday in March to the last Sunday in October.
    Zone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // Local noon is 10:00 UTC in summer and 11:00 UTC in winter.
    EXPECT_EQ(unixdate(24, 7, 1, 12, 0, 0), 1719828000);
    EXPECT_EQ(unixdate(24, 1, 1, 12, 0, 0), 1704106800);
}

}  // namespace
