#include "core/Settings.h"
#include "ui/SettingsView.h"
#include "ui/SettingsWindow.h"
#include "ui/SettingsWindowController.h"

#include "FakeCalendar.h"
#include "FakeLoginItemService.h"
#include "ManualClock.h"
#include "MemoryDefaultsStore.h"
#include "RecordingSystemLog.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace ampette;

TEST(SettingsWindowController, OpeningAgainBringsTheSameWindowBackAlsoAfterItWasClosed)
{
    test::MemoryDefaultsStore store;
    test::FakeLoginItemService loginItems;
    test::RecordingSystemLog log;
    test::ManualClock clock;
    test::FakeCalendar calendar;
    Settings settings(store, loginItems, log);
    SettingsWindowController controller(settings, clock, calendar);
    EXPECT_EQ(controller.settingsWindow(), nullptr); // nothing until first use

    controller.openSettings();
    SettingsWindow* window = controller.settingsWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(window, 2000));
    EXPECT_EQ(window->windowTitle(), "Ampette");
    EXPECT_EQ(window->size(), QSize(420, 640));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()); // not resizable
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);

    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(controller.settingsWindow(), window); // closing only hides it

    controller.openSettings();
    EXPECT_EQ(controller.settingsWindow(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(window, 2000));

    // The form still follows the settings after the window came back.
    settings.accent = Accent::jamaican;
    QCoreApplication::processEvents();
    EXPECT_EQ(window->view()->findChild<QWidget*>("accentMenuButton")->property("text").toString(), "Jamaican");
}
