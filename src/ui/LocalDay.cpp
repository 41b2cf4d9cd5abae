#include "ui/LocalDay.h"

#include "platform/Calendar_local.h"

#include <cmath>
#include <ctime>
#include <set>

namespace ampette {

namespace {

constexpr std::int64_t hourSeconds = 3600;
// Wider than any UTC offset in use (-12 h to +14 h), so the instants that show a given wall time
// all lie within this distance of it.
constexpr std::int64_t reach = 15 * hourSeconds;

// The local wall-clock time at instant t, counted in seconds as if it were UTC.
std::optional<std::int64_t> wallSeconds(std::int64_t t)
{
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    if (localtime_r(&tt, &tm) == nullptr)
        return std::nullopt;
    const std::int64_t days = gregorianDayOrdinal(std::int64_t{tm.tm_year} + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                                                  static_cast<unsigned>(tm.tm_mday)) -
                              gregorianDayOrdinal(1970, 1, 1);
    return days * 86400 + tm.tm_hour * hourSeconds + tm.tm_min * 60 + tm.tm_sec;
}

// The first instant whose wall time is `wall`, or, when no instant has it, the first one after.
std::optional<Date> instantOfWall(std::int64_t wall)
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

} // namespace

std::optional<Date> localDateOnDay(Date day, std::int64_t hour, std::int64_t minute)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return std::nullopt;
    const auto ordinal = LocalCalendar{}.dayOrdinal(day);
    if (!ordinal)
        return std::nullopt;
    const std::int64_t midnight = (*ordinal - gregorianDayOrdinal(1970, 1, 1)) * 86400;
    return instantOfWall(midnight + hour * hourSeconds + minute * 60);
}

TimeOfDay localTimeOfDay(Date date)
{
    if (!(date > -1e15 && date < 1e15))
        return {};
    const auto wall = wallSeconds(static_cast<std::int64_t>(std::floor(date)));
    if (!wall)
        return {};
    const std::int64_t secondOfDay = ((*wall % 86400) + 86400) % 86400;
    return {static_cast<int>(secondOfDay / hourSeconds), static_cast<int>(secondOfDay % hourSeconds / 60)};
}

Date startOfLocalDay(Date date)
{
    return localDateOnDay(date, 0, 0).value_or(date);
}

} // namespace ampette
