/*
 * Drives the monitor entirely through fakes and appends every callback to one list, so that kind
 * and order are compared together. Rules about time are tested with tickAt, which sets the clock
 * and calls tick directly, mostly on a monitor that was never started. Notices need start, which
 * registers the observers, and then a run of the manual loop, where they wait until handled. Since
 * take empties the list, each check sees only what was raised after the previous one.
 */
#include "sources/SystemMonitor.h"

#include "FakeCalendar.h"
#include "FakeIdleTime.h"
#include "FakeLowPowerMode.h"
#include "FakeRandom.h"
#include "FakeThermalState.h"
#include "FakeWorkspaceNotices.h"
#include "ManualMainLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace ampette;
using namespace ampette::test;

namespace {

using Calls = std::vector<std::string>;

// This is 20000 times 86400, so adding 2 hours really gives hour 2 of the day.
constexpr Date midnight = 1'728'000'000.0; // a UTC midnight; FakeCalendar counts hours in UTC
constexpr Date noon = midnight + 12 * 3600.0;
constexpr double hours = 3600.0;
constexpr double minutes = 60.0;

class SystemMonitorTest : public ::testing::Test {
protected:
    ManualClock clock{noon};
    ManualMainLoop loop{clock};
    FakeCalendar calendar;
    FakeRandom random;
    FakeIdleTime idle;
    FakeThermalState thermal;
    FakeLowPowerMode lowPower;
    FakeWorkspaceNotices workspace;
    Calls calls;
    std::thread::id callbackThread;
    // Declared last and so destroyed first, while the fakes it observes and the list its callbacks
    // write to still exist.
    std::shared_ptr<SystemMonitor> monitor;

    // Used when a test has queued no draw of its own. It lies far above the 0.03 limit, so no
    // ambient remark appears by chance.
    SystemMonitorTest() { random.uniformFallback = 0.99; }

    SystemMonitor& make(Date at)
    {
        // Must come before the construction, because the monitor measures the first ambient wait
        // from its creation. The low-power baseline is read there too, so tests set that fake
        // before calling make.
        clock.set(at);
        monitor = std::make_shared<SystemMonitor>(
            SystemMonitor::Platform{workspace, thermal, lowPower, idle, calendar, clock, random, loop},
            [this](BatteryEvent event) {
                callbackThread = std::this_thread::get_id();
                calls.emplace_back(rawValue(event));
            },
            [this] {
                callbackThread = std::this_thread::get_id();
                calls.emplace_back("ambient");
            });
        return *monitor;
    }

    SystemMonitor& makeStarted(Date at)
    {
        make(at).start();
        return *monitor;
    }

    // One tick at `at` with the given idle seconds; gives what it raised.
    Calls tickAt(Date at, double idleSeconds)
    {
        // Moving the clock by hand runs no timer, so the tick below is the only one, even when the
        // time jumps by hours or goes back.
        clock.set(at);
        idle.seconds = idleSeconds;
        monitor->tick();
        return take();
    }

