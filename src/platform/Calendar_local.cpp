#include "platform/Calendar_local.h"

#include <cmath>
#include <ctime>

namespace ampette {

namespace {

std::optional<std::tm> localTime(Date date)
{
    if (!std::isfinite(date))
        return std::nullopt;
    const double whole = std::floor(date);
    if (whole < -1e15 || whole > 1e15)
        return std::nullopt;
    const std::time_t t = static_cast<std::time_t>(whole);
    // localtime_r reads the zone only once per process; tzset looks again (TZ, or a changed
    // /etc/localtime), so a zone set while running counts from the next call.
    tzset();
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr)
        return std::nullopt;
    return tm;
}

std::int64_t dayOrdinalOf(const std::tm& tm)
{
    return gregorianDayOrdinal(std::int64_t{tm.tm_year} + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                               static_cast<unsigned>(tm.tm_mday));
}

} // namespace

int LocalCalendar::hour(Date date) const
{
    const auto tm = localTime(date);
    return tm ? tm->tm_hour : 0;
}

std::optional<std::int64_t> LocalCalendar::dayOrdinal(Date date) const
{
    const auto tm = localTime(date);
    if (!tm)
        return std::nullopt;
    return dayOrdinalOf(*tm);
}

std::optional<std::int64_t> LocalCalendar::wallSeconds(std::int64_t t) const
{
    const auto tm = localTime(static_cast<Date>(t));
    if (!tm)
        return std::nullopt;
    const std::int64_t days = dayOrdinalOf(*tm) - gregorianDayOrdinal(1970, 1, 1);
    return days * 86400 + tm->tm_hour * 3600 + tm->tm_min * 60 + tm->tm_sec;
}

} // namespace ampette
