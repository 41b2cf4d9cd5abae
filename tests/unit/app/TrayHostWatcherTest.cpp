/*
 * Runs a TrayHostWatcher on the bus of a SessionBus, with a fake StatusNotifier watcher beside it,
 * and checks which kind of host gets reported. Tests that need the fake call offerWatcher before
 * startWatching. Reports arrive through the hostAvailable signal and collect in `reported`, while
 * waitForReport keeps the event loop turning. The fake lives on a connection of its own, so its
 * answers travel over the bus like those of a real panel.
 */
#include "../../integration/SessionBus.h"
#include "app/TrayHostWatcher.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace ampette;
using namespace ampette::test;

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");

// A StatusNotifier watcher that answers only whether a host is registered.
class FakeWatcher final : public QDBusVirtualObject {
public:
    bool hostRegistered = false;

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const auto args = message.arguments();
        // A property Get carries the interface name first and the property name second, so args[1]
        // is the property. Other calls return false and stay unhandled.
        if (message.member() != QLatin1String("Get") || args.size() != 2
            || args[1].toString() != QLatin1String("IsStatusNotifierHostRegistered"))
            return false;
        // The reply to Get must hold a D-Bus variant, so the bool is wrapped in QDBusVariant
        // first.
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(hostRegistered))));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
};

class TrayHostWatcherTest : public ::testing::Test {
protected:
    SessionBus bus;
    FakeWatcher fakeWatcher;
    std::unique_ptr<TrayHostWatcher> watcher;
    std::vector<TrayHostWatcher::Kind> reported;

    void SetUp() override
    {
        if (!bus.problem.empty())
            GTEST_SKIP() << bus.problem;
    }

    void TearDown() override
    {
        watcher.reset();
        // A test that never called offerWatcher, or was skipped in SetUp, has no panel connection
        // to take down.
        if (panel.isConnected()) {
            panel.unregisterObject(watcherPath);
            panel.unregisterService(watcherService);
            // Qt keeps a named connection until it is disconnected by name. Without this the next
            // test would get the old "fake-panel" connection back instead of one to its own bus.
            QDBusConnection::disconnectFromBus(panel.name());
        }
    }

    void offerWatcher(bool hostRegistered)
    {
        fakeWatcher.hostRegistered = hostRegistered;
        panel = QDBusConnection::connectToBus(QString::fromStdString(bus.address), QStringLiteral("fake-panel"));
        ASSERT_TRUE(panel.isConnected());
        // The object comes before the service name, so whoever sees the name appear can query it
        // at once.
        ASSERT_TRUE(panel.registerVirtualObject(watcherPath, &fakeWatcher));
        ASSERT_TRUE(panel.registerService(watcherService));
    }

    void startWatching(bool xembedTray, bool x11 = true)
    {
        TrayHostWatcher::Desktop desktop;
        desktop.hasDisplay = true;
        desktop.bus = bus.connection;
        desktop.x11 = x11;
        // Captures the flag by value because the function is kept in `desktop` and can be called
        // after this method has returned.
        desktop.xembedTrayOwned = [xembedTray] { return xembedTray; };
        watcher = std::make_unique<TrayHostWatcher>(desktop, nullptr);
        // Connected before start(), so a report made during start() is not lost.
        QObject::connect(watcher.get(), &TrayHostWatcher::hostAvailable,
                         [this](TrayHostWatcher::Kind kind) { reported.push_back(kind); });
        watcher->start();
    }

    bool waitForReport() { return QTest::qWaitFor([this] { return !reported.empty(); }, 5000); }

    // The panel's own connection, which owns the watcher's name.
    QDBusConnection panel{QString()};
};

} // namespace

TEST_F(TrayHostWatcherTest, AStatusNotifierHostWinsOverAnXEmbedTrayOfTheSameDesktop)
{
    // Qt draws the icon through the host whenever one is registered, so the menu must be
    // prepared for a host that draws it.
    offerWatcher(true);
    startWatching(/*xembedTray=*/true);
    ASSERT_TRUE(waitForReport());
    // Comparing the whole vector also fails if the XEmbed tray was reported as well, or the host
    // twice.
    EXPECT_EQ(reported, std::vector{TrayHostWatcher::Kind::statusNotifier});
    EXPECT_EQ(watcher->kind(), TrayHostWatcher::Kind::statusNotifier);
}

TEST_F(TrayHostWatcherTest, WithoutAWatcherAnXEmbedTrayServes)
{
    startWatching(/*xembedTray=*/true);
    ASSERT_TRUE(waitForReport());
    EXPECT_EQ(reported, std::vector{TrayHostWatcher::Kind::xembed});
}

TEST_F(TrayHostWatcherTest, AHostThatRegistersLaterIsFoundFromItsSignal)
{
    offerWatcher(false);
    startWatching(/*xembedTray=*/false, /*x11=*/false);
    // Keeps the event loop running long enough for a wrong early report to arrive; at this point
    // there is neither a registered host nor an XEmbed tray.
    QTest::qWait(300);
    EXPECT_TRUE(reported.empty());

    // The property turns true before the signal goes out, so a watcher that reads it again on the
    // signal sees the new value.
    fakeWatcher.hostRegistered = true;
    panel.send(QDBusMessage::createSignal(watcherPath, watcherService, QStringLiteral("StatusNotifierHostRegistered")));
    ASSERT_TRUE(waitForReport());
    EXPECT_EQ(reported, std::vector{TrayHostWatcher::Kind::statusNotifier});
}
