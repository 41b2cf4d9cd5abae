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
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace ampette;

namespace {

// Settings over a store in memory, and a clock that stands still.
struct SettingsFixture {
    test::MemoryDefaultsStore store;
    test::FakeLoginItemService loginItems;
    test::RecordingSystemLog log;
    test::ManualClock clock;
    test::FakeCalendar calendar;
    Settings settings{store, loginItems, log};
};

} // namespace

TEST(SettingsWindowController, OpeningAgainBringsTheSameWindowBackAlsoAfterItWasClosed)
{
    SettingsFixture f;
    Settings& settings = f.settings;
    SettingsWindowController controller(settings, f.clock, f.calendar);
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

TEST(SettingsWindow, DraggingTheBackgroundMovesTheWindowOnlyOnceThePointerHasMovedWithTheButtonHeld)
{
    SettingsFixture f;
    SettingsWindow window(f.settings, f.clock, f.calendar);
    window.move(100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPoint start = window.pos();
    // A corner of the form's margin: background, no control.
    const QPoint background(6, 6);
    ASSERT_EQ(window.childAt(background), window.view());
    QWidget* under = window.childAt(background);
    const QPoint inUnder = under->mapFrom(&window, background);
    const QPoint onScreen = under->mapToGlobal(inUnder);
    // The pointer `offset` away from where the press was on the screen.
    const auto moveTo = [&](QPoint offset, Qt::MouseButtons held) {
        const QPoint global = onScreen + offset;
        QMouseEvent move(QEvent::MouseMove, under->mapFromGlobal(global), global, Qt::NoButton, held, Qt::NoModifier);
        QApplication::sendEvent(under, &move);
    };

    // A click alone, then the pointer moving with no button: the window stays.
    QTest::mouseClick(under, Qt::LeftButton, {}, inUnder);
    moveTo({40, 30}, Qt::NoButton);
    EXPECT_EQ(window.pos(), start);

    // A press and a jitter smaller than a drag: still a click.
    QTest::mousePress(under, Qt::LeftButton, {}, inUnder);
    moveTo({2, 1}, Qt::LeftButton);
    EXPECT_EQ(window.pos(), start);
    // Past the threshold the window follows the pointer.
    moveTo({40, 30}, Qt::LeftButton);
    EXPECT_EQ(window.pos(), start + QPoint(40, 30));
    QTest::mouseRelease(under, Qt::LeftButton, {}, inUnder + QPoint(40, 30));
    moveTo({80, 80}, Qt::NoButton);
    EXPECT_EQ(window.pos(), start + QPoint(40, 30));
}
