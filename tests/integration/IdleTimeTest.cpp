#include "DBusMock.h"
#include "SystemMonitorHarness.h"
#include "platform/IdleTimeChain.h"
#include "platform/IdleTime_dbus.h"
#include "platform/IdleTime_x11.h"

#include <QCoreApplication>
#include <QDBusVariant>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cmath>

using namespace ampette;
using namespace ampette::test;
using namespace std::chrono_literals;

namespace {

const QString mockInterface = QStringLiteral("org.freedesktop.DBus.Mock");

// A plain mock object whose one method answers with `code`.
std::unique_ptr<DBusMock> serve(SessionBus& bus, const QString& name, const QString& path, const QString& interface,
                                const QString& method, const QString& signature, const QString& code)
{
    // The arguments after --session are the name to own, the object path and the object's main
    // interface.
    auto mock = std::make_unique<DBusMock>(
        bus, name, std::vector<std::string>{"--session", name.toStdString(), path.toStdString(), interface.toStdString()});
    // The mock must own its name before AddMethod can be sent to it.
    if (!mock->problem.empty())
        return nullptr;
    // The empty string is the input signature, as the method takes no arguments; `signature`
    // describes the result, and `code` is Python that sets `ret`.
    const QDBusMessage reply = callOn(bus, name, path, mockInterface, QStringLiteral("AddMethod"),
                                        {interface, method, QString(), signature, code});
    // Any failure gives null, and a mock that did start is then stopped by its destructor.
    return reply.type() == QDBusMessage::ReplyMessage ? std::move(mock) : nullptr;
}

// Takes milliseconds as an unsigned 64-bit value ("t"), which the reader turns into seconds:
// 123456 becomes 123.456.
std::unique_ptr<DBusMock> mutter(SessionBus& bus, quint64 ms)
{
    return serve(bus, QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
                 QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("GetIdletime"), QStringLiteral("t"),
                 QStringLiteral("ret = dbus.UInt64(%1)").arg(ms));
}

// The same in milliseconds, but as an unsigned 32-bit value ("u"): 5000 reads as 5.0 seconds.
std::unique_ptr<DBusMock> screenSaver(SessionBus& bus, quint32 ms)
{
    return serve(bus, QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                 QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("GetSessionIdleTime"),
                 QStringLiteral("u"), QStringLiteral("ret = dbus.UInt32(%1)").arg(ms));
}

void setLogindIdle(SessionBus& bus, bool idle, quint64 sinceUs)
{
    const QString login1 = QStringLiteral("org.freedesktop.login1");
    const QString path = QStringLiteral("/org/freedesktop/login1");
    const QString manager = QStringLiteral("org.freedesktop.login1.Manager");
    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    // The time goes in before the flag, so a reader that sees the user turn idle finds the
    // matching start time. It is wall-clock time in microseconds since 1970.
    callOn(bus, login1, path, properties, QStringLiteral("Set"),
             {manager, QStringLiteral("IdleSinceHint"), QVariant::fromValue(QDBusVariant(QVariant::fromValue(sinceUs)))});
    callOn(bus, login1, path, properties, QStringLiteral("Set"),
             {manager, QStringLiteral("IdleHint"), QVariant::fromValue(QDBusVariant(idle))});
}

// The chain as the program composes it, on these buses; X11 only when given.
IdleTimeChain sessionChain(const QDBusConnection& session, const QDBusConnection& system,
                           std::unique_ptr<X11IdleTime> x11 = nullptr)
{
    return IdleTimeChain(DBusIdleTime::mutter(session), DBusIdleTime::screenSaver(session), std::move(x11),
                         DBusIdleTime::logind(system));
}

// Names coming and going reach the reader as bus signals, which the event loop delivers: read
// until `good` holds or a few seconds pass, and give the last reading.
double readUntil(IdleTime& idle, const std::function<bool(double)>& good)
{
    const auto end = std::chrono::steady_clock::now() + 5s;
    double seconds = idle.secondsSinceLastInput();
    while (!good(seconds) && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        seconds = idle.secondsSinceLastInput();
    }
    return seconds;
}

double readUntilEqual(IdleTime& idle, double expected)
{
    return readUntil(idle, [expected](double s) { return s == expected; });
}

TEST(IdleTimeSources, MutterThenScreenSaverThenLogindThenNothing)
{
    AMPETTE_REQUIRE_BUS_TOOLS();
    SessionBus session;
    SessionBus system;
    ASSERT_TRUE(session.problem.empty() && system.problem.empty());

    IdleTimeChain idle = sessionChain(session.connection, system.connection);
    EXPECT_EQ(idle.secondsSinceLastInput(), 0.0) << "no source at all";

    DBusMock logind(system, QStringLiteral("org.freedesktop.login1"), {"--template", "logind"});
    ASSERT_TRUE(logind.problem.empty()) << logind.problem;
    const auto nowUs = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    setLogindIdle(system, true, static_cast<quint64>(nowUs) - 600'000'000);
    EXPECT_NEAR(readUntil(idle, [](double s) { return std::abs(s - 600.0) < 30.0; }), 600.0, 30.0);
    setLogindIdle(system, false, static_cast<quint64>(nowUs));
    EXPECT_EQ(readUntilEqual(idle, 0.0), 0.0) << "logind says the user is active";

    auto saver = screenSaver(session, 5000);
    ASSERT_TRUE(saver);
    EXPECT_DOUBLE_EQ(readUntilEqual(idle, 5.0), 5.0);

    auto monitor = mutter(session, 123456);
    ASSERT_TRUE(monitor);
    EXPECT_DOUBLE_EQ(readUntilEqual(idle, 123.456), 123.456);

    monitor->stop();
    EXPECT_DOUBLE_EQ(readUntilEqual(idle, 5.0), 5.0);
}

TEST(IdleTimeSources, MutterIdleSecondsDriveTheIdleEvent)
{
    AMPETTE_REQUIRE_BUS_TOOLS();
    SessionBus session;
    ASSERT_TRUE(session.problem.empty()) << session.problem;
    auto monitor = mutter(session, 300'000);
    ASSERT_TRUE(monitor);

    IdleTimeChain idle = sessionChain(session.connection, unreachableBus());
    SystemMonitorHarness harness;
    harness.start(nullptr, nullptr, &idle);
    harness.monitor->tick();
    EXPECT_EQ(harness.count(BatteryEvent::idleFlirt), 1);
}

TEST(IdleTimeSources, X11ScreenSaverExtensionCountsUp)
{
    if (!Process::available("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    Process server;
    const auto started = startXvfb(server);
    ASSERT_TRUE(started) << "Xvfb printed no display";
    const std::string display = *started;

    {
        auto x11 = X11IdleTime::open(display.c_str());
        ASSERT_TRUE(x11) << "no screen-saver extension on " << display;
        const auto noDeadline = IdleTimeSource::Deadline::max();
        const auto first = x11->secondsSinceLastInput(noDeadline);
        ASSERT_TRUE(first);
        QTest::qWait(300);
        const auto later = x11->secondsSinceLastInput(noDeadline);
        ASSERT_TRUE(later);
        EXPECT_GE(*later, *first + 0.2);

        // It takes its place after the session-bus sources.
        IdleTimeChain idle = sessionChain(unreachableBus(), unreachableBus(), std::move(x11));
        EXPECT_GE(idle.secondsSinceLastInput(), *later);
    }
}

} // namespace

// Services found absent are skipped, so a service that starts later must still be heard of.
TEST(IdleTimeSources, AServiceThatAppearsLaterIsAsked)
{
    AMPETTE_REQUIRE_BUS_TOOLS();
    SessionBus session;
    ASSERT_TRUE(session.problem.empty()) << session.problem;
    IdleTimeChain idle = sessionChain(session.connection, unreachableBus());
    const auto spin = [](std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    spin(300ms); // the bus has said no one owns the names
    EXPECT_EQ(idle.secondsSinceLastInput(), 0.0);

    auto monitor = mutter(session, 42'000);
    ASSERT_TRUE(monitor);
    EXPECT_DOUBLE_EQ(readUntilEqual(idle, 42.0), 42.0);
}
