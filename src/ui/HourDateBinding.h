#pragma once

#include "core/Published.h"
#include "platform/Clock.h"

#include <cstdint>
#include <optional>

namespace ampette {

class Calendar;

using OptionalHour = Published<std::optional<std::int64_t>>;

// The date a time picker shows for a stored hour: that hour, minute 0, on the day that starts
// at `dayStart`; 22 when the hour is absent; the start of the day when no such date exists.
Date hourDateGet(const std::optional<std::int64_t>& hour, Date dayStart, const Calendar& calendar);

// The picked date's hour becomes the stored hour; minutes are dropped.
void hourDateSet(OptionalHour& hour, Date picked, const Calendar& calendar);

// A time picker's two-way binding over one stored hour, on the days of `calendar`, which must
// outlive it. The day is the one current when the binding is made; the form makes a new binding
// every time it shows the hour afresh.
class HourDateBinding {
public:
    HourDateBinding(OptionalHour& hour, const Calendar& calendar, Date now);

    Date get() const { return hourDateGet(hour.get(), dayStart, calendar); }
    void set(Date picked) { hourDateSet(hour, picked, calendar); }
    // The date on the binding's day at a picked time of day; none when there is no such time.
    std::optional<Date> dateAt(int hourOfDay, int minute) const;

private:
    OptionalHour& hour;
    const Calendar& calendar;
    Date dayStart;
};

} // namespace ampette
