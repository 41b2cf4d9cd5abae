/*
 * Sends notifications through DBusNotificationCenter over a private session bus and reads back
 * what a dbusmock server received. The center and the queries of the mock's call log share one
 * connection. A test starts the server, asks for authorization, waits until the center knows
 * whether the server takes markup, then adds requests and polls the log for the expected number of
 * calls. The last test does without the fixture and uses a connection that was never made.
 */
#include "Process.h"
#include "SessionBus.h"
#include "platform/NotificationCenter_dbus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace ampette;
using ampette::test::plainEnvironment;
using ampette::test::Process;
using ampette::test::SessionBus;

namespace {

const QString notifications = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");

// The fields follow the order of Notify's eight arguments. The 99 differs from the 0 the tests
// expect, so an unfilled field could not pass.
struct NotifyCall {
    QString appName;
    uint replacesId = 99;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = 0;
};

// Runs Qt's event loop between checks, so D-Bus replies and signals reach the center while a test
// waits. False when the time runs out first.
bool waitFor(const std::function<bool()>& done, int milliseconds = 10000)
{
    return QTest::qWaitFor(done, milliseconds);
}

class NotificationServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.problem.empty())
            GTEST_SKIP() << "no private session bus: " << bus.problem;
        if (!Process::available("/usr/bin/python3"))
            GTEST_SKIP() << "/usr/bin/python3 is missing (python3-dbusmock)";
    }

    // The dbusmock notification server, with the given capabilities (its defaults when empty).
    void startServer(const std::string& capabilities = {})
    {
        std::vector<std::string> argv = {"/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon"};
        if (!capabilities.empty())
            argv.insert(argv.end(), {"-p", "{\"capabilities\": \"" + capabilities + "\"}"});
        ASSERT_TRUE(server.start(argv, plainEnvironment({{"DBUS_SESSION_BUS_ADDRESS", bus.address}})));
        ASSERT_TRUE(waitFor([&] { return bus.hasOwner(notifications); }))
            << "the notification server did not come up (is python3-dbusmock installed?)";
    }

    void stopServer()
    {
        server.stop();
        // Waits for the bus to drop the name, since otherwise a following startServer could take
        // the old owner for the new server.
        ASSERT_TRUE(waitFor([&] { return !bus.hasOwner(notifications); }));
    }

    // The Notify calls the server has received so far.
    std::vector<NotifyCall> notifyCalls()
    {
        const auto message = QDBusMessage::createMethodCall(notifications, notificationsPath,
                                                            QStringLiteral("org.freedesktop.DBus.Mock"),
                                                            QStringLiteral("GetCalls"));
        const QDBusMessage reply = bus.connection.call(message, QDBus::Block, 5000);
        std::vector<NotifyCall> calls;
        // A failed or empty reply reads as no calls, so a test polling for a count tries again
        // until its own time runs out.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return calls;
        const auto array = reply.arguments().at(0).value<QDBusArgument>();
        array.beginArray();
        while (!array.atEnd()) {
            quint64 timestamp = 0;
            QString method;
            QVariantList args;
            // The whole entry is read before it is judged, which leaves the array at the next
            // entry when this one is skipped.
            array.beginStructure();
            array >> timestamp >> method >> args;
            array.endStructure();
            if (method != QStringLiteral("Notify") || args.size() != 8)
                continue;
            NotifyCall call;
            call.appName = args[0].toString();
            call.replacesId = args[1].toUInt();
            call.appIcon = args[2].toString();
            call.summary = args[3].toString();
            call.body = args[4].toString();
            call.actions = args[5].toStringList();
            // A map nested in a variant arrives still marshalled, as a QDBusArgument, so it needs
            // qdbus_cast rather than toMap().
            call.hints = qdbus_cast<QVariantMap>(args[6]);
            call.expireTimeout = args[7].toInt();
            calls.push_back(call);
        }
        array.endArray();
        return calls;
    }

    // Declared before the server, so destroyed after it: the server is stopped while its bus still
    // runs.
    SessionBus bus;
    Process server;
};

} // namespace

