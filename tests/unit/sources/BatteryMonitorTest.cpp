/*
 * Drives BatteryMonitor with scripted readings on a manual clock and compares the events it sends.
 * Most tests are tables: a trace is a list of polls, and runTrace sets the time and the fake
 * source for each row, polls once and checks what came out. The monitor remembers earlier readings
 * and send times, so the rows of a trace depend on those before them, while each trace starts with
 * a new Rig. The remaining tests cover the timer, the missing callback and how raw power source
 * values become a reading.
 */
#include "sources/BatteryMonitor.h"

#include "FakePowerSources.h"
#include "ManualMainLoop.h"
#include "platform/PowerSources_sysfs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

using namespace ampette;

namespace ampette {
// Lives in the namespace of Reading because GoogleTest finds PrintTo by argument-dependent lookup.
static void PrintTo(const BatteryMonitor::Reading& r, std::ostream* os)
{
    *os << (r.onAC ? "on AC at " : "on battery at ") << r.percent;
}
} // namespace ampette
using ampette::test::FakePowerSources;
using ampette::test::ManualClock;
using ampette::test::ManualMainLoop;
using E = BatteryEvent;
using Reading = BatteryMonitor::Reading;

namespace {

Reading ac(double percent) { return {true, percent}; }
Reading bat(double percent) { return {false, percent}; }
// Empty on purpose: as a row's reading it makes the source unavailable for that poll.
const std::optional<Reading> failed;

// Turns events into their text, so a failed check shows readable names. The order is kept and
// therefore compared too.
std::vector<std::string_view> keys(const std::vector<E>& events)
{
    std::vector<std::string_view> out;
    for (E e : events)
        out.push_back(rawValue(e));
    return out;
}

// The monitor is declared last because it uses all the other members, and so it is also destroyed
// first. Its callback captures this, so a Rig must stay where it was built.
struct Rig {
    ManualClock clock;
    ManualMainLoop loop{clock};
    FakePowerSources sources;
    std::vector<E> sent;
    std::shared_ptr<BatteryMonitor> monitor =
        std::make_shared<BatteryMonitor>(sources, clock, loop, [this](E e) { sent.push_back(e); });
};

// One poll: at `t` seconds the source reads `reading` (or fails); the poll sends `events`.
struct Row {
    // Counted from the start of the trace. It may be negative or fall behind the previous row, to
    // set the clock back.
    double t;
    std::optional<Reading> reading;
    std::vector<E> events;
};

struct Trace {
    const char* name;
    std::vector<Row> rows;
};

void runTrace(const Trace& trace)
{
    SCOPED_TRACE(trace.name);
    Rig rig;
    const Date t0 = rig.clock.now();
    for (const auto& row : trace.rows) {
        // Only the clock is set. The monitor is never started here, so the explicit poll below is
        // the only one in a row.
        rig.clock.set(t0 + row.t);
        if (row.reading)
            rig.sources.setBattery(row.reading->onAC, row.reading->percent);
        else
            rig.sources.setUnavailable();
        // Cleared for each row, so an empty expected list means that this very poll stays silent.
        rig.sent.clear();
        rig.monitor->poll();
        EXPECT_EQ(keys(rig.sent), keys(row.events)) << "at " << row.t << " s";
    }
}

void run(const std::vector<Trace>& traces)
{
    for (const auto& trace : traces)
        runTrace(trace);
}

} // namespace

