/*
 * Converts between a stored hour and a date on one fixed day; writing keeps just the hour, so a
 * pick of 21:45 stores 21.
 */
#include "ui/HourDateBinding.h"

#include "platform/Calendar.h"

namespace ampette {

Date hourDateGet(const std::optional<std::int64_t>& hour, Date dayStart, const Calendar& calendar)
{
    return calendar.dateOnDay(dayStart, hour.value_or(22), 0).value_or(dayStart);
}

void hourDateSet(OptionalHour& hour, Date picked, const Calendar& calendar)
{
    hour = std::int64_t{calendar.hour(picked)};
}

HourDateBinding::HourDateBinding(OptionalHour& hour_, const Calendar& calendar_, Date now)
    : hour(hour_), calendar(calendar_), dayStart(calendar_.startOfDay(now))
{
}

std::optional<Date> HourDateBinding::dateAt(int hourOfDay, int minute) const
{
    // Unlike hourDateGet, passes on a missing date, so the caller can leave the stored hour alone.
    return calendar.dateOnDay(dayStart, hourOfDay, minute);
}

} // namespace ampette
