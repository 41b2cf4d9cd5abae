/*
 * Checks how TrayHostWatcher finds out which kind of tray can show the icon, and when it reports
 * it. A second bus connection plays the desktop panel, while a fake or a real X tray plays the
 * older kind. A test that wants a panel calls offerWatcher() before startWatching(); reports then
 * gather in a list that waitForReport() watches while the event loop runs.
 */
#include "Process.h"
#include "../../integration/SessionBus.h"
#include "app/TrayHostWatcher.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QTest>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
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
        // A property read carries two arguments, the interface and the property name. Any other
        // message is returned as unhandled.
        if (message.member() != QLatin1String("Get") || args.size() != 2
            || args[1].toString() != QLatin1String("IsStatusNotifierHostRegistered"))
            return false;
        // The reply to Get is typed as a D-Bus variant, so the bool is wrapped in QDBusVariant
        // before it goes into the QVariant.
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(hostRegistered))));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
};

// An XEmbed tray the test starts and stops by hand; it counts how often it is asked.
class FakeTray final : public XembedTray {
public:
    bool running = false;
    // Mutable because owned() is const yet has to count its calls.
    mutable int asked = 0;

    bool owned() const override
    {
        ++asked;
        return running;
    }
    std::optional<QColor> foreground() const override { return std::nullopt; }
    void setRunning(bool value)
    {
        // The state changes before the signal goes out, so a listener that calls owned() at once
        // sees the new value.
        running = value;
        emit changed();
    }
};

class TrayHostWatcherTest : public ::testing::Test {
protected:
    SessionBus bus;
    FakeWatcher fakeWatcher;
    std::unique_ptr<TrayHostWatcher> watcher;
    std::vector<TrayHostWatcher::Kind> reported;

    void SetUp() override
    {
        // A skip in SetUp() leaves out the test body, but TearDown() still runs and so has to cope
        // with a watcher that was never made.
        if (!bus.problem.empty())
            GTEST_SKIP() << bus.problem;
    }

    void TearDown() override
    {
        // The watcher goes before the panel leaves the bus, so it doesn't react to the cleanup.
        watcher.reset();
        if (panel.isConnected()) {
            panel.unregisterObject(watcherPath);
            panel.unregisterService(watcherService);
            // Qt keeps connections by name and would hand the old one back for "fake-panel", so it
            // is dropped here for the next test to connect afresh.
            QDBusConnection::disconnectFromBus(panel.name());
        }
    }

    void offerWatcher(bool hostRegistered)
    {
        fakeWatcher.hostRegistered = hostRegistered;
        panel = QDBusConnection::connectToBus(QString::fromStdString(bus.address), QStringLiteral("fake-panel"));
        ASSERT_TRUE(panel.isConnected());
        // The object is registered before the name, so whoever reacts to the name appearing finds
        // something that answers.
        ASSERT_TRUE(panel.registerVirtualObject(watcherPath, &fakeWatcher));
        ASSERT_TRUE(panel.registerService(watcherService));
    }

    void startWatching(bool xembedTray, bool x11 = true)
    {
        // Without x11 the tray stays null, and the watcher is given no XEmbed side at all, which
        // differs from one with no tray running.
        if (x11) {
            tray = std::make_shared<FakeTray>();
            tray->running = xembedTray;
        }
        startWatching(tray);
    }

    void startWatching(std::shared_ptr<XembedTray> xembed)
    {
        TrayHostWatcher::Desktop desktop;
        desktop.hasDisplay = true;
        desktop.bus = bus.connection;
        desktop.xembed = std::move(xembed);
        watcher = std::make_unique<TrayHostWatcher>(desktop, nullptr);
        // Connected before start(), so a report made during the start isn't missed.
        QObject::connect(watcher.get(), &TrayHostWatcher::hostAvailable,
                         [this](TrayHostWatcher::Kind kind) { reported.push_back(kind); });
        watcher->start();
    }

    bool waitForReport() { return QTest::qWaitFor([this] { return !reported.empty(); }, 5000); }

    // The panel's own connection, which owns the watcher's name.
    QDBusConnection panel{QString()};
    std::shared_ptr<FakeTray> tray;
};

} // namespace

TEST_F(TrayHostWatcherTest, AStatusNotifierHostWinsOverAnXEmbedTrayOfTheSameDesktop)
{
    // Qt draws the icon through the host whenever one is registered, so the menu must be
    // prepared for a host that draws it.
    offerWatcher(true);
    startWatching(/*xembedTray=*/true);
    ASSERT_TRUE(waitForReport());
    // The whole list is compared, so an XEmbed report sent first or as well would fail the test
    // too.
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
    // The watcher service is there but says that it has no host, which must not count as a tray.
    offerWatcher(false);
    startWatching(/*xembedTray=*/false, /*x11=*/false);
    QTest::qWait(300);
    EXPECT_TRUE(reported.empty());

    // The property is set before the signal is sent, so a watcher that asks again on hearing it
    // gets the new answer.
    fakeWatcher.hostRegistered = true;
    panel.send(QDBusMessage::createSignal(watcherPath, watcherService, QStringLiteral("StatusNotifierHostRegistered")));
    ASSERT_TRUE(waitForReport());
    EXPECT_EQ(reported, std::vector{TrayHostWatcher::Kind::statusNotifier});
}

