#include "StagedProgram.h"

namespace ampette::test {
namespace {

std::optional<XWindow> settingsWindow(const Desktop& desktop)
{
    for (const auto& w : desktop.visibleWindowsOfClass("ampette"))
        if (w.width == 420 && w.height == 640)
            return w;
    return std::nullopt;
}

bool xdotool(const Desktop& desktop, std::vector<std::string> args)
{
    args.insert(args.begin(), "xdotool");
    return run(args, desktop.env()).status == 0;
}

// Under a window manager, the settings window moves by its background only when dragged: a
// quick click leaves it where it is, and a drag takes it along.
TEST_F(StagedProgramTest, UnderOpenboxAClickOnTheSettingsBackgroundLeavesTheWindowInPlace)
{
    AMPETTE_REQUIRE(desktop.startDisplay());
    AMPETTE_REQUIRE(desktop.startWindowManager());
    AMPETTE_REQUIRE(desktop.startXembedTray());
    AMPETTE_REQUIRE(desktop.startBuses());
    storeDefaults({{"noBatteryNoticeShown", true}});
    startProgram();
    std::optional<XWindow> icon;
    ASSERT_TRUE(waitUntil([&] { return (icon = desktop.trayIcon("ampette")).has_value(); }, std::chrono::seconds(20)))
        << "no icon of ours was embedded in the tray; program log: " << desktop.log("ampette");

    // "Settings…" is the item above the separator over "Quit Ampette", the menu's last.
    ASSERT_TRUE(desktop.click(icon->centreX(), icon->centreY(), 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(xdotool(desktop, {"key", "--delay", "100", "Up", "Up", "Return"}));
    std::optional<XWindow> window;
    ASSERT_TRUE(waitUntil([&] { return (window = settingsWindow(desktop)).has_value(); }, std::chrono::seconds(5)))
        << "the settings window did not open";
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // placed and drawn
    window = settingsWindow(desktop);
    ASSERT_TRUE(desktop.screenshot({window->x, window->y, window->width, window->height},
                                   desktop.folder() / "settings.png"));
    keepArtifact(desktop.folder() / "settings.png");

    // The form's outer margin, a few pixels in from the corner: background, no control.
    const int x = window->x + 6;
    const int y = window->y + 6;
    const auto at = [&] { return settingsWindow(desktop); };
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(xdotool(desktop, {"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"}));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(xdotool(desktop, {"mousemove", "--sync", std::to_string(x + 150), std::to_string(y + 90)}));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto now = at();
        ASSERT_TRUE(now);
        EXPECT_EQ(now->x, window->x) << "the window followed the pointer after a click";
        EXPECT_EQ(now->y, window->y) << "the window followed the pointer after a click";
        // Let go of the window, should the manager have taken it.
        xdotool(desktop, {"click", "1"});
        window = at();
        ASSERT_TRUE(window);
    }

    // A drag by the same spot takes the window along.
    const int fromX = window->x + 6;
    const int fromY = window->y + 6;
    ASSERT_TRUE(xdotool(desktop, {"mousemove", "--sync", std::to_string(fromX), std::to_string(fromY), "mousedown", "1"}));
    for (int step = 1; step <= 10; ++step) {
        xdotool(desktop, {"mousemove", "--sync", std::to_string(fromX + step * 8), std::to_string(fromY + step * 5)});
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    ASSERT_TRUE(xdotool(desktop, {"mouseup", "1"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto dragged = at();
    ASSERT_TRUE(dragged);
    // The manager takes over where the pointer has left the drag threshold behind.
    EXPECT_NEAR(dragged->x - window->x, 80, 12) << "a drag by the background did not move the window";
    EXPECT_NEAR(dragged->y - window->y, 50, 12) << "a drag by the background did not move the window";
}

} // namespace
} // namespace ampette::test
