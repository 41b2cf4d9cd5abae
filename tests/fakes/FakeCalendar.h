#pragma once

#include "platform/Calendar.h"

#include <cmath>
#include <functional>

namespace ampette::test {

// A calendar in UTC with no time zone, or one whose answers a test sets outright.
class FakeCalendar final : public Calendar {
public:
    std::function<int(Date)> hourOf = [](Date d) {
        return static_cast<int>(std::fmod(std::floor(d / 3600.0), 24.0) + 24) % 24;
    };
    std::function<std::optional<std::int64_t>(Date)> dayOf = [](Date d) -> std::optional<std::int64_t> {
        return static_cast<std::int64_t>(std::floor(d / 86400.0)) + 719163;
    };

    int hour(Date date) const override { return hourOf(date); }
    std::optional<std::int64_t> dayOrdinal(Date date) const override { return dayOf(date); }
};

} // namespace ampette::test
