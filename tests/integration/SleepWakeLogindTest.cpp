/*
 * Runs the real logind notices against a mocked logind on a private bus and checks how the sleep
 * delay lock follows the sleep and wake signals. The fixture owns the bus; a test starts the mock
 * and the monitor in the order it wants to try, then has the mock emit PrepareForSleep. The signal
 * travels over D-Bus to LogindWorkspaceNotices and on into the harness's monitor, whose events are
 * recorded. Lock state is read back from the mock, not from the code under test. Since replies and
 * signals arrive asynchronously, the tests poll with qWaitFor.
 */
#include "DBusMock.h"
#include "SystemMonitorHarness.h"
#include "platform/WorkspaceNotices_dbus.h"

#include <QDBusArgument>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

using namespace ampette;
using namespace ampette::test;
using namespace std::chrono_literals;

namespace {

const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString manager = QStringLiteral("org.freedesktop.login1.Manager");

struct Inhibitor {
    QString what, who, why, mode;
};

// The locks the fake logind holds now; absent when it can't be asked.
std::optional<std::vector<Inhibitor>> inhibitors(SessionBus& bus)
{
    const QDBusMessage reply = callOn(bus, login1, managerPath, manager, QStringLiteral("ListInhibitors"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    std::vector<Inhibitor> list;
    // QtDBus hands over an array of structures still packed in a QDBusArgument, so it has to be
    // taken apart by hand in wire order.
    const auto argument = reply.arguments().constFirst().value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        Inhibitor inhibitor;
        uint uid = 0;
        uint pid = 0;
        argument.beginStructure();
        // The uid and pid are unused but still read, as the fields must be extracted in the order
        // and with the types they were sent: four strings, then two unsigned integers.
        argument >> inhibitor.what >> inhibitor.who >> inhibitor.why >> inhibitor.mode >> uid >> pid;
        argument.endStructure();
        list.push_back(inhibitor);
    }
    argument.endArray();
    return list;
}

std::size_t lockCount(SessionBus& bus)
{
    // An unanswered query counts as zero locks, so a wait for one lock simply keeps polling until
    // logind is there.
    return inhibitors(bus).value_or(std::vector<Inhibitor>{}).size();
}

void prepareForSleep(SessionBus& bus, bool start)
{
    // The mock's own interface emits the signal: "b" is its D-Bus signature, and the single
    // boolean is true before sleep and false after waking.
    const QDBusMessage reply =
        callOn(bus, login1, managerPath, QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("EmitSignal"),
                 {manager, QStringLiteral("PrepareForSleep"), QStringLiteral("b"), QVariant(QVariantList{start})});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

class LogindSleepWake : public ::testing::Test {
protected:
    void SetUp() override
    {
        AMPETTE_REQUIRE_BUS_TOOLS();
        bus = std::make_unique<SessionBus>();
        ASSERT_TRUE(bus->problem.empty()) << bus->problem;
    }

    std::unique_ptr<DBusMock> startLogind()
    {
        auto logind = std::make_unique<DBusMock>(*bus, login1, std::vector<std::string>{"--template", "logind"});
        EXPECT_TRUE(logind->problem.empty()) << logind->problem;
        return logind;
    }

    // Our notices on the bus, and a started monitor on them.
    void startMonitor()
    {
        notices = std::make_unique<LogindWorkspaceNotices>(bus->connection);
        harness.start(notices.get());
    }

    std::size_t locks() { return lockCount(*bus); }

    // The order matters on destruction: the harness goes first, then the notices it was given by
    // pointer, and last the bus whose connection they use.
    std::unique_ptr<SessionBus> bus;
    std::unique_ptr<LogindWorkspaceNotices> notices;
    SystemMonitorHarness harness;
};

TEST_F(LogindSleepWake, SleepIsRaisedWhileTheLockHoldsThenTheLockGoesAndWakeTakesANewOne)
{
    auto logind = startLogind();
    // Stays empty if no sleep event comes, so the later comparison with 1 fails then too. The
    // count is taken inside the callback, while the event is still being raised.
    std::optional<std::size_t> locksAtSleep;
    harness.onEvent = [&](BatteryEvent event) {
        if (event == BatteryEvent::sleep)
            locksAtSleep = locks();
    };
    startMonitor();

    ASSERT_TRUE(QTest::qWaitFor([&] { return locks() == 1; }));
    const auto held = inhibitors(*bus).value();
    EXPECT_EQ(held[0].what, QStringLiteral("sleep"));
    EXPECT_EQ(held[0].who, QStringLiteral("Ampette"));
    EXPECT_FALSE(held[0].why.isEmpty());
    EXPECT_EQ(held[0].mode, QStringLiteral("delay"));

    prepareForSleep(*bus, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.count(BatteryEvent::sleep) == 1; }));
    EXPECT_EQ(locksAtSleep, 1u) << "the sleep line must start while the machine still waits for us";
    // Let go well inside logind's default five-second limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return locks() == 0; }, 4000));

    prepareForSleep(*bus, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.count(BatteryEvent::wake) == 1; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return locks() == 1; }));
    EXPECT_EQ(harness.events, (std::vector<BatteryEvent>{BatteryEvent::sleep, BatteryEvent::wake}));
}

TEST_F(LogindSleepWake, RepeatedSleepSignalsAreHarmless)
{
    auto logind = startLogind();
    startMonitor();
    ASSERT_TRUE(QTest::qWaitFor([&] { return locks() == 1; }));

    prepareForSleep(*bus, true);
    prepareForSleep(*bus, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.count(BatteryEvent::sleep) == 2; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return locks() == 0; }, 4000));
    prepareForSleep(*bus, false);
    prepareForSleep(*bus, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.count(BatteryEvent::wake) == 2; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return locks() == 1; }));
    // The wait above ends as soon as one lock is seen; this pause gives a surplus second lock time
    // to show up.
    QTest::qWait(300);
    EXPECT_EQ(locks(), 1u) << "one lock, however many signals";
}

TEST_F(LogindSleepWake, TheLockIsTakenWhenLogindAppearsAndAgainAfterItRestarts)
{
    startMonitor();
    QTest::qWait(100);
    {
        // Leaving this block destroys the first mock and the lock list it kept, so a lock seen
        // afterwards must have been taken from the second one.
        auto logind = startLogind();
        EXPECT_TRUE(QTest::qWaitFor([&] { return locks() == 1; }));
    }
    auto restarted = startLogind();
    EXPECT_TRUE(QTest::qWaitFor([&] { return locks() == 1; }));

    // And the new logind's signals are heard.
    prepareForSleep(*bus, true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return harness.count(BatteryEvent::sleep) == 1; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return locks() == 0; }, 4000));
}

} // namespace
