/*
 * Drives a whole AppDelegate over fake platform services and checks what a user would notice: the
 * status menu, the volume row and popup, the settings window, the tray image and the
 * notifications. A test seeds the fakes first, because the delegate reads stored settings when it
 * is created, then calls make() for the bare delegate or launch() for the wired program. The
 * program's own timers run when a test advances the manual main loop, while the key and popup
 * tests also spin Qt's real event loop. Signals of the status item are emitted by hand in place of
 * a tray icon.
 */
#include "../ui/SilhouetteLook.h"
#include "FakeBundle.h"
#include "FakeCalendar.h"
#include "FakeIdleTime.h"
#include "FakeLoginItemService.h"
#include "FakeLowPowerMode.h"
#include "FakePowerSources.h"
#include "FakeRandom.h"
#include "FakeSoundPlayer.h"
#include "FakeThermalState.h"
#include "FakeWorkspaceNotices.h"
#include "ManualMainLoop.h"
#include "MemoryDefaultsStore.h"
#include "RecordingNotificationCenter.h"
#include "RecordingSystemLog.h"
#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "app/StatusItem.h"
#include "app/VolumePopup.h"
#include "app/VolumeRow.h"
#include "core/EventCoordinator.h"
#include "platform/PlatformServices.h"
#include "sources/SlapDetector.h"
#include "sources/SystemMonitor.h"
#include "ui/SettingsWindow.h"
#include "ui/SettingsWindowController.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QStyle>
#include <QToolButton>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using namespace ampette;
using namespace ampette::test;

