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

} // namespace

std::int64_t gregorianDayOrdinal(std::int64_t year, unsigned month, unsigned day)
{
    // Days from civil (H. Hinnant), shifted so that 0001-01-01 is 1.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yoe = year - era * 400;
    const std::int64_t mp = (month + 9) % 12;
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t daysSinceUnixEpoch = era * 146097 + doe - 719468;
    return daysSinceUnixEpoch + 719163;
}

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
    return gregorianDayOrdinal(std::int64_t{tm->tm_year} + 1900, static_cast<unsigned>(tm->tm_mon + 1),
                               static_cast<unsigned>(tm->tm_mday));
}

} // namespace ampette