    Calls take() { return std::exchange(calls, {}); }
};

TEST_F(SystemMonitorTest, NothingAtCreationOrStartAndTheFirstTickComesAMinuteLater)
{
    idle.seconds = 600;
    lowPower.enabled = true;
    make(midnight + 2 * hours + 30 * minutes); // late night, idle: the first tick will say so
    EXPECT_EQ(lowPower.reads, 1);               // the baseline
    monitor->start();
    loop.runPending();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(idle.reads, 0);
    EXPECT_EQ(workspace.observerCount(), 2u);
    EXPECT_EQ(thermal.observerCount(), 1u);
    EXPECT_EQ(lowPower.observerCount(), 1u);

    // Stops just short of the minute; the remaining 0.1 s completes it, which pins the first tick
    // to 60 s after start.
    loop.advance(59.9);
    EXPECT_TRUE(calls.empty());
    loop.advance(0.1);
    EXPECT_EQ(take(), (Calls{"late_night", "idle_flirt"}));
    loop.advance(60);
    EXPECT_EQ(idle.reads, 2);
    // Still one after two ticks: the timer repeats and is not scheduled anew each minute.
    EXPECT_EQ(loop.timersScheduled(), 1);
}

TEST_F(SystemMonitorTest, LateNightOncePerNightFromTwoToBeforeFive)
{
    make(midnight);
    const struct {
        double sinceMidnight;
        bool raises;
    } rows[] = {
        {1 * hours + 59 * minutes, false},
        {2 * hours, true},
        {2 * hours + 1 * minutes, false},
        {4 * hours + 59 * minutes, false},
        {5 * hours, false},
        {23 * hours, false},
        {24 * hours + 1 * hours + 59 * minutes, false}, // the next night
        {24 * hours + 3 * hours, true},
        {24 * hours + 4 * hours + 59 * minutes + 59, false},
        {48 * hours + 4 * hours + 59 * minutes + 59, true}, // last second of the third night
    };
    // All rows share one monitor, so their order matters. The raise at 02:00 silences 02:01 and
    // 04:59 of that night, and hour 27, which is 03:00 on the next day, raises again.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sinceMidnight);
        EXPECT_EQ(tickAt(midnight + row.sinceMidnight, 0), row.raises ? Calls{"late_night"} : Calls{});
    }
}

TEST_F(SystemMonitorTest, WithoutADayNumberEveryNightCountsAsDayZero)
{
    // The first night still raises, so day zero is not mistaken for a night already announced. The
    // second night gets the same number and stays silent.
    calendar.dayOf = [](Date) { return std::optional<std::int64_t>{}; };
    make(midnight);
    EXPECT_EQ(tickAt(midnight + 2 * hours, 0), Calls{"late_night"});
    EXPECT_EQ(tickAt(midnight + 24 * hours + 2 * hours, 0), Calls{});
}

TEST_F(SystemMonitorTest, WakingLateAtNightAlsoSaysSoOncePerNight)
{
    const struct {
        const char* name;
        double wakeSinceMidnight;
        bool lateNightAlreadyCame;
        Calls expected;
    } rows[] = {
        {"03:10", 3 * hours + 10 * minutes, false, {"wake", "late_night"}},
        {"07:00", 7 * hours, false, {"wake"}},
        {"03:10, after a tick at 02:05", 3 * hours + 10 * minutes, true, {"wake"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Date wake = midnight + row.wakeSinceMidnight;
        // The tick runs on a monitor not yet started and marks this night as announced. The wake
        // at 03:10 falls on the same day, so it brings no second late_night.
        if (row.lateNightAlreadyCame) {
            make(midnight + 2 * hours + 5 * minutes);
            ASSERT_EQ(tickAt(midnight + 2 * hours + 5 * minutes, 0), Calls{"late_night"});
        } else {
            make(wake);
        }
        // Started at the wake time, so that no tick falls due before the notice is handled.
        clock.set(wake);
        monitor->start();
        workspace.postDidWake();
        loop.runPending();
        EXPECT_EQ(take(), row.expected);
    }
}

TEST_F(SystemMonitorTest, IdleFlirtFromFiveIdleMinutesWithItsOwnHalfHourCooldown)
{
    make(noon);
    const struct {
        double since;
        double idleSeconds;
        bool raises;
    } rows[] = {
        {1 * minutes, 299, false},
        {2 * minutes, 300, true},
        {3 * minutes, 360, false},
        {4 * minutes, 0, false},                 // back at the keyboard
        {22 * minutes, 300, false},              // idle again 20 minutes after the last one
        {2 * minutes + 1799, 1000, false},
        {2 * minutes + 1800, 300, true},
        {2 * minutes + 1800 + 1800, 5000, true}, // still idle: again every half hour
    };
    // One monitor takes all rows. The raise at 2 minutes starts the 1800 s wait, and activity at 4
    // minutes does not restart or end it: at 22 minutes only 1200 s have passed, while exactly
    // 1800 s is enough.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.since);
        EXPECT_EQ(tickAt(noon + row.since, row.idleSeconds), row.raises ? Calls{"idle_flirt"} : Calls{});
    }
}

TEST_F(SystemMonitorTest, AmbientDrawOnlyWhileActiveAndTwoHoursApart)
{
    const struct {
        double sinceCreation;
        double idleSeconds;
        double draw;
        bool drawn;
        bool asks;
    } rows[] = {
        {7200, 479, 0.029, true, true},
        {7200, 479, 0.03, true, false},
        {7200, 0, 0.0, true, true},
        {7200, 480, 0.0, false, false},
        {7199, 0, 0.0, false, false},
        {7200, std::numeric_limits<double>::quiet_NaN(), 0.0, false, false},
    };
    // Each row gets a new monitor, so its wait starts at noon again. The count of draws shows that
    // the conditions come before chance: idle 480 or 7199 s since creation uses no draw. A NaN
    // idle time fails every ordered comparison and so does not count as active.
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.sinceCreation << " s, idle " << row.idleSeconds << ", draw "
                                        << row.draw);
        random.uniforms = {row.draw};
        random.uniformCalls = 0;
        make(noon);
        const Calls got = tickAt(noon + row.sinceCreation, row.idleSeconds);
        // Only ambient is counted, since idle times of 479 and 480 also pass the 300 s limit and
        // raise idle_flirt in the same tick.
        EXPECT_EQ(std::count(got.begin(), got.end(), "ambient"), row.asks ? 1 : 0);
        EXPECT_EQ(random.uniformCalls, row.drawn ? 1 : 0);
    }
}