TEST(BatteryMonitor, PlugAndLevelTransitions)
{
    // The first row of a trace only gives the reading that the next one is compared with. Falling
    // from 71 to 49 passes 69 and 50, and only the lower is sent; rising from 49 to 81 sends only
    // charge80. Full begins at 99.5, so pulling the plug after 99.4 is a plain unplugged.
    const std::vector<Trace> traces = {
        {"plug wins over the level passed with it, which is lost",
         {{0, bat(48), {}}, {3, ac(51), {E::pluggedIn}}, {6, ac(51), {}}}},
        {"pulled at full: the previous reading decides", {{0, ac(99.5), {}}, {3, bat(99.0), {E::unpluggedAtFull}}}},
        {"pulled just below full", {{0, ac(99.4), {}}, {3, bat(99.0), {E::unplugged}}}},
        {"unplug wins over drain 69", {{0, ac(70), {}}, {3, bat(68), {E::unplugged}}, {6, bat(68), {}}}},
        {"lowest of several drain levels", {{0, bat(71), {}}, {3, bat(49), {E::drain50}}}},
        {"highest of several charge levels", {{0, ac(49), {}}, {3, ac(81), {E::charge80}}}},
        {"full wins over charge 90", {{0, ac(89), {}}, {3, ac(99.5), {E::chargeFull}}}},
        {"reaching a level counts, starting on it does not",
         {{0, bat(20.5), {}}, {3, bat(20.0), {E::low20}}, {6, bat(19.0), {}}}},
        {"same on the charger", {{0, ac(49.9), {}}, {3, ac(50.0), {E::charge50}}, {6, ac(51.0), {}}}},
        {"levels count only in their own direction",
         {{0, ac(75), {}}, {3, ac(45), {}}, {6, bat(45), {E::unplugged}}, {9, bat(55), {}}}},
    };
    run(traces);
}

TEST(BatteryMonitor, CooldownGate)
{
    // Each event has its own gate of 30 s, counted from when it was last sent, not from a blocked
    // attempt. pluggedIn goes out at 3, is blocked at 9 and 18, and passes at 33. unplugged may
    // still go out at 6, only 3 s after pluggedIn.
    const std::vector<Trace> traces = {
        {"a blocked event is neither retried nor replaced by another of its list",
         {{0, bat(60), {}},
          {3, ac(60), {E::pluggedIn}},
          {6, bat(60), {E::unplugged}},
          {9, ac(60), {}},  // 6 s after the last pluggedIn
          {12, ac(60), {}}, // the reading was stored: nothing left to send
          {15, bat(48), {}}, // unplugged blocked; drain50 not sent in its place
          {18, ac(51), {}},  // pluggedIn blocked; charge50 not sent in its place
          {27, bat(51), {}},
          {33, ac(51), {E::pluggedIn}}}}, // exactly 30 s after the last one
        {"hovering across one level speaks at most every 30 s",
         {{0, bat(20.5), {}},
          {3, bat(20.0), {E::low20}},
          {6, bat(20.5), {}},
          {9, bat(19.9), {}},
          {12, bat(20.1), {}},
          {15, bat(20.0), {}},
          {30, bat(20.1), {}},
          {33, bat(20.0), {E::low20}}}},
    };
    run(traces);
}

TEST(BatteryMonitor, FullIdleAndFastDrain)
{
    // Full idle needs 1200 s at full on the charger; after the dip to 99.4 the count restarts at
    // 1209 and ends at 2409. Drain is judged over spans of at least 60 s: 80.0 to 78.5 loses 1.5
    // points in a minute and is fast, 50.5 to 49.1 loses 1.4 and is not. From 180 to 660 s, 12
    // points are lost in 8 minutes, again 1.5 a minute, just as the 600 s gate opens.
    const std::vector<Trace> traces = {
        {"full idle once a stretch; a failed reading does not end it",
         {{0, ac(100), {}},
          {600, failed, {}},
          {1197, ac(100), {}},
          {1200, ac(100), {E::fullIdle}},
          {1203, ac(100), {}},
          {1206, ac(99.4), {}},
          {1209, ac(100), {E::chargeFull}},
          {2406, ac(100), {}},
          {2409, ac(100), {E::fullIdle}}}},
        {"leaving the charger ends the stretch",
         {{0, ac(100), {}},
          {1197, bat(100), {E::unpluggedAtFull}},
          {1200, ac(100), {E::pluggedIn}},
          {2397, ac(100), {}},
          {2400, ac(100), {E::fullIdle}}}},
        {"fast drain over a minute, gated for 600 s, then sent before the level passed with it",
         {{0, bat(80.0), {}},
          {57, bat(79.0), {}},
          {60, bat(78.5), {E::drainingFast}},
          {120, bat(77.0), {}}, // as fast, but within 600 s; the anchor moves all the same
          {180, bat(76.5), {}},
          {660, bat(64.5), {E::drainingFast, E::drain69}}}},
        {"a slow drain passes its level alone", {{0, bat(50.5), {}}, {60, bat(49.1), {E::drain50}}}},
        {"the charger drops the drain anchor",
         {{0, bat(80), {}}, {30, ac(80), {E::pluggedIn}}, {33, bat(80), {E::unplugged}}, {63, bat(77), {}}}},
        {"failed readings keep the previous reading and the drain span",
         {{0, bat(21.0), {}},
          {3, failed, {}},
          {30, failed, {}},
          {57, failed, {}},
          {60, bat(19.5), {E::drainingFast, E::low20}}}},
    };
    run(traces);
}

