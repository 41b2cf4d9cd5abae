#pragma once

#include "platform/Calendar.h"

#include <cmath>
#include <cstdint>
#include <functional>

namespace ampette::test {

// A calendar in UTC, or at a fixed offset from it, with no process time zone involved; a test
// may also set its hour and day answers outright.
class FakeCalendar final : public Calendar {
public:
    explicit FakeCalendar(std::int64_t utcOffsetSeconds = 0) : utcOffset(utcOffsetSeconds) {}

    // Declared first: the answers below are made from it.
    const std::int64_t utcOffset;

    std::function<int(Date)> hourOf = [offset = utcOffset](Date d) {
        return static_cast<int>(std::fmod(std::floor((d + static_cast<double>(offset)) / 3600.0), 24.0) + 24) % 24;
    };
    std::function<std::optional<std::int64_t>(Date)> dayOf = [offset = utcOffset](Date d) -> std::optional<std::int64_t> {
        return static_cast<std::int64_t>(std::floor((d + static_cast<double>(offset)) / 86400.0)) + 719163;
    };

    int hour(Date date) const override { return hourOf(date); }
    std::optional<std::int64_t> dayOrdinal(Date date) const override { return dayOf(date); }
    std::optional<std::int64_t> wallSeconds(std::int64_t t) const override { return t + utcOffset; }
};

} // namespace ampette::test