TEST_F(SystemMonitorTest, AmbientWaitsTwoHoursAfterTheLastRemark)
{
    make(noon);
    random.uniforms = {0.0};
    ASSERT_EQ(tickAt(noon + 3 * hours, 0), Calls{"ambient"});
    random.uniformCalls = 0;
    // From here any draw would win, so silence together with zero draws shows that the wait held
    // the remark back, not luck.
    random.uniformFallback = 0.0;
    EXPECT_EQ(tickAt(noon + 3 * hours + 7199, 0), Calls{});
    EXPECT_EQ(random.uniformCalls, 0);
    EXPECT_EQ(tickAt(noon + 3 * hours + 7200, 0), Calls{"ambient"});
}

TEST_F(SystemMonitorTest, OneTickRaisesLateNightThenAmbientThenIdleFlirt)
{
    make(midnight);
    // The other conditions meet exactly here: 02:00 is late night, 7200 s have passed since
    // creation, and 400 s of idling lies between the flirt limit of 300 and the activity limit of
    // 480.
    random.uniforms = {0.0};
    EXPECT_EQ(tickAt(midnight + 2 * hours, 400), (Calls{"late_night", "ambient", "idle_flirt"}));
}

TEST_F(SystemMonitorTest, ThermalNoticesRaiseRunningHotForSeriousAndCritical)
{
    makeStarted(noon);
    const struct {
        ThermalState state;
        Calls expected;
    } rows[] = {
        {ThermalState::fair, {}},
        {ThermalState::serious, {"running_hot"}},
        {ThermalState::critical, {"running_hot"}},
        {ThermalState::serious, {"running_hot"}}, // critical back to serious: again
        {ThermalState::nominal, {}},
    };
    // Every notice is judged by its own state alone, which is why a step down from critical to
    // serious raises the event once more.
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.state));
        thermal.post(row.state);
        loop.runPending();
        EXPECT_EQ(take(), row.expected);
    }
}

