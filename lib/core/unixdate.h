// Checking date and time fields and turning them into a time value.
#pragma once

#include <ctime>

namespace velkor {

// The local time value of the fields, or -1 when they are not a valid date
// and time.  The year counts modulo 100: 00 to 69 are 2000 to 2069, 70 to
// 99 are 1970 to 1999, and the 29th of February is valid in every year
// whose two-digit value is divisible by 4.  Month 1 to 12, hour at most 23,
// minute and second at most 59; no field may be negative.  Daylight saving
// time is determined by mktime.
std::time_t unixdate(int year, int month, int day, int hour, int minute, int second);

}  // namespace velkor
