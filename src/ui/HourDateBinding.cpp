/*
 * Turns a stored hour into a date on one fixed local day, and a picked date back into its hour.
 */
#include "ui/HourDateBinding.h"

#include "platform/Calendar_local.h"
#include "ui/LocalDay.h"

namespace ampette {

Date hourDateGet(const std::optional<std::int64_t>& hour, Date dayStart)
{
    // A stored 25 is out of range, so the result falls back to dayStart.
    return localDateOnDay(dayStart, hour.value_or(22), 0).value_or(dayStart);
}

void hourDateSet(OptionalHour& hour, Date picked)
{
    hour = std::int64_t{LocalCalendar{}.hour(picked)};
}

HourDateBinding::HourDateBinding(OptionalHour& hour_, Date now) : hour(hour_), dayStart(startOfLocalDay(now)) {}

std::optional<Date> HourDateBinding::dateAt(int hourOfDay, int minute) const
{
    return localDateOnDay(dayStart, hourOfDay, minute);
}

} // namespace ampette
