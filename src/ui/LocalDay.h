#pragma once

#include "platform/Clock.h"

#include <cstdint>
#include <optional>

namespace ampette {

// Dates on a day of the local calendar (the process's time zone, TZ honoured).

// The local time hour:minute:00 on the day that holds `day`. Where a clock change skips that
// time, the next time that exists; where it repeats it, the first of the two. None when the hour
// or minute is out of range or the day can't be formed.
std::optional<Date> localDateOnDay(Date day, std::int64_t hour, std::int64_t minute);

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
};

// The local hour and minute at `date` (00:00 when it can't be formed).
TimeOfDay localTimeOfDay(Date date);

// The first instant of the local day that holds `date` (not always 00:00, where midnight is
// skipped); `date` itself when no day can be formed.
Date startOfLocalDay(Date date);

} // namespace ampette
