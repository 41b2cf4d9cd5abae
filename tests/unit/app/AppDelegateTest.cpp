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
#include "app/StatusItem.h"
#include "app/VolumePopup.h"
#include "app/VolumeRow.h"
#include "core/EventCoordinator.h"
#include "platform/PlatformServices.h"
#include "sources/SlapDetector.h"

#include <QAction>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QSlider>
#include <QTest>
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
    MemoryDefaultsStore defaults;
    FakeLoginItemService loginItems;
    RecordingSystemLog log;
    ManualClock clock{1'000'000'000.0};
    FakeCalendar calendar;
    FakeRandom random;
    ManualMainLoop mainLoop{clock};
    FakeSoundPlayer soundPlayer;
    FakePowerSources powerSources;
    FakeWorkspaceNotices workspace;
    FakeThermalState thermal;
    FakeLowPowerMode lowPower;
    FakeIdleTime idleTime;
    std::shared_ptr<FakeBundle> bundle = std::make_shared<FakeBundle>();
    std::shared_ptr<RecordingNotificationCenter> notifications = std::make_shared<RecordingNotificationCenter>();
    std::shared_ptr<AppDelegate> delegate;

    void SetUp() override
    {
        bundle->resources = std::filesystem::path(AMPETTE_SOURCE_DIR) / "resources";
        bundle->identifier = "com.ampette.Ampette";
        platformServices().bundle = bundle;
        platformServices().notificationCenter = notifications;
        powerSources.setBattery(false, 60);
        calendar.hourOf = [](Date) { return 12; };
    }

    void TearDown() override
    {
        delegate.reset();
        platformServices() = {};
    }

    AppDelegate& make()
    {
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
    for (const char* key : {"voice", "accent", "volume", "muted", "slapEnabled", "launchAtLogin"})
        EXPECT_TRUE(defaults.objectForKey(key)) << key;
    EXPECT_FALSE(d.coordinator);
    EXPECT_FALSE(d.monitor);
    EXPECT_FALSE(d.systemMonitor);
    EXPECT_FALSE(d.slapDetector);
    EXPECT_EQ(d.statusItem, nullptr);
    EXPECT_EQ(d.muteButton, nullptr);
    EXPECT_FALSE(d.settingsWindow);
}

TEST_F(AppDelegateTest, LaunchWiresEverythingAndAsksForNotificationsOnlyWithABundleIdentifier)
{
    auto& d = launch();
    EXPECT_TRUE(d.coordinator && d.monitor && d.systemMonitor && d.slapDetector);
    EXPECT_NE(d.statusItem, nullptr);
    EXPECT_EQ(notifications->authorizationRequests, 1);
    EXPECT_EQ(mainLoop.timersScheduled(), 2); // the battery poll and the system tick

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
    ASSERT_EQ(titles.size(), 6);
    EXPECT_EQ(titles[0], QString()); // the volume row
    EXPECT_EQ(titles.mid(1), (QStringList{"-", "Check for Updates…", "Settings…", "-", "Quit Ampette"}));
    EXPECT_EQ(d.statusMenu()->actions()[3]->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    EXPECT_EQ(d.statusMenu()->actions()[5]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
}

TEST_F(AppDelegateTest, StoredMuteAndVolumeShowBeforeTheMenuOpens)
{
    defaults.entries["muted"] = true;
    defaults.entries["volume"] = 0.3;
    auto& d = launch();
    EXPECT_TRUE(d.statusItem->appearsDisabled());
    EXPECT_EQ(d.muteButton->toolTip(), QStringLiteral("Unmute"));
    EXPECT_EQ(opacity(d.volumeSlider), 0.5);
    EXPECT_EQ(opacity(d.muteButton), 1.0);
    EXPECT_DOUBLE_EQ(d.volumeRow()->sliderValue(), 0.3);
}

TEST_F(AppDelegateTest, RowControlsRunTheRulesAndFollowChangesMadeElsewhere)
{
    defaults.entries["volume"] = 0.7;
    auto& d = launch();
    QTest::mouseClick(d.muteButton, Qt::LeftButton);
    EXPECT_TRUE(d.settings.muted);
    EXPECT_DOUBLE_EQ(d.settings.volume, 0.7);
    EXPECT_EQ(opacity(d.volumeSlider), 0.5);
    EXPECT_TRUE(d.statusItem->appearsDisabled());

    d.volumeSlider->setValue(0); // as a drag to the left end does
    EXPECT_EQ(d.settings.volume.get(), 0.0);
    EXPECT_TRUE(d.settings.muted);
    QTest::mouseClick(d.muteButton, Qt::LeftButton); // muted at 0: back to 0.5, unmuted
    EXPECT_EQ(d.settings.volume.get(), 0.5);
    EXPECT_FALSE(d.settings.muted);
    EXPECT_EQ(d.volumeSlider->value(), VolumeRow::sliderSteps / 2);

    d.settings.volume = 0.25; // e.g. from the settings window
    EXPECT_DOUBLE_EQ(d.volumeRow()->sliderValue(), 0.25);
    d.settings.muted = true;
    EXPECT_EQ(d.muteButton->toolTip(), QStringLiteral("Unmute"));
    EXPECT_TRUE(d.statusItem->appearsDisabled());
}

TEST_F(AppDelegateTest, SlapSettingDrivesTheDetectorFlag)
{
    defaults.entries["slapEnabled"] = false;
    auto& d = launch();
    EXPECT_FALSE(d.slapDetector->enabled());
    d.settings.slapEnabled = true;
    EXPECT_TRUE(d.slapDetector->enabled());
    d.settings.slapEnabled = false;
    EXPECT_FALSE(d.slapDetector->enabled());
}

TEST_F(AppDelegateTest, SourcesReachTheCoordinator)
{
    auto& d = launch();
    workspace.postWillSleep();
    mainLoop.runPending();
    ASSERT_EQ(notifications->requests.size(), 1u);
    EXPECT_EQ(notifications->requests[0].title, "Ampette");
    EXPECT_EQ(d.coordinator->lastSpokenText(), notifications->requests[0].body);

    // A slap reported by the detector is spoken as a slap line.
    d.slapDetector->deliverSlap();
    mainLoop.runPending();
    ASSERT_EQ(notifications->requests.size(), 2u);

    // The coordinator gone: callbacks do nothing.
    d.coordinator.reset();
    workspace.postDidWake();
    mainLoop.runPending();
    EXPECT_EQ(notifications->requests.size(), 2u);
}

TEST_F(AppDelegateTest, NoBatteryNoticeComesOncePerInstallationTwoSecondsAfterStart)
{
    powerSources.list = PowerSources::List{};
    launch();
    EXPECT_EQ(defaults.objectForKey("noBatteryNoticeShown"), DefaultsValue{true});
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
    mainLoop.advance(5);
    EXPECT_TRUE(notifications->requests.empty());
}

TEST_F(AppDelegateTest, AMachineWithABatteryGetsNoNoticeAndNoMark)
{
    launch();
    mainLoop.advance(5);
    EXPECT_FALSE(defaults.objectForKey("noBatteryNoticeShown"));
    EXPECT_TRUE(notifications->requests.empty());
}

TEST_F(AppDelegateTest, SettingsWindowIsMadeOnceAndKept)
{
    auto& d = launch();
    d.openSettings();
    ASSERT_TRUE(d.settingsWindow);
    auto* first = d.settingsWindow.get();
    d.openSettings();
    EXPECT_EQ(d.settingsWindow.get(), first);
}

TEST_F(AppDelegateTest, OnAHostThatDrawsTheMenuTheRowMovesToAPopupAndItsItemFollowsTheSettings)
{
    defaults.entries["volume"] = 0.7;
    auto& d = launch();
    // What the tray icon reports once it exists on a StatusNotifierItem host.
    emit d.statusItem->buttonCreated(TrayHostWatcher::Kind::statusNotifier);
    ASSERT_NE(d.volumePopup(), nullptr);
    EXPECT_EQ(d.volumeRow()->window(), d.volumePopup());

    QStringList titles;
    for (QAction* action : d.statusMenu()->actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(titles, (QStringList{"Volume: 70%…", "-", "Check for Updates…", "Settings…", "-", "Quit Ampette"}));
    QAction* rowItem = d.statusMenu()->actions().first();

    // The item names the state just assigned, wherever it was changed.
    d.settings.volume = 0.4;
    EXPECT_EQ(rowItem->text(), QStringLiteral("Volume: 40%…"));
    d.settings.muted = true;
    EXPECT_EQ(rowItem->text(), QStringLiteral("Volume: muted…"));
    QTest::mouseClick(d.muteButton, Qt::LeftButton);
    EXPECT_FALSE(d.settings.muted);
    EXPECT_EQ(rowItem->text(), QStringLiteral("Volume: 40%…"));

    // Choosing the item, or clicking the icon, opens the popup with the row.
    rowItem->trigger();
    EXPECT_TRUE(d.volumePopup()->isVisible());
    d.volumePopup()->hide();
    emit d.statusItem->clicked();
    EXPECT_TRUE(d.volumePopup()->isVisible());

    // A second report changes nothing.
    auto* popup = d.volumePopup();
    emit d.statusItem->buttonCreated(TrayHostWatcher::Kind::statusNotifier);
    EXPECT_EQ(d.volumePopup(), popup);
    EXPECT_EQ(d.statusMenu()->actions().size(), 6);
}

TEST_F(AppDelegateTest, OnAnXEmbedTrayTheRowStaysInTheMenu)
{
    auto& d = launch();
    emit d.statusItem->buttonCreated(TrayHostWatcher::Kind::xembed);
    EXPECT_EQ(d.volumePopup(), nullptr);
    EXPECT_EQ(d.statusMenu()->actions().first()->text(), QString());
    EXPECT_NE(qobject_cast<QWidgetAction*>(d.statusMenu()->actions().first()), nullptr);
}

TEST_F(AppDelegateTest, PressingTheSliderKnobWithoutMovingItStillRunsTheVolumeRule)
{
    defaults.entries["volume"] = 0.6;
    auto& d = launch();
    QTest::mouseClick(d.muteButton, Qt::LeftButton);
    ASSERT_TRUE(d.settings.muted);

    QSlider* slider = d.volumeSlider;
    ASSERT_NE(slider, nullptr);
    const int knob = slider->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, slider);
    const QPoint onKnob(knob / 2 + static_cast<int>(std::lround(0.6 * (slider->width() - knob))), slider->height() / 2);
    defaults.writes.clear();
    QTest::mousePress(slider, Qt::LeftButton, {}, onKnob);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, onKnob);
    EXPECT_FALSE(d.settings.muted);
    EXPECT_EQ(d.settings.volume.get(), 0.6);
    EXPECT_FALSE(defaults.writes.empty());
}