TEST_F(NotificationServer, ReceivesTitleEscapedBodyAndHints)
{
    startServer();
    DBusNotificationCenter center(bus.connection);
    center.requestAuthorization();
    ASSERT_TRUE(waitFor([&] { return center.serverTakesMarkup().has_value(); }));
    EXPECT_EQ(center.serverTakesMarkup(), true);

    // The same text under two ids: both must arrive as calls of their own, with replacesId 0, so
    // neither replaces the other.
    center.add({"id-1", "Ampette", "Fish & chips <3 >_<"});
    center.add({"id-2", "Ampette", "Fish & chips <3 >_<"});
    ASSERT_TRUE(waitFor([&] { return notifyCalls().size() == 2; }));
    const auto calls = notifyCalls();
    for (const auto& call : calls) {
        EXPECT_EQ(call.appName, "Ampette");
        EXPECT_EQ(call.replacesId, 0u);
        EXPECT_EQ(call.appIcon, "com.ampette.Ampette");
        EXPECT_EQ(call.summary, "Ampette");
        EXPECT_EQ(call.body, "Fish &amp; chips &lt;3 &gt;_&lt;");
        EXPECT_TRUE(call.actions.isEmpty());
        EXPECT_EQ(call.hints.value("desktop-entry").toString(), "com.ampette.Ampette");
        // The type is checked too, as toBool() would also accept the string "true".
        EXPECT_EQ(call.hints.value("suppress-sound").metaType(), QMetaType::fromType<bool>());
        EXPECT_EQ(call.hints.value("suppress-sound").toBool(), true);
        EXPECT_EQ(call.expireTimeout, -1);
    }
}

TEST_F(NotificationServer, PlainTextServerGetsTheBodyAsItIsAndARestartIsFollowed)
{
    startServer("body actions");
    DBusNotificationCenter center(bus.connection);
    center.requestAuthorization();
    // Before the server has answered, markup characters are escaped.
    center.add({"id-1", "Ampette", "A & B"});
    ASSERT_TRUE(waitFor([&] { return center.serverTakesMarkup().has_value(); }));
    // An empty optional equals neither true nor false, so this holds for a received answer alone.
    EXPECT_EQ(center.serverTakesMarkup(), false);
    center.add({"id-2", "Ampette", "A & B"});
    ASSERT_TRUE(waitFor([&] { return notifyCalls().size() == 2; }));
    EXPECT_EQ(notifyCalls()[0].body, "A &amp; B");
    EXPECT_EQ(notifyCalls()[1].body, "A & B");

    // A new server that renders markup takes the old one's place.
    stopServer();
    startServer();
    // Waits for true and not just for a value, which the old server's false could already supply.
    ASSERT_TRUE(waitFor([&] { return center.serverTakesMarkup() == true; }));
    center.add({"id-3", "Ampette", "A & B"});
    // The new server process starts with an empty log, so the count begins again at zero.
    ASSERT_TRUE(waitFor([&] { return notifyCalls().size() == 1; }));
    EXPECT_EQ(notifyCalls()[0].body, "A &amp; B");
}

TEST_F(NotificationServer, WithoutServerTheCallReturnsAtOnceAndIsDropped)
{
    DBusNotificationCenter center(bus.connection);
    QElapsedTimer timer;
    timer.start();
    center.requestAuthorization();
    center.add({"id-1", "Ampette", "nobody listens"});
    EXPECT_LT(timer.elapsed(), 1000);
    // The failed calls come back as errors and are dropped.
    QTest::qWait(300);
    // An error must not count as an answer: the value stays empty and does not become false.
    EXPECT_FALSE(center.serverTakesMarkup().has_value());

    // A server that comes later is asked and used.
    startServer();
    ASSERT_TRUE(waitFor([&] { return center.serverTakesMarkup() == true; }));
    center.add({"id-2", "Ampette", "now someone does"});
    // One call and not two shows that the earlier request was not kept and sent late.
    ASSERT_TRUE(waitFor([&] { return notifyCalls().size() == 1; }));
    EXPECT_EQ(notifyCalls()[0].body, "now someone does");
}

// Stands outside the fixture, so it runs even where dbus-daemon or Python is missing.
TEST(NotificationCenterWithoutBus, DropsEverythingQuietly)
{
    auto connection = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/ampette-bus"),
                                                    QStringLiteral("ampette-test-no-bus"));
    ASSERT_FALSE(connection.isConnected());
    {
        DBusNotificationCenter center(connection);
        QElapsedTimer timer;
        timer.start();
        center.requestAuthorization();
        center.add({"id-1", "Ampette", "into the void"});
        EXPECT_LT(timer.elapsed(), 1000);
        QTest::qWait(100);
        EXPECT_FALSE(center.serverTakesMarkup().has_value());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("ampette-test-no-bus"));
}
