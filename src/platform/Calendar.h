#pragma once

#include "platform/Clock.h"

#include <cstdint>
#include <optional>

namespace ampette {

// The user's current calendar, in local time.
class Calendar {
public:
    virtual ~Calendar() = default;
    // Hour of the day, 0 to 23.
    virtual int hour(Date date) const = 0;
    // Ordinal of the day within the era (0001-01-01 is day 1); absent when it can't be formed.
    virtual std::optional<std::int64_t> dayOrdinal(Date date) const = 0;
};

} // namespace ampette