namespace {

// One program's worth of fakes, and the delegate over them.
class AppDelegateTest : public ::testing::Test {
protected:
    // The delegate works on these very objects, which is how tests read back what it stored or
    // sent. They are declared ahead of it, so they are destroyed after it.
    MemoryDefaultsStore defaults;
    FakeLoginItemService loginItems;
    RecordingSystemLog log;
    ManualClock clock{1'000'000'000.0};
    FakeCalendar calendar;
    FakeRandom random;
    // Built over the clock above, which therefore has to be declared first: members are
    // initialised in declaration order.
    ManualMainLoop mainLoop{clock};
    FakeSoundPlayer soundPlayer;
    FakePowerSources powerSources;
    FakeWorkspaceNotices workspace;
    FakeThermalState thermal;
    FakeLowPowerMode lowPower;
    FakeIdleTime idleTime;
    // Shared with platformServices(), while the fixture keeps its own handle so that a test can
    // change the bundle or count requests in mid-run.
    std::shared_ptr<FakeBundle> bundle = std::make_shared<FakeBundle>();
    std::shared_ptr<RecordingNotificationCenter> notifications = std::make_shared<RecordingNotificationCenter>();
    std::shared_ptr<AppDelegate> delegate;

    void SetUp() override
    {
        // Resources come straight from the source tree, so the tests need no installed copy.
        bundle->resources = std::filesystem::path(AMPETTE_SOURCE_DIR) / "resources";
        bundle->identifier = "com.ampette.Ampette";
        platformServices().bundle = bundle;
        platformServices().notificationCenter = notifications;
        // A battery is present unless a test says otherwise, which keeps the no-battery notice out
        // of the other tests. The hour is pinned to 12, so nothing depends on the hour the manual
        // clock would give.
        powerSources.setBattery(false, 60);
        calendar.hourOf = [](Date) { return 12; };
    }

    void TearDown() override
    {
        // The delegate goes while the services it was built on are still in place. Only then are
        // the shared services emptied, so that the next test starts from nothing.
        delegate.reset();
        platformServices() = {};
    }

    AppDelegate& make()
    {
        // The new delegate is constructed before the assignment lets go of an old one, so the two
        // would overlap for a moment. Tests that start the program twice reset the pointer first.
        delegate = std::make_shared<AppDelegate>(AppEnvironment{defaults, loginItems, log, clock, calendar, random,
                                                                mainLoop, soundPlayer, powerSources, workspace,
                                                                thermal, lowPower, idleTime});
        return *delegate;
    }

    AppDelegate& launch()
    {
        make().applicationDidFinishLaunching();
        return *delegate;
    }

    static double opacity(QWidget* widget)
    {
        // qobject_cast gives null for a missing effect as well as for one of another kind, so 1.0
        // means either "no opacity effect" or "an effect at full opacity".
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    }

    std::vector<std::string> notificationBodies() const
    {
        std::vector<std::string> bodies;
        for (const auto& request : notifications->requests)
            bodies.push_back(request.body);
        return bodies;
    }
};

} // namespace

TEST_F(AppDelegateTest, CreationLoadsTheSettingsAndBuildsNothingElse)
{
    auto& d = make();
    // Nothing in this test seeds these keys; they are looked up right after construction, before
    // the launch step has run.
    for (const char* key : {"voice", "accent", "volume", "muted", "slapEnabled", "launchAtLogin"})
        EXPECT_TRUE(defaults.objectForKey(key)) << key;
    EXPECT_FALSE(d.coordinator());
    EXPECT_FALSE(d.monitor());
    EXPECT_FALSE(d.systemMonitor());
    EXPECT_FALSE(d.slapDetector());
    EXPECT_EQ(d.statusItem(), nullptr);
    EXPECT_EQ(d.muteButton(), nullptr);
    EXPECT_FALSE(d.settingsWindow());
}

TEST_F(AppDelegateTest, LaunchWiresEverythingAndAsksForNotificationsOnlyWithABundleIdentifier)
{
    auto& d = launch();
    EXPECT_TRUE(d.coordinator() && d.monitor() && d.systemMonitor() && d.slapDetector());
    EXPECT_NE(d.statusItem(), nullptr);
    EXPECT_EQ(notifications->authorizationRequests, 1);
    EXPECT_EQ(mainLoop.timersScheduled(), 2); // the battery poll and the system tick

    // The first delegate must be gone and the counter back at 0, so that the second count belongs
    // to the second launch alone. The identifier is also cleared before that launch, since the
    // request is made during it.
    delegate.reset();
    notifications->authorizationRequests = 0;
    bundle->identifier.reset();
    launch();
    EXPECT_EQ(notifications->authorizationRequests, 0);
}

TEST_F(AppDelegateTest, StatusMenuReadsTopToBottom)
{
    auto& d = launch();
    QStringList titles;
    for (QAction* action : d.statusMenu()->actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    // An assertion, not an expectation: the lines below index up to position 5 and would run past
    // the end of a shorter menu.
    ASSERT_EQ(titles.size(), 6);
    EXPECT_EQ(titles[0], QString()); // the volume row
    EXPECT_EQ(titles.mid(1), (QStringList{"-", "Check for Updates…", "Settings…", "-", "Quit Ampette"}));
    // Separators count as actions, so the positions are 0 row, 1 separator, 2 updates, 3 settings,
    // 4 separator, 5 quit.
    EXPECT_EQ(d.statusMenu()->actions()[3]->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    EXPECT_EQ(d.statusMenu()->actions()[5]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
}

TEST_F(AppDelegateTest, StoredMuteAndVolumeShowBeforeTheMenuOpens)
{
    // Both values have to be in the store before launch(), because the row and the icon are
    // checked without any later change that could refresh them.
    defaults.entries["muted"] = true;
    defaults.entries["volume"] = 0.3;
    auto& d = launch();
    EXPECT_TRUE(d.statusItem()->appearsDisabled());
    EXPECT_EQ(d.muteButton()->toolTip(), QStringLiteral("Unmute"));
    // Muting dims the slider to half but leaves the button, which is still usable for unmuting, at
    // full opacity.
    EXPECT_EQ(opacity(d.volumeSlider()), 0.5);
    EXPECT_EQ(opacity(d.muteButton()), 1.0);
    EXPECT_DOUBLE_EQ(d.volumeRow()->sliderValue(), 0.3);
}

TEST_F(AppDelegateTest, RowControlsRunTheRulesAndFollowChangesMadeElsewhere)
{
    defaults.entries["volume"] = 0.7;
    auto& d = launch();
    QTest::mouseClick(d.muteButton(), Qt::LeftButton);
    EXPECT_TRUE(d.settings().muted);
    // Muting keeps the volume: 0.7 stays stored, so unmuting has a level to go back to.
    EXPECT_DOUBLE_EQ(d.settings().volume, 0.7);
    EXPECT_EQ(opacity(d.volumeSlider()), 0.5);
    EXPECT_TRUE(d.statusItem()->appearsDisabled());

    // Changing the value in code sends the slider's valueChanged signal, so the row's rule runs
    // without any mouse event.
    d.volumeSlider()->setValue(0); // as a drag to the left end does
    EXPECT_EQ(d.settings().volume.get(), 0.0);
    EXPECT_TRUE(d.settings().muted);
    QTest::mouseClick(d.muteButton(), Qt::LeftButton); // muted at 0: back to 0.5, unmuted
    EXPECT_EQ(d.settings().volume.get(), 0.5);
    EXPECT_FALSE(d.settings().muted);
    // The slider counts whole steps from 0 to sliderSteps, so a volume of 0.5 sits at half of
    // them.
    EXPECT_EQ(d.volumeSlider()->value(), VolumeRow::sliderSteps / 2);

    // The setting is assigned directly here, so the row can learn of it only by following the
    // setting, not from its own slider.
    d.settings().volume = 0.25; // e.g. from the settings window
    EXPECT_DOUBLE_EQ(d.volumeRow()->sliderValue(), 0.25);
    d.settings().muted = true;
    EXPECT_EQ(d.muteButton()->toolTip(), QStringLiteral("Unmute"));
    EXPECT_TRUE(d.statusItem()->appearsDisabled());
}

TEST_F(AppDelegateTest, SlapSettingDrivesTheDetectorFlag)
{
    defaults.entries["slapEnabled"] = false;
    auto& d = launch();
    EXPECT_FALSE(d.slapDetector()->enabled());
    // No relaunch between the changes: the running detector has to follow the setting in both
    // directions.
    d.settings().slapEnabled = true;
    EXPECT_TRUE(d.slapDetector()->enabled());
    d.settings().slapEnabled = false;
    EXPECT_FALSE(d.slapDetector()->enabled());
}

TEST_F(AppDelegateTest, SourcesReachTheCoordinator)
{
    auto& d = launch();
    workspace.postWillSleep();
    // Work queued on the manual main loop runs only now, so the notification is read after this
    // call.
    mainLoop.runPending();
    ASSERT_EQ(notifications->requests.size(), 1u);
    EXPECT_EQ(notifications->requests[0].title, "Ampette");
    // The coordinator remembers the same text that went out as the notification body.
    EXPECT_EQ(d.coordinator()->lastSpokenText(), notifications->requests[0].body);

    // A slap reported by the detector is spoken as a slap line.
    d.slapDetector()->deliverSlap();
    mainLoop.runPending();
    ASSERT_EQ(notifications->requests.size(), 2u);

    // The delegate gone while a source still runs: the source held the coordinator only weakly,
    // so it is gone too and the source's callbacks do nothing.
    const std::shared_ptr<SystemMonitor> source = d.systemMonitor();
    // The source is held strongly above so that it outlives the delegate; the coordinator is held
    // weakly here, because a strong handle of the test's own would keep it alive and defeat the
    // check.
    const std::weak_ptr<EventCoordinator> coordinator = d.coordinator();
    // From here on d refers to a destroyed object, so the test goes on through the source and the
    // fakes only.
    delegate.reset();
    EXPECT_TRUE(coordinator.expired());
    workspace.postDidWake();
    mainLoop.runPending();
    EXPECT_EQ(notifications->requests.size(), 2u);
}

TEST_F(AppDelegateTest, NoBatteryNoticeComesOncePerInstallationTwoSecondsAfterStart)
{
    // An empty list plays a machine without a battery and replaces the one from SetUp(). It has to
    // be in place before launch, when the check is made.
    powerSources.list = PowerSources::List{};
    launch();
    // The mark is already stored at launch, before the notice itself has appeared.
    EXPECT_EQ(defaults.objectForKey("noBatteryNoticeShown"), DefaultsValue{true});
    // The two steps straddle the delay: 1.9 seconds is still too early, and 1.9 + 0.2 = 2.1
    // seconds is just past it.
    mainLoop.advance(1.9);
    EXPECT_TRUE(notifications->requests.empty());
    mainLoop.advance(0.2);
    ASSERT_EQ(notifications->requests.size(), 1u);
    EXPECT_EQ(notifications->requests[0].body,
              "This computer has no battery, so the charge & drain lines won't fire, but I'll still pipe up "
              "on sleep/wake, late nights, and when things run hot. \U0001F495");

    // The next start of the same installation says nothing.
    delegate.reset();
    notifications->requests.clear();
    launch();
    // Five seconds is well past the two-second delay, so a notice that was merely late would still
    // be caught.
    mainLoop.advance(5);
    EXPECT_TRUE(notifications->requests.empty());
}

TEST_F(AppDelegateTest, AMachineWithABatteryGetsNoNoticeAndNoMark)
{
    launch();
    mainLoop.advance(5);
    // The key has to be absent altogether, not stored as false, so a battery machine leaves no
    // trace in its settings.
    EXPECT_FALSE(defaults.objectForKey("noBatteryNoticeShown"));
    EXPECT_TRUE(notifications->requests.empty());
}

TEST_F(AppDelegateTest, SettingsWindowIsMadeOnceAndKept)
{
    auto& d = launch();
    d.openSettings();
    ASSERT_TRUE(d.settingsWindow());
    auto* first = d.settingsWindow();
    d.openSettings();
    // Comparing addresses shows that the second call reuses the controller instead of building
    // another.
    EXPECT_EQ(d.settingsWindow(), first);
}

TEST_F(AppDelegateTest, OnAHostThatDrawsTheMenuTheRowMovesToAPopupAndItsItemFollowsTheSettings)
{
    defaults.entries["volume"] = 0.7;
    auto& d = launch();
    // What the tray icon reports once it exists on a StatusNotifierItem host.
    emit d.statusItem()->buttonCreated(TrayHostWatcher::Kind::statusNotifier);
    ASSERT_NE(d.volumePopup(), nullptr);
    // The row's top-level window is now the popup, so the same widget was moved and not copied;
    // its slider and button go on working on the same settings.
    EXPECT_EQ(d.volumeRow()->window(), d.volumePopup());

    QStringList titles;
    for (QAction* action : d.statusMenu()->actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(titles, (QStringList{"Volume: 70%…", "-", "Check for Updates…", "Settings…", "-", "Quit Ampette"}));
    // This pointer is kept through all the changes below, so it also shows that the item's text is
    // updated in place and the action isn't replaced.
    QAction* rowItem = d.statusMenu()->actions().first();

    // The item names the state just assigned, wherever it was changed.
    d.settings().volume = 0.4;
    EXPECT_EQ(rowItem->text(), QStringLiteral("Volume: 40%…"));
    d.settings().muted = true;
    // While muted the item names the state and not the level. The 40% comes back below, because
    // muting left the volume alone.
    EXPECT_EQ(rowItem->text(), QStringLiteral("Volume: muted…"));
    QTest::mouseClick(d.muteButton(), Qt::LeftButton);
    EXPECT_FALSE(d.settings().muted);
    EXPECT_EQ(rowItem->text(), QStringLiteral("Volume: 40%…"));

    // Choosing the item, or clicking the icon, opens the popup with the row.
    rowItem->trigger();
    EXPECT_TRUE(d.volumePopup()->isVisible());
    // Hidden in between, so that the click on the icon has to open the popup by itself.
    d.volumePopup()->hide();
    emit d.statusItem()->clicked();
    EXPECT_TRUE(d.volumePopup()->isVisible());

    // A second report changes nothing.
    auto* popup = d.volumePopup();
    // Hosts may be reported again during a run; the popup has to stay the same object and the menu
    // must not gain a second volume item.
    emit d.statusItem()->buttonCreated(TrayHostWatcher::Kind::statusNotifier);
    EXPECT_EQ(d.volumePopup(), popup);
    EXPECT_EQ(d.statusMenu()->actions().size(), 6);
}

TEST_F(AppDelegateTest, OnAnXEmbedTrayTheRowStaysInTheMenu)
{
    auto& d = launch();
    emit d.statusItem()->buttonCreated(TrayHostWatcher::Kind::xembed);
    EXPECT_EQ(d.volumePopup(), nullptr);
    EXPECT_EQ(d.statusMenu()->actions().first()->text(), QString());
    // The empty text alone could belong to a plain action; the cast shows that the first entry
    // still carries the row widget.
    EXPECT_NE(qobject_cast<QWidgetAction*>(d.statusMenu()->actions().first()), nullptr);
}

TEST_F(AppDelegateTest, PressingTheSliderKnobWithoutMovingItStillRunsTheVolumeRule)
{
    defaults.entries["volume"] = 0.6;
    auto& d = launch();
    // Muted at 0.6, so that the press below has a visible effect even though the volume itself
    // doesn't change.
    QTest::mouseClick(d.muteButton(), Qt::LeftButton);
    ASSERT_TRUE(d.settings().muted);

    QSlider* slider = d.volumeSlider();
    ASSERT_NE(slider, nullptr);
    const int knob = slider->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, slider);
    // The knob's centre travels over the width less one knob length, starting half a knob in. With
    // a width of 110 and a knob of 10, 0.6 gives 5 + round(0.6 * 100) = 65. A press beside the
    // knob would move it and test something else.
    const QPoint onKnob(knob / 2 + static_cast<int>(std::lround(0.6 * (slider->width() - knob))), slider->height() / 2);
    // Forget the writes made by launching and muting, so that the last check sees only what the
    // press and release caused.
    defaults.writes.clear();
    QTest::mousePress(slider, Qt::LeftButton, {}, onKnob);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, onKnob);
    // Touching the slider unmutes even at an unchanged 0.6; a rule that listened only for value
    // changes would miss it.
    EXPECT_FALSE(d.settings().muted);
    EXPECT_EQ(d.settings().volume.get(), 0.6);
    EXPECT_FALSE(defaults.writes.empty());
}

TEST_F(AppDelegateTest, TheStatusImageIsATemplateInThePalettesTextColourDimmedWhileMuted)
{
    auto& d = launch();
    // The expected colour is taken from the running palette, so the test holds under light and
    // dark themes alike.
    const QColor text = QGuiApplication::palette().color(QPalette::WindowText);
    QIcon shown = d.statusItem()->shownImage();
    // Panels that draw icons themselves get the symbolic icon's name, to tint their own copy.
    EXPECT_EQ(shown.name(), "com.ampette.Ampette-symbolic");
    auto look = silhouetteLook(shown, 22, text);
    // Unmuted, at least one pixel is fully opaque; muted, the strongest pixel stays below 128,
    // that is, under half. The limits on drawn only rule out an image that is blank or nearly so.
    EXPECT_EQ(look.maxAlpha, 255);
    EXPECT_GT(look.drawn, 50);
    EXPECT_EQ(look.offColour, 0) << "the image is not a one-colour silhouette in the text colour";

    d.settings().muted = true;
    // Fetched anew, because the icon taken earlier is a value of its own and doesn't follow the
    // status item.
    shown = d.statusItem()->shownImage();
    look = silhouetteLook(shown, 22, text);
    EXPECT_LT(look.maxAlpha, 128);
    EXPECT_GT(look.drawn, 20);
    EXPECT_EQ(look.offColour, 0);
}

TEST_F(AppDelegateTest, AClickOnTheRowSliderTrackAssignsThePointClickedOnce)
{
    defaults.entries["volume"] = 0.5;
    auto& d = launch();
    std::vector<double> assigned;
    const auto token = d.settings().volume.subscribe([&](const double& v) { assigned.push_back(v); });
    // Whatever the subscription or earlier steps may have delivered is dropped, so the list holds
    // only what the click assigns.
    assigned.clear();
    QTest::mouseClick(d.volumeSlider(), Qt::LeftButton, {}, QPoint(0, d.volumeSlider()->height() / 2));
    // Exactly one entry: the click jumps straight to the left end, without steps on the way and
    // without assigning 0 twice. A volume of 0 also mutes, as the next line checks.
    EXPECT_EQ(assigned, std::vector<double>{0.0});
    EXPECT_TRUE(d.settings().muted);
}

namespace {

// Where the keys are pressed: the open status menu, the settings window, the volume popup.
enum class KeysIn { statusMenu, settingsWindow, popup, menuOverSettingsWindow };

// Opens the chosen surface and returns the widget that is to receive the keys. It needs a launched
// delegate and may be called again after the surface was closed.
QWidget* bringUp(AppDelegate& d, KeysIn where)
{
    switch (where) {
    case KeysIn::statusMenu:
        d.statusMenu()->popup(QPoint(200, 200));
        return d.statusMenu();
    case KeysIn::settingsWindow:
        d.openSettings();
        return d.settingsWindow()->settingsWindow();
    case KeysIn::popup:
        // The popup exists only after a host of this kind was reported, so the report precedes the
        // click. Reporting again on a second call does no harm, since the first popup is kept.
        emit d.statusItem()->buttonCreated(TrayHostWatcher::Kind::statusNotifier);
        emit d.statusItem()->clicked();
        return d.volumePopup();
    case KeysIn::menuOverSettingsWindow:
        // The window is opened first and the menu over it, so both are up when the key arrives.
        d.openSettings();
        d.statusMenu()->popup(QPoint(200, 200));
        return d.statusMenu();
    }
    return nullptr;
}

} // namespace

// Runs the event loop, presses `keys` on `target` and gives the loop's exit status: 0 when the
// program quit, -1 when it still ran two seconds later.
int statusAfterPressing(QWidget* target, const QKeyCombination& keys)
{
    QTimer giveUp;
    giveUp.setSingleShot(true);
    // The timer is local, so it ends with this function and can't cut short an event loop run
    // later.
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    giveUp.start(2000);
    // The press is queued so that it lands while exec() is running; a quit request made before the
    // loop starts would have no effect. With target as the context, the press is dropped if that
    // widget is gone by then.
    QTimer::singleShot(0, target, [=] { QTest::keyClick(target, keys.key(), keys.keyboardModifiers()); });
    return QApplication::exec();
}

// The two key equivalents work wherever the program has the keyboard, by one binding each, so
// that a menu open over the settings window claims no key twice.
TEST_F(AppDelegateTest, CtrlCommaOpensTheSettingsAndCtrlQQuitsWhereverTheKeyboardIsOurs)
{
    for (const KeysIn where : {KeysIn::statusMenu, KeysIn::settingsWindow, KeysIn::popup,
                               KeysIn::menuOverSettingsWindow}) {
        // Failures name the round by its number in KeysIn, from 0 for statusMenu to 3 for
        // menuOverSettingsWindow.
        SCOPED_TRACE(static_cast<int>(where));
        auto& d = launch();
        QWidget* target = bringUp(d, where);
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(target));
        QTest::keyClick(target, Qt::Key_Comma, Qt::ControlModifier);
        ASSERT_TRUE(d.settingsWindow());
        EXPECT_TRUE(d.settingsWindow()->settingsWindow()->isVisible());
        // As after choosing the item: the menu or popup is gone.
        EXPECT_FALSE(d.statusMenu()->isVisible());
        // Only the round that reported a StatusNotifier host has a popup; in the others this
        // pointer is null.
        if (d.volumePopup()) {
            EXPECT_FALSE(d.volumePopup()->isVisible());
        }

        // Ctrl+, has just closed the menu or popup, so the surface is brought up again for the
        // second key.
        target = bringUp(d, where);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(target));
        EXPECT_EQ(statusAfterPressing(target, Qt::ControlModifier | Qt::Key_Q), 0);

        d.statusMenu()->hide();
        // The next round launches a new delegate over the same fakes, so this one has to go first.
        delegate.reset();
    }
}

TEST_F(AppDelegateTest, TheVolumePopupActsLikeAMenu)
{
    defaults.entries["volume"] = 0.5;
    auto& d = launch();
    emit d.statusItem()->buttonCreated(TrayHostWatcher::Kind::statusNotifier);
    VolumePopup* popup = d.volumePopup();
    ASSERT_NE(popup, nullptr);

    // Framed like a menu: its edges stand off from its inside. It opens off the icon clicked,
    // which stays in view to take the next click.
    QCursor::setPos(500, 12);
    emit d.statusItem()->clicked();
    ASSERT_TRUE(popup->isVisible());
    EXPECT_GT(popup->geometry().top(), QCursor::pos().y());
    const QImage look = popup->grab().toImage();
    // The pixel at (2, 2) stands for the inside, so the frame may be at most two pixels thick. It
    // is compared with the middle of each side, away from the corners.
    const QColor inside = look.pixelColor(2, 2);
    for (const QPoint edge : {QPoint(0, look.height() / 2), QPoint(look.width() - 1, look.height() / 2),
                              QPoint(look.width() / 2, 0), QPoint(look.width() / 2, look.height() - 1)})
        EXPECT_NE(look.pixelColor(edge), inside) << edge.x() << "," << edge.y();

    // The keyboard: the slider first, Tab to the mute button and back, arrows move, Space mutes.
    EXPECT_EQ(QApplication::focusWidget(), d.volumeSlider());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    // One arrow press is a step of 0.01: 0.5 becomes 0.51, and Left brings it back below.
    EXPECT_DOUBLE_EQ(d.settings().volume, 0.51);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), d.muteButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(d.settings().muted);
    // The popup has two stops for Tab, so the second press wraps round to the slider.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), d.volumeSlider());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_DOUBLE_EQ(d.settings().volume, 0.5);
    // Moving the slider by key unmutes, just as moving it by mouse does.
    EXPECT_FALSE(d.settings().muted);