TEST(BatteryMonitor, ClockSetBackIsShorterThanEveryLimit)
{
    // A time before the stored one counts as too little time passed, and the stored time is kept.
    // low20, sent at 3, is blocked at -3597 and sent again at 33. Likewise the full stretch and
    // the drain span still count from 0, so they end at 1200 and 60.
    const std::vector<Trace> traces = {
        {"gate",
         {{0, bat(20.5), {}},
          {3, bat(20.0), {E::low20}},
          {-3600, bat(20.5), {}},
          {-3597, bat(20.0), {}},
          {30, bat(20.5), {}},
          {33, bat(20.0), {E::low20}}}},
        {"full idle", {{0, ac(100), {}}, {-5000, ac(100), {}}, {1197, ac(100), {}}, {1200, ac(100), {E::fullIdle}}}},
        {"drain span",
         {{0, bat(80), {}}, {-600, bat(79), {}}, {59, bat(78.6), {}}, {60, bat(78.5), {E::drainingFast}}}},
    };
    run(traces);
}

TEST(BatteryMonitor, StartPollsAtOnceThenEveryThreeSeconds)
{
    Rig rig;
    rig.sources.setBattery(true, 100);
    rig.monitor->start();
    // One call before the loop has moved at all: start polls by itself and does not wait for the
    // timer.
    EXPECT_EQ(rig.sources.calls, 1);
    EXPECT_TRUE(rig.sent.empty());
    EXPECT_EQ(rig.loop.timersScheduled(), 1);

    rig.sources.setBattery(false, 100);
    rig.loop.advance(2);
    // At 2 s the timer is not yet due, so the unplugging has not been seen.
    EXPECT_EQ(rig.sources.calls, 1);
    rig.loop.advance(1);
    EXPECT_EQ(rig.sources.calls, 2);
    // The charge was 100 on the charger at the previous poll, which makes this unpluggedAtFull
    // rather than unplugged.
    EXPECT_EQ(keys(rig.sent), keys({E::unpluggedAtFull}));
    rig.loop.advance(3);
    EXPECT_EQ(rig.sources.calls, 3);

    // Gone: the timer goes quiet instead of reaching a dead monitor.
    rig.monitor.reset();
    rig.loop.advance(30);
    EXPECT_EQ(rig.sources.calls, 3);
}

TEST(BatteryMonitor, WithoutACallbackEventsGoNowhere)
{
    ManualClock clock;
    ManualMainLoop loop(clock);
    FakePowerSources sources;
    // A null callback is allowed; the poll after plugging in must drop its event instead of
    // calling it.
    const auto monitor = std::make_shared<BatteryMonitor>(sources, clock, loop, nullptr);
    sources.setBattery(false, 50);
    monitor->poll();
    sources.setBattery(true, 50);
    monitor->poll(); // pluggedIn, to no one
}

