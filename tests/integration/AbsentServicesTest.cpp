#include "DBusMock.h"
#include "SystemMonitorHarness.h"
#include "TempDir.h"
#include "platform/IdleTimeChain.h"
#include "platform/IdleTime_dbus.h"
#include "platform/LowPowerMode_dbus.h"
#include "platform/WorkspaceNotices_dbus.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using namespace ampette;
using namespace ampette::test;
using namespace std::chrono_literals;

namespace {

// The D-Bus layers and a started monitor on them, as the program starts them.
struct StartedMonitor {
    StartedMonitor(const QDBusConnection& system, const QDBusConnection& session, const std::filesystem::path& profile)
        : notices(system),
          lowPower(system, profile),
          idle(DBusIdleTime::mutter(session), DBusIdleTime::screenSaver(session), DBusIdleTime::logind(system))
    {
        harness.start(&notices, &lowPower, &idle);
    }
    LogindWorkspaceNotices notices;
    DBusLowPowerMode lowPower;
    IdleTimeChain idle;
    SystemMonitorHarness harness;
};

// Seconds from nothing to a started monitor that has read the idle time once.
double startUp(const QDBusConnection& system, const QDBusConnection& session, const std::filesystem::path& profile)
{
    // Started before the monitor is built, so connecting counts. The time is read before `started`
    // is destroyed, so taking it down doesn't.
    QElapsedTimer timer;
    timer.start();
    StartedMonitor started(system, session, profile);
    started.idle.secondsSinceLastInput();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// logind and power-profiles-daemon on `system`, Mutter's idle monitor on `session`.
struct RunningServices {
    RunningServices(SessionBus& system, SessionBus& session)
        : logind(system, QStringLiteral("org.freedesktop.login1"), {"--template", "logind"}),
          profiles(system, QStringLiteral("net.hadess.PowerProfiles"), {"--template", "power_profiles_daemon"}),
          mutter(session, QStringLiteral("org.gnome.Mutter.IdleMonitor"),
                 {"--session", "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                  "org.gnome.Mutter.IdleMonitor"})
    {
    }
    bool up() const { return logind.problem.empty() && profiles.problem.empty() && mutter.problem.empty(); }

    DBusMock logind;
    DBusMock profiles;
    DBusMock mutter;
};

// Names a file that isn't created in the test's own directory, so the machine's real platform
// profile can't affect the result.
std::filesystem::path missingProfile(const TempDir& dir)
{
    return dir / "platform_profile";
}

// A private system bus and session bus, with nothing on them yet.
class AbsentServices : public ::testing::Test {
protected:
    void SetUp() override
    {
        AMPETTE_REQUIRE_BUS_TOOLS();
        // A fatal failure here keeps the test body from running on a bus that didn't start.
        ASSERT_TRUE(system.problem.empty()) << system.problem;
        ASSERT_TRUE(session.problem.empty()) << session.problem;
    }

    TempDir dir;
    SessionBus system;
    SessionBus session;
};

TEST_F(AbsentServices, NoEventsAndNoWaitingWithoutBusesOrWithEmptyOnes)
{

    const struct {
        const char* name;
        QDBusConnection systemBus;
        QDBusConnection sessionBus;
    } rows[] = {
        {"no buses at all", unreachableBus(), unreachableBus()},
        {"buses without services", system.connection, session.connection},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QElapsedTimer timer;
        timer.start();
        // Built anew for each row and inside the timed span, so both construction and the first
        // reads must fit the limit.
        StartedMonitor started(row.systemBus, row.sessionBus, missingProfile(dir));
        EXPECT_FALSE(started.lowPower.isLowPowerModeEnabled());
        EXPECT_EQ(started.idle.secondsSinceLastInput(), 0.0);
        EXPECT_LT(timer.elapsed(), 2000) << "nothing may wait for a service that isn't there";
        // Runs the event loop for a while, so that late replies or queued notices can still
        // produce an unwanted event before the check.
        QTest::qWait(300);
        started.harness.monitor->tick();
        EXPECT_TRUE(std::none_of(started.harness.events.begin(), started.harness.events.end(), [](BatteryEvent e) {
            return e != BatteryEvent::lateNight; // the one event that needs no service
        }));
    }
}

TEST_F(AbsentServices, ServicesThatNeverAnswerHoldNothingUpForLong)
{
    RunningServices services(system, session);
    // A mock that failed to start would be an absent service, which is a different case, so this
    // must hold before the freeze.
    ASSERT_TRUE(services.up());
    services.logind.freeze();
    services.profiles.freeze();
    services.mutter.freeze();

    QElapsedTimer timer;
    timer.start();
    StartedMonitor started(system.connection, session.connection, missingProfile(dir));
    EXPECT_FALSE(started.lowPower.isLowPowerModeEnabled());
    EXPECT_EQ(started.idle.secondsSinceLastInput(), 0.0);
    // Each wait is bounded by its own short timeout (half a second at the most).
    EXPECT_LT(timer.elapsed(), 2000);
}

TEST_F(AbsentServices, StartingWithoutBusesTakesNoLongerThanWithThem)
{
    RunningServices services(system, session);
    ASSERT_TRUE(services.up());
    // Gives the mock a GetIdletime method without arguments that returns the unsigned 64-bit value
    // 1000. The runs with services then time a call that is really answered.
    callOn(session, QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
                 QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("AddMethod"),
                 {QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("GetIdletime"), QString(),
                  QStringLiteral("t"), QStringLiteral("ret = dbus.UInt64(1000)")});

    // Best of a few runs each, interleaved, so that a noisy moment doesn't decide.
    double withServices = 1e9;
    // Larger than a real start-up time, so the first run replaces it.
    double withoutBuses = 1e9;
    for (int i = 0; i < 3; ++i) {
        withServices = std::min(withServices, startUp(system.connection, session.connection, missingProfile(dir)));
        withoutBuses = std::min(withoutBuses, startUp(unreachableBus(), unreachableBus(), missingProfile(dir)));
    }
    RecordProperty("startup_with_services_ms", static_cast<int>(withServices * 1000));
    RecordProperty("startup_without_buses_ms", static_cast<int>(withoutBuses * 1000));
    // The limit is twice the time with services plus 20 ms: 0.030 s with services allows 0.080 s
    // without buses. The fixed part keeps scheduling noise from deciding when both times are tiny.
    EXPECT_LE(withoutBuses, 2 * withServices + 0.02)
        << "without buses " << withoutBuses << " s, with services " << withServices << " s";
}

} // namespace