    // Escape closes it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(popup->isVisible());

    // The icon again closes it; a double click on it only opens it.
    emit d.statusItem()->clicked();
    // This click follows the first within the double-click interval, so it counts as the second
    // half of a double click and leaves the popup open.
    emit d.statusItem()->clicked();
    ASSERT_TRUE(popup->isVisible());
    // Waits until the interval is surely over, with 50 ms to spare, so that the next click counts
    // as a separate one and closes the popup.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    emit d.statusItem()->clicked();
    EXPECT_FALSE(popup->isVisible());

    // A click elsewhere closes it; when that click was on the icon, the icon's report of it
    // doesn't open it again.
    emit d.statusItem()->clicked();
    // The popup opens again at once here, although a click on the icon closed it a moment ago;
    // only closing by a click outside holds back the next report.
    ASSERT_TRUE(popup->isVisible());
    // The point is in the popup's own coordinates, so (-20, -20) lies outside it, above and to the
    // left. An open popup window still receives such clicks.
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(-20, -20));
    EXPECT_FALSE(popup->isVisible());
    emit d.statusItem()->clicked();
    EXPECT_FALSE(popup->isVisible());
    // After half a second a click on the icon is a new one, no longer the report of the click that
    // closed the popup.
    QTest::qWait(500);
    emit d.statusItem()->clicked();
    EXPECT_TRUE(popup->isVisible());
    popup->hide();
}