TEST(BatteryMonitor, ReadBattery)
{
    using List = PowerSources::List;
    const auto good = FakePowerSources::battery(true, 50, 100);
    // Copies the good description and replaces one key, or erases it when no value is given, so
    // each case differs from a readable source in a single field.
    const auto with = [&](const char* key, std::optional<PowerSourceValue> value) {
        auto d = good;
        if (value)
            d[key] = *value;
        else
            d.erase(key);
        return d;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::optional<List> list;
        std::optional<Reading> expected;
    };
    // A bad count gives no reading at all, while a missing or odd state only means on battery. The
    // 1 of 3 case is compared for equality, so its expected value follows the same order of
    // operations; multiplying first could round differently.
    const std::vector<Case> cases = {
        {"no information", std::nullopt, std::nullopt},
        {"no sources", List{}, std::nullopt},
        {"first source without description", List{std::nullopt, good}, std::nullopt},
        {"current missing", List{with(powersource::currentCapacityKey, std::nullopt)}, std::nullopt},
        {"current as text", List{with(powersource::currentCapacityKey, std::string("50"))}, std::nullopt},
        {"current not a number", List{with(powersource::currentCapacityKey, nan)}, std::nullopt},
        {"max missing", List{with(powersource::maxCapacityKey, std::nullopt)}, std::nullopt},
        {"max as text", List{with(powersource::maxCapacityKey, std::string("100"))}, std::nullopt},
        {"max 0", List{with(powersource::maxCapacityKey, 0.0)}, std::nullopt},
        {"max negative", List{with(powersource::maxCapacityKey, -100.0)}, std::nullopt},
        {"max infinite", List{with(powersource::maxCapacityKey, inf)}, std::nullopt},
        {"state missing is on battery", List{with(powersource::stateKey, std::nullopt)}, bat(50)},
        {"state as number is on battery", List{with(powersource::stateKey, 1.0)}, bat(50)},
        {"state must match exactly", List{with(powersource::stateKey, std::string("AC power"))}, bat(50)},
        {"only the first source counts", List{FakePowerSources::battery(false, 40), good}, bat(40)},
        {"divided first, then times 100", List{FakePowerSources::battery(true, 1, 3)}, ac(1.0 / 3.0 * 100.0)},
        {"not clamped", List{FakePowerSources::battery(true, 150, 100)}, ac(150)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.sources.list = c.list;
        EXPECT_EQ(rig.monitor->readBattery(), c.expected);
    }
}

TEST(BatteryMonitor, HasBatteryLooksAtEverySource)
{
    using List = PowerSources::List;
    auto numericType = FakePowerSources::battery(true, 50);
    // A number where text is expected: the type must not match, nor the lookup fail on it.
    numericType[powersource::typeKey] = 1.0;
    const auto peripheral = FakePowerSources::battery(true, 50, 100, powersource::peripheralBattery);
    struct Case {
        const char* name;
        std::optional<List> list;
        bool expected;
    };
    // Unlike readBattery, which gives up when the first source has no description, this looks past
    // peripherals and undescribed sources to a later internal battery.
    const std::vector<Case> cases = {
        {"no information", std::nullopt, false},
        {"no sources", List{}, false},
        {"internal battery after others", List{peripheral, std::nullopt, FakePowerSources::battery(false, 5)}, true},
        {"peripherals only", List{peripheral}, false},
        {"type not text", List{numericType}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePowerSources sources;
        sources.list = c.list;
        EXPECT_EQ(BatteryMonitor::hasBattery(sources), c.expected);
    }
}

TEST(BatteryMonitor, OnSysfsTrees)
{
    const std::filesystem::path trees = std::filesystem::path(AMPETTE_TEST_DATA) / "power_supply";
    struct Case {
        const char* tree;
        std::optional<Reading> reading;
        bool hasBattery;
    };
    // The two batteries hold 70 of 80 Wh together, which is 87.5 %. In garbage and max-0 a battery
    // is listed but its counts are missing or zero, so it exists without giving a reading. With
    // mouse-only neither is there.
    const std::vector<Case> cases = {
        {"energy", bat(50), true},
        {"two-batteries", bat(87.5), true},
        {"mouse", bat(80), true},
        {"mouse-only", std::nullopt, false},
        {"garbage", std::nullopt, true},
        {"max-0", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tree);
        ManualClock clock;
        ManualMainLoop loop(clock);
        SysfsPowerSources sources(trees / c.tree);
        BatteryMonitor monitor(sources, clock, loop, nullptr);
        EXPECT_EQ(monitor.readBattery(), c.reading);
        EXPECT_EQ(BatteryMonitor::hasBattery(sources), c.hasBattery);
    }
}
