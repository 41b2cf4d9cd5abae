#pragma once

#include "platform/Clock.h"

#include <ctime>

namespace ampette::test {

// The instant of a UTC calendar date and time.
inline Date utc(int year, int month, int day, int hour, int minute = 0)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    return static_cast<Date>(timegm(&tm));
}

} // namespace ampette::test
