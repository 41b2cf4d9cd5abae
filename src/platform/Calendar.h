#pragma once

#include "platform/Clock.h"

#include <cstdint>
#include <optional>

namespace ampette {

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
};

// The user's current calendar, in local time.
class Calendar {
public:
    virtual ~Calendar() = default;
    // Hour of the day, 0 to 23.
    virtual int hour(Date date) const = 0;
    // Ordinal of the day within the era (0001-01-01 is day 1); absent when it can't be formed.
    virtual std::optional<std::int64_t> dayOrdinal(Date date) const = 0;
    // The wall-clock time at the whole second `t`, counted in seconds as if it were UTC; absent
    // when it can't be formed.
    virtual std::optional<std::int64_t> wallSeconds(std::int64_t t) const = 0;

    // The time hour:minute:00 on the day that holds `day`. Where a clock change skips that time,
    // the next time that exists; where it repeats it, the first of the two. None when the hour or
    // minute is out of range or the day can't be formed.
    std::optional<Date> dateOnDay(Date day, std::int64_t hour, std::int64_t minute) const;
    // The hour and minute at `date` (00:00 when it can't be formed).
    TimeOfDay timeOfDay(Date date) const;
    // The first instant of the day that holds `date` (not always 00:00, where midnight is
    // skipped); `date` itself when no day can be formed.
    Date startOfDay(Date date) const;

private:
    std::optional<Date> instantOfWall(std::int64_t wall) const;
};

// Day 1 is 0001-01-01 of the proleptic Gregorian calendar.
std::int64_t gregorianDayOrdinal(std::int64_t year, unsigned month, unsigned day);

} // namespace ampette
