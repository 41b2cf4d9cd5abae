/*
 * Checks how a stored hour of day and a moment on a given local day convert into each other,
 * including days when the clocks change. Expected moments are built in UTC, while a Zone object
 * switches the process time zone around the LocalDay calls, so those results do not depend on the
 * machine. The HourDate tests set up no Zone and compare with UTC dates, so they need a process
 * whose local time is UTC on 2024-06-01.
 */
#include "ui/HourDateBinding.h"
#include "ui/LocalDay.h"

#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

using namespace ampette;

namespace {

// timegm reads the fields as UTC whatever TZ says, so a date made while a Zone is alive stays the
// same.
Date utc(int year, int month, int day, int hour, int minute = 0)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    return static_cast<Date>(timegm(&tm));
}

// Puts the process in a time zone for the life of the object.
class Zone {
public:
    explicit Zone(const char* tz) : env("TZ", std::string(tz)) { tzset(); }

private:
    // Members are destroyed in reverse order, so reread must stand before env. The other way
    // round, tzset would read the test's zone again and leave it in force for later tests.
    struct Reread {
        ~Reread() { tzset(); }
    } reread; // after env has put the old zone back
    test::ScopedEnv env;
};

// US Eastern rules: clocks go 02:00 -> 03:00 on 2024-03-10 and 02:00 -> 01:00 on 2024-11-03.
constexpr const char* eastern = "EST5EDT,M3.2.0,M11.1.0";
// Clocks go 00:00 -> 01:00 on the first Sunday of November (2018-11-04), so that day has no midnight.
constexpr const char* noMidnight = "<-03>3<-02>,M11.1.0/0,M2.3.0/0";

} // namespace

// The day column is some moment within the local day, not its start. On 2024-03-10 Eastern time is
// UTC-5 until 07:00 UTC, when 02:00 turns into 03:00, so hours 2 and 3 both give 07:00 UTC. On
// 2024-11-03 01:00 occurs at 05:00 and 06:00 UTC, and the earlier one is expected.
TEST(LocalDay, DatesOnADayAcrossClockChanges)
{
    const struct {
        const char* name;
        const char* tz;
        Date day;
        int hour;
        Date expected;
    } cases[] = {
        {"plain day", "UTC0", utc(2024, 6, 1, 15, 30), 22, utc(2024, 6, 1, 22)},
        {"skipped hour gives the next time that exists", eastern, utc(2024, 3, 10, 17), 2, utc(2024, 3, 10, 7)},
        {"hour after the gap", eastern, utc(2024, 3, 10, 17), 3, utc(2024, 3, 10, 7)},
        {"hour before the gap", eastern, utc(2024, 3, 10, 17), 1, utc(2024, 3, 10, 6)},
        {"repeated hour gives the first of the two", eastern, utc(2024, 11, 3, 17), 1, utc(2024, 11, 3, 5)},
        {"hour after the repeat", eastern, utc(2024, 11, 3, 17), 2, utc(2024, 11, 3, 7)},
        {"skipped midnight", noMidnight, utc(2018, 11, 4, 15), 0, utc(2018, 11, 4, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Zone zone(c.tz);
        const auto date = localDateOnDay(c.day, c.hour, 0);
        ASSERT_TRUE(date.has_value());
        EXPECT_EQ(*date, c.expected) << "off by " << (*date - c.expected) << " s";
    }
}

TEST(LocalDay, StartOfDayIsTheFirstInstantTheDayHas)
{
    {
        const Zone zone(eastern);
        EXPECT_EQ(startOfLocalDay(utc(2024, 3, 10, 17)), utc(2024, 3, 10, 5));
    }
    {
        const Zone zone(noMidnight);
        // The day begins at 01:00 local time, which at UTC-2 is 03:00 UTC.
        EXPECT_EQ(startOfLocalDay(utc(2018, 11, 4, 15)), utc(2018, 11, 4, 3));
        EXPECT_EQ(localTimeOfDay(startOfLocalDay(utc(2018, 11, 4, 15))).hour, 1);
    }
}

TEST(HourDate, GetShowsTheStoredHourOnTheBindingsDay)
{
    const Date dayStart = utc(2024, 6, 1, 0);
    const struct {
        std::optional<std::int64_t> hour;
        Date expected;
    } cases[] = {
        {std::nullopt, utc(2024, 6, 1, 22)}, // absent: 22, for "To" as well
        {6, utc(2024, 6, 1, 6)},
        {0, dayStart},
        {23, utc(2024, 6, 1, 23)},
        {30, dayStart}, // no such hour: the start of the day
        {-1, dayStart},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hourDateGet(c.hour, dayStart), c.expected) << (c.hour ? std::to_string(*c.hour) : "none");
}

TEST(HourDate, SetStoresThePickedHourAndDropsMinutes)
{
    OptionalHour hour;
    int announced = 0;
    auto token = hour.subscribe([&](const std::optional<std::int64_t>&) { ++announced; });
    // Drops any call made by subscribing itself, so that only the assignments below count.
    announced = 0;
    HourDateBinding binding(hour, utc(2024, 6, 1, 9, 12));
    const auto picked = binding.dateAt(23, 45);
    ASSERT_TRUE(picked.has_value());
    binding.set(*picked);
    EXPECT_EQ(hour.get(), std::optional<std::int64_t>(23));
    EXPECT_EQ(binding.get(), utc(2024, 6, 1, 23));
    // Another minute of the same hour assigns the same hour again.
    hourDateSet(hour, utc(2024, 6, 1, 23, 10));
    // One from binding.set and one from hourDateSet: storing 23 over 23 still announces.
    EXPECT_EQ(announced, 2);
}
