#include "platform/Calendar.h"

#include <cmath>
#include <set>

namespace ampette {

namespace {

constexpr std::int64_t hourSeconds = 3600;
// Wider than any UTC offset in use (-12 h to +14 h), so the instants that show a given wall time
// all lie within this distance of it.
constexpr std::int64_t reach = 15 * hourSeconds;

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

// The first instant whose wall time is `wall`, or, when no instant has it, the first one after.
std::optional<Date> Calendar::instantOfWall(std::int64_t wall) const
{
    // The offsets in force around that wall time; each gives one candidate instant.
    std::set<std::int64_t> offsets;
    for (std::int64_t t = wall - reach; t <= wall + reach; t += hourSeconds / 2) {
        const auto w = wallSeconds(t);
        if (!w)
            return std::nullopt;
        offsets.insert(*w - t);
    }
    std::optional<std::int64_t> first;
    for (const std::int64_t offset : offsets) {
        const std::int64_t candidate = wall - offset;
        if (wallSeconds(candidate) == wall && (!first || candidate < *first))
            first = candidate;
    }
    if (first)
        return static_cast<Date>(*first);

    // Skipped by a clock change: the instant the clock jumps past it.
    std::int64_t before = wall - reach; // shows a time before `wall`
    std::int64_t after = wall + reach;  // shows a time after it
    while (after - before > 1) {
        const std::int64_t mid = before + (after - before) / 2;
        const auto w = wallSeconds(mid);
        if (!w)
            return std::nullopt;
        (*w > wall ? after : before) = mid;
    }
    return static_cast<Date>(after);
}

std::optional<Date> Calendar::dateOnDay(Date day, std::int64_t hour, std::int64_t minute) const
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return std::nullopt;
    const auto ordinal = dayOrdinal(day);
    if (!ordinal)
        return std::nullopt;
    const std::int64_t midnight = (*ordinal - gregorianDayOrdinal(1970, 1, 1)) * 86400;
    return instantOfWall(midnight + hour * hourSeconds + minute * 60);
}

TimeOfDay Calendar::timeOfDay(Date date) const
{
    if (!(date > -1e15 && date < 1e15))
        return {};
    const auto wall = wallSeconds(static_cast<std::int64_t>(std::floor(date)));
    if (!wall)
        return {};
    const std::int64_t secondOfDay = ((*wall % 86400) + 86400) % 86400;
    return {static_cast<int>(secondOfDay / hourSeconds), static_cast<int>(secondOfDay % hourSeconds / 60)};
}

Date Calendar::startOfDay(Date date) const
{
    return dateOnDay(date, 0, 0).value_or(date);
}

} // namespace ampette
