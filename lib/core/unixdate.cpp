/*
 * Checks the fields, then has mktime convert them as local time.
 */
#include "unixdate.h"

namespace velkor {

std::time_t unixdate(int year, int month, int day, int hour, int minute, int second) {
    static const int days_in[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 0 || month < 1 || month > 12 || day < 1) return -1;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return -1;
    year %= 100;
    const bool leap_day = month == 2 && day == 29 && year % 4 == 0;
    // The table gives February 28 days; only leap_day lets the 29th through.
    if (day > days_in[month - 1] && !leap_day) return -1;

    std::tm tm{};
    // tm_year counts from 1900: 69 becomes 2069, stored as 169, and 70 is stored as 70.
    tm.tm_year = (year < 70 ? 2000 + year : 1900 + year) - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

}  // namespace velkor
