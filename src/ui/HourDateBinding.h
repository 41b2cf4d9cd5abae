#pragma once

#include "core/Published.h"
#include "platform/Clock.h"

#include <cstdint>
#include <optional>

namespace ampette {

using OptionalHour = Published<std::optional<std::int64_t>>;

// The date a time picker shows for a stored hour: that hour, minute 0, on the day that starts
// at `dayStart`; 22 when the hour is absent; the start of the day when no such date exists.
Date hourDateGet(const std::optional<std::int64_t>& hour, Date dayStart);

// The picked date's local hour becomes the stored hour; minutes are dropped.
void hourDateSet(OptionalHour& hour, Date picked);

// A time picker's two-way binding over one stored hour. The day is the one current when the
// binding is made; the form makes a new binding every time it shows the hour afresh.
class HourDateBinding {
public:
    HourDateBinding(OptionalHour& hour, Date now);

    Date get() const { return hourDateGet(hour.get(), dayStart); }
    void set(Date picked) { hourDateSet(hour, picked); }
    // The date on the binding's day at a picked time of day; none when there is no such time.
    std::optional<Date> dateAt(int hourOfDay, int minute) const;

private:
    OptionalHour& hour;
    Date dayStart;
};

} // namespace ampette
