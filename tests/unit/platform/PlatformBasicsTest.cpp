/*
 * Checks the local calendar, the system's random source and the hand-driven main loop used by
 * other tests. The calendar tests set TZ through a guard that puts the old value back, with POSIX
 * zone rules written out so that no zone database is needed. Expected instants are given in UTC.
 * The main loop runs on a manual clock that moves only when told to.
 */
#include "ManualMainLoop.h"
#include "UtcDate.h"
#include "platform/Calendar_local.h"
#include "platform/Random_system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using namespace ampette;
using ampette::test::ManualClock;
using ampette::test::ManualMainLoop;
using ampette::test::utc;

namespace {

// Runs the body with TZ set, restoring it after.
class TimeZone {
public:
    explicit TimeZone(const char* tz)
    {
        // The value is copied, since setenv may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv("TZ"))
            previous = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~TimeZone()
    {
        // An unset TZ is not the same as an empty one, so it is removed again instead of being set
        // to "".
        if (previous)
            setenv("TZ", previous->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> previous;
};

// US Eastern rules: clocks go 02:00 -> 03:00 on 2024-03-10 and 02:00 -> 01:00 on 2024-11-03.
constexpr const char* eastern = "EST5EDT,M3.2.0,M11.1.0";
// Clocks go 00:00 -> 01:00 on the first Sunday of November (2018-11-04), so that day has no midnight.
constexpr const char* noMidnight = "<-03>3<-02>,M11.1.0/0,M2.3.0/0";

} // namespace

TEST(LocalCalendar, HourAndDayFollowTheLocalZone)
{
    TimeZone tz("IST-5:30"); // POSIX form: UTC+05:30, needs no zone database
    LocalCalendar calendar;
    // 2026-12-20 21:00:00 UTC is 2026-12-21 02:30 in Kolkata.
    const Date t = 1797800400.0;
    EXPECT_EQ(calendar.hour(t), 2);
    EXPECT_EQ(calendar.dayOrdinal(t), gregorianDayOrdinal(2026, 12, 21));
    // One day later in seconds is the next ordinal here, as this zone has no clock changes.
    EXPECT_EQ(*calendar.dayOrdinal(t + 86400) - *calendar.dayOrdinal(t), 1);
}

TEST(LocalCalendar, HourFollowsAZoneChangeWhileRunning)
{
    // A laptop that travels gets a new zone while the program runs; nobody calls tzset for it.
    TimeZone tz("UTC0");
    LocalCalendar calendar;
    const Date t = 1797800400.0; // 21:00 UTC
    EXPECT_EQ(calendar.hour(t), 21);
    // Changes the variable without tzset, so the calendar itself has to notice. 21:00 UTC plus
    // 5:30 is 02:30, hence hour 2.
    setenv("TZ", "IST-5:30", 1);
    EXPECT_EQ(calendar.hour(t), 2);
}

TEST(LocalCalendar, DayOrdinalMatchesKnownDates)
{
    EXPECT_EQ(gregorianDayOrdinal(1, 1, 1), 1);
    // Day 1 is 0001-01-01. The 1969 years before 1970 have 1969 * 365 + 477 leap days = 719162
    // days, so 1970 begins on day 719163.
    EXPECT_EQ(gregorianDayOrdinal(1970, 1, 1), 719163);
    EXPECT_EQ(gregorianDayOrdinal(2000, 3, 1) - gregorianDayOrdinal(2000, 2, 28), 2); // leap year
    EXPECT_EQ(gregorianDayOrdinal(1900, 3, 1) - gregorianDayOrdinal(1900, 2, 28), 1); // not leap
    LocalCalendar calendar;
    EXPECT_FALSE(calendar.dayOrdinal(std::numeric_limits<double>::quiet_NaN()).has_value());
}

TEST(LocalCalendar, DatesOnADayAcrossClockChanges)
{
    // The day may be any instant within the local day. On 2024-03-10, 02:00 doesn't exist and
    // gives 03:00 EDT, which is 07:00 UTC, the same as asking for 3. On 2024-11-03, 01:00 comes
    // twice, and the first, still EDT, is 05:00 UTC.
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
    // Made before any zone is set and used for all of them, so it must not hold on to the zone it
    // was created in.
    const LocalCalendar calendar;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TimeZone zone(c.tz);
        const auto date = calendar.dateOnDay(c.day, c.hour, 0);
        ASSERT_TRUE(date.has_value());
        EXPECT_EQ(*date, c.expected) << "off by " << (*date - c.expected) << " s";
    }
}

TEST(LocalCalendar, StartOfDayIsTheFirstInstantTheDayHas)
{
    const LocalCalendar calendar;
    {
        const TimeZone zone(eastern);
        // Midnight comes before the change, so it is still EST and 05:00 UTC, although the instant
        // passed in is already EDT.
        EXPECT_EQ(calendar.startOfDay(utc(2024, 3, 10, 17)), utc(2024, 3, 10, 5));
    }
    {
        const TimeZone zone(noMidnight);
        // The clocks jump at 00:00, which is 03:00 UTC, so the day's first instant reads 01:00.
        EXPECT_EQ(calendar.startOfDay(utc(2018, 11, 4, 15)), utc(2018, 11, 4, 3));
        EXPECT_EQ(calendar.timeOfDay(calendar.startOfDay(utc(2018, 11, 4, 15))).hour, 1);
    }
}

TEST(SystemRandom, DrawsStayInRangeAndCoverIt)
{
    SystemRandom random;
    std::vector<int> buckets(7, 0);
    for (int i = 0; i < 7000; ++i) {
        const double u = random.uniform();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
        // Scaling by a power of two is exact, so the product is whole only if the draw lies on
        // that grid.
        EXPECT_EQ(u * 0x1.0p53, std::floor(u * 0x1.0p53)); // a multiple of 2^-53
        const auto k = random.index(7);
        ASSERT_LT(k, 7u);
        ++buckets[k];
    }
    // The standard deviation of a count is about 29, so 800 lies nearly seven of them below the
    // mean and an even generator practically never fails here.
    for (int count : buckets)
        EXPECT_GT(count, 800); // 1000 expected each
    EXPECT_EQ(random.index(1), 0u);
}

TEST(ManualMainLoop, RunsTimersAndWorkInTimeOrder)
{
    ManualClock clock(100.0);
    ManualMainLoop loop(clock);
    std::vector<std::string> log;
    auto timer = loop.scheduleRepeating(3.0, [&] { log.push_back("tick@" + std::to_string(int(clock.now()))); });
    loop.asyncAfter(4.0, [&] { log.push_back("after@" + std::to_string(int(clock.now()))); });
    loop.async([&] {
        log.push_back("async@" + std::to_string(int(clock.now())));
        loop.async([&] { log.push_back("nested@" + std::to_string(int(clock.now()))); });
    });
    // Goes from 100 to 107. Work queued by running work still runs at 100, the timer fires at 103
    // and 106, and its next turn at 109 is out of reach. The clock ends at 107, not at the last
    // event.
    loop.advance(7.0);
    EXPECT_EQ(log, (std::vector<std::string>{"async@100", "nested@100", "tick@103", "after@104", "tick@106"}));
    EXPECT_EQ(clock.now(), 107.0);

    // Dropping the handle stops the timer, which would otherwise fire at 109, 112 and 115 during
    // the next advance.
    timer.reset();
    loop.advance(10.0);
    EXPECT_EQ(log.size(), 5u);
}
