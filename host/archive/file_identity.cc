/*
 * Turns nanoseconds since 1970 into UTC text with integer arithmetic alone, and reads the system
 * clock in the same unit.
 */
#include "archive/file_identity.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace sdctool {

std::string UtcTimeText(int64_t nanoseconds) {
    constexpr int64_t kPerSecond = 1000000000;
    int64_t seconds = nanoseconds / kPerSecond;
    int64_t fraction = nanoseconds % kPerSecond;
    // Division rounds toward zero, so times before 1970 need a borrow: -1 ns gives second 0 and
    // fraction -1, which becomes second -1 and fraction 999999999. The days below are split the
    // same way.
    if (fraction < 0) {
        fraction += kPerSecond;
        --seconds;
    }
    // Days to a civil date (proleptic Gregorian), independent of the C library's range.
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Counts from 1 March of year 0 instead of 1970, which puts a leap day at the end of its year.
    // Day 0 becomes 719468: era 4, day 135080 of the era, year 369 of the era, day 306 of the
    // year.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months run from March as 0. Day 306 gives index 10 and day 1, so January, and the year is
    // 369 + 1600 + 1 = 1970.
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(rest / 3600),
                  static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
    std::string out = text;
    // Half a second prints as .500000000 and is cut to .5; a fraction that is not 0 has a digit
    // that stops the trimming.
    if (fraction != 0) {
        std::snprintf(text, sizeof text, ".%09lld", static_cast<long long>(fraction));
        std::string digits = text;
        while (digits.back() == '0') digits.pop_back();
        out += digits;
    }
    return out + "Z";
}

int64_t NowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace sdctool
