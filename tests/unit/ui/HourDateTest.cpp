#include "ui/HourDateBinding.h"

#include "FakeCalendar.h"
#include "UtcDate.h"

#include <gtest/gtest.h>

#include <string>

using namespace ampette;
using ampette::test::utc;

TEST(HourDate, GetShowsTheStoredHourOnTheBindingsDay)
{
    const test::FakeCalendar calendar;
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
        EXPECT_EQ(hourDateGet(c.hour, dayStart, calendar), c.expected) << (c.hour ? std::to_string(*c.hour) : "none");
}

TEST(HourDate, SetStoresThePickedHourAndDropsMinutes)
{
    const test::FakeCalendar calendar;
    OptionalHour hour;
    int announced = 0;
    auto token = hour.subscribe([&](const std::optional<std::int64_t>&) { ++announced; });
    announced = 0;
    HourDateBinding binding(hour, calendar, utc(2024, 6, 1, 9, 12));
    const auto picked = binding.dateAt(23, 45);
    ASSERT_TRUE(picked.has_value());
    binding.set(*picked);
    EXPECT_EQ(hour.get(), std::optional<std::int64_t>(23));
    EXPECT_EQ(binding.get(), utc(2024, 6, 1, 23));
    // Another minute of the same hour assigns the same hour again.
    hourDateSet(hour, utc(2024, 6, 1, 23, 10), calendar);
    EXPECT_EQ(announced, 2);
}

TEST(HourDate, TheDayAndTheHourAreTheGivenCalendars)
{
    const test::FakeCalendar kolkata(5 * 3600 + 1800); // UTC+05:30, whatever zone the process is in
    OptionalHour hour;
    // 20:00 UTC is already 01:30 of the next day there.
    HourDateBinding binding(hour, kolkata, utc(2024, 6, 1, 20));
    EXPECT_EQ(binding.get(), utc(2024, 6, 2, 16, 30)); // 22:00 on 2 June
    const auto picked = binding.dateAt(7, 15);
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(*picked, utc(2024, 6, 2, 1, 45));
    binding.set(*picked);
    EXPECT_EQ(hour.get(), std::optional<std::int64_t>(7));
    EXPECT_EQ(kolkata.timeOfDay(*picked).hour, 7);
    EXPECT_EQ(kolkata.timeOfDay(*picked).minute, 15);
}
