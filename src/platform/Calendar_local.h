#pragma once

#include "platform/Calendar.h"

namespace ampette {

// Gregorian calendar in the local time zone as it is at each call (TZ, else /etc/localtime).
class LocalCalendar final : public Calendar {
public:
    int hour(Date date) const override;
    std::optional<std::int64_t> dayOrdinal(Date date) const override;
    std::optional<std::int64_t> wallSeconds(std::int64_t t) const override;
};

} // namespace ampette