TEST_F(TrayHostWatcherTest, WithoutATrayNothingIsAskedAgainUntilATrayAnnouncesItself)
{
    // No polling while no tray runs: the watcher waits to hear of one.
    startWatching(/*xembedTray=*/false);
    QTest::qWait(2500);
    EXPECT_TRUE(reported.empty());
    const int askedWhileWaiting = tray->asked;
    EXPECT_LE(askedWhileWaiting, 2); // at start, and once the bus said there is no watcher

    // No event loop runs between this call and the check, so the report has to come from within
    // the signal itself.
    tray->setRunning(true);
    EXPECT_EQ(reported, std::vector{TrayHostWatcher::Kind::xembed}); // at once, not at a next poll
}

namespace {

// Looks up an atom by name, creating it if the server has none yet, and waits for the answer. The
// reply belongs to the caller, hence the free(), which also accepts the null of a failed request.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply);
    return result;
}

// A tray on a real X server, as far as the announcement goes: it takes the selection, tells the
// root window, names its colours and goes away.
class XTray {
public:
    explicit XTray(const std::string& display)
    {
        c = xcb_connect(display.c_str(), &screenNumber);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        // The display string may name a screen other than the first, so the iterator is moved on
        // to that one before its root is read.
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&it);
        root = it.data->root;
        // Each screen has its own tray selection; screen 0 gives _NET_SYSTEM_TRAY_S0.
        selection = atom(c, ("_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber)).c_str());
    }
    ~XTray() { xcb_disconnect(c); }

    void start()
    {
        window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        // The selection is taken before the announcement, so a client that looks for its owner on
        // hearing MANAGER finds this window.
        xcb_set_selection_owner(c, window, selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = root;
        message.type = atom(c, "MANAGER");
        message.data.data32[0] = XCB_CURRENT_TIME;
        message.data.data32[1] = selection;
        message.data.data32[2] = window;
        // Goes to the clients that chose structure events on the root window, which is how
        // programs hear of a new tray.
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&message));
        // xcb only queues requests; without the flush they could stay in this process.
        xcb_flush(c);
    }

    void setForeground(uint32_t red, uint32_t green, uint32_t blue)
    {
        // Four colours of three 16-bit channels each. The first is the foreground under test; the
        // other three are fixed filler.
        const uint32_t colours[12] = {red, green, blue, 0xffff, 0, 0, 0xffff, 0xffff, 0, 0, 0xffff, 0};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_SYSTEM_TRAY_COLORS"), XCB_ATOM_CARDINAL,
                            32, 12, colours);
        xcb_flush(c);
    }

    void stop()
    {
        // Destroying the owner window makes the server give up the selection, so the tray counts
        // as gone.
        xcb_destroy_window(c, window);
        xcb_flush(c);
    }

private:
    xcb_connection_t* c = nullptr;
    int screenNumber = 0;
    xcb_window_t root = 0;
    xcb_atom_t selection = 0;
    xcb_window_t window = 0;
};

} // namespace

TEST_F(TrayHostWatcherTest, OnAnXServerATrayStartingLaterIsFoundAtOnceAndItsColoursFollowed)
{
    if (!test::Process::available("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    test::Process server;
    const auto started = test::startXvfb(server);
    ASSERT_TRUE(started) << "Xvfb printed no display";
    const std::string display = *started;

    auto xembed = XembedTray::open(QByteArray::fromStdString(display));
    ASSERT_TRUE(xembed);
    // A fresh server has no tray, so whatever is found later comes from the XTray below.
    EXPECT_FALSE(xembed->owned());
    startWatching(xembed);
    int colourNews = 0;
    QObject::connect(watcher.get(), &TrayHostWatcher::xembedForegroundChanged, [&] { ++colourNews; });
    QTest::qWait(1500);
    EXPECT_TRUE(reported.empty());

    XTray x(display);
    QElapsedTimer clock;
    clock.start();
    x.start();
    ASSERT_TRUE(waitForReport());
    // Under a second shows that the announcement was heard, not that a slow poll happened to come
    // round.
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(reported, std::vector{TrayHostWatcher::Kind::xembed});
    // The tray runs but has set no colour property yet, which reads as no colour, not as black.
    EXPECT_EQ(watcher->xembedForeground(), std::nullopt);

    x.setForeground(0xffff, 0x8080, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return colourNews > 0; }, 2000));
    // Compared at 16 bits per channel, so 0x8080 has to arrive without being cut down to 8 bits.
    EXPECT_EQ(watcher->xembedForeground(), QColor::fromRgba64(0xffff, 0x8080, 0));

    x.stop();
    // The loss reaches this process as an X event, so the test waits for it; the colour has to go
    // together with its tray.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !xembed->owned(); }, 2000));
    EXPECT_EQ(watcher->xembedForeground(), std::nullopt);
}