TEST_F(SystemMonitorTest, LowPowerChangesAreMeasuredFromTheStateAtCreation)
{
    const struct {
        bool onAtCreation;
        std::vector<bool> notices;
        Calls expected;
    } rows[] = {
        {true, {true, false, false}, {"power_saver_off"}},
        {false, {false, true, true, false}, {"power_saver_on", "power_saver_off"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.onAtCreation);
        lowPower.enabled = row.onAtCreation;
        makeStarted(noon);
        // Only a change from the last known state raises an event. In the first row the baseline
        // is on, so the first notice is no change, the second raises power_saver_off and the third
        // repeats it silently.
        for (bool on : row.notices) {
            lowPower.post(on);
            loop.runPending();
        }
        EXPECT_EQ(take(), row.expected);
    }
}

TEST_F(SystemMonitorTest, LowPowerChangeBeforeStartIsNotReported)
{
    // The baseline taken by make is off. Setting the field afterwards posts no notice, so the
    // first one to arrive after start is the first comparison, on against off.
    lowPower.enabled = false;
    make(noon);
    lowPower.enabled = true; // changed between creation and start: the notice came too early
    monitor->start();
    lowPower.post(true);
    loop.runPending();
    EXPECT_EQ(take(), Calls{"power_saver_on"}); // measured against the baseline, not against start
}

TEST_F(SystemMonitorTest, EverySleepAndWakeNoticeRaisesItsEvent)
{
    makeStarted(noon);
    // Notices of the same kind in a row are not merged, and one run of the loop handles all five
    // in the order they were posted.
    workspace.postWillSleep();
    workspace.postWillSleep();
    workspace.postDidWake();
    workspace.postWillSleep();
    workspace.postDidWake();
    loop.runPending();
    EXPECT_EQ(take(), (Calls{"sleep", "sleep", "wake", "sleep", "wake"}));
}

TEST_F(SystemMonitorTest, AClockSetBackHoldsBackIdleFlirtAndAmbient)
{
    make(noon);
    random.uniforms = {0.0};
    // Three hours after creation, so the ambient wait of 7200 s is over and both marks are set to
    // this moment.
    const Date flirt = noon + 3 * hours;
    ASSERT_EQ(tickAt(flirt, 400), (Calls{"ambient", "idle_flirt"}));

    random.uniformFallback = 0.0;
    random.uniformCalls = 0;
    // The interval is now -3600 s, which is below both waits. The old marks must also survive this
    // tick, as the checks below still count 1800 and 7200 s from the first remark.
    EXPECT_EQ(tickAt(flirt - 1 * hours, 400), Calls{});
    EXPECT_EQ(tickAt(flirt + 1799, 400), Calls{});
    EXPECT_EQ(random.uniformCalls, 0);
    EXPECT_EQ(tickAt(flirt + 1800, 400), Calls{"idle_flirt"});
    EXPECT_EQ(tickAt(flirt + 7199, 0), Calls{});
    EXPECT_EQ(tickAt(flirt + 7200, 0), Calls{"ambient"});
}

TEST_F(SystemMonitorTest, NoticesFromAnotherThreadAreHandledOnTheMainLoop)
{
    makeStarted(noon);
    std::thread poster([this] {
        thermal.post(ThermalState::critical);
        workspace.postWillSleep();
        lowPower.post(true);
    });
    // Joined before the list is read, so all three notices are surely queued and an empty list
    // means that none was handled on the posting thread.
    poster.join();
    EXPECT_TRUE(calls.empty());
    loop.runPending();
    EXPECT_EQ(take(), (Calls{"running_hot", "sleep", "power_saver_on"}));
    EXPECT_EQ(callbackThread, std::this_thread::get_id());
}

TEST_F(SystemMonitorTest, AGoneMonitorDoesNothing)
{
    makeStarted(noon);
    idle.seconds = 600;
    workspace.postWillSleep(); // queued before the monitor goes
    monitor.reset();
    EXPECT_EQ(workspace.observerCount(), 0u);
    EXPECT_EQ(thermal.observerCount(), 0u);
    EXPECT_EQ(lowPower.observerCount(), 0u);
    thermal.post(ThermalState::critical);
    // Runs the queued sleep notice, which must find its monitor gone, and passes ten minutes in
    // which a surviving timer would have read the idle time.
    loop.advance(10 * minutes);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(idle.reads, 0);
}

} // namespace
