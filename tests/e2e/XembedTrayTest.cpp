#include "StagedProgram.h"

#include <algorithm>

namespace ampette::test {
namespace {

// A mapped window of ours that is not the icon: the menu, once it opens.
std::optional<XWindow> menuWindow(const Desktop& desktop, const XWindow& icon)
{
    for (const auto& w : desktop.visibleWindowsOfClass("ampette"))
        if (w.id != icon.id && w.width >= 260 && w.height >= 50 + 3 * 16)
            return w;
    return std::nullopt;
}

// One run on an X server with an XEmbed tray, a notification server and logind: the icon
// appears, sleep is announced, the menu opens on the icon with the volume row whose mute
// button is stored and dims the icon, and "Quit Ampette" ends the program.
TEST_F(StagedProgramTest, OnAnXembedTrayIconMenuMuteAndSleepLine)
{
    AMPETTE_REQUIRE(desktop.startDisplay());
    AMPETTE_REQUIRE(desktop.startXembedTray());
    AMPETTE_REQUIRE(desktop.startBuses());
    const auto sleepLines = shippedLines("sleep");
    ASSERT_FALSE(sleepLines.empty()) << "the default pack lists no sleep line";
    storeDefaults({{"noBatteryNoticeShown", true}}); // this machine's battery is not the point here

    const auto tray = desktop.trayWindow();
    ASSERT_TRUE(tray);
    const Rect trayArea{tray->x, tray->y, tray->width, tray->height};
    const auto shots = desktop.folder();
    ASSERT_TRUE(desktop.settledScreenshot(trayArea, shots / "tray-empty.png"));

    auto& ampette = startProgram();
    std::optional<XWindow> icon;
    ASSERT_TRUE(waitUntil([&] { return (icon = desktop.trayIcon("ampette")).has_value(); }, std::chrono::seconds(20)))
        << "no icon of ours was embedded in the tray; program log: " << desktop.log("ampette");

    // The icon is drawn: the tray's pixels change, and only where the icon sits.
    const long changed =
        desktop.awaitChange(trayArea, shots / "tray-empty.png", shots / "tray-icon.png", 20, std::chrono::seconds(10));
    EXPECT_GT(changed, 20) << "the tray looks as it did without the icon";
    keepArtifact(shots / "tray-icon.png");
    const Rect drawn = desktop.differingArea(shots / "tray-empty.png", shots / "tray-icon.png");
    EXPECT_GE(drawn.x + trayArea.x, icon->x);
    EXPECT_GE(drawn.y + trayArea.y, icon->y);
    EXPECT_LE(drawn.x + trayArea.x + drawn.width, icon->x + icon->width);
    EXPECT_LE(drawn.y + trayArea.y + drawn.height, icon->y + icon->height);

    // Going to sleep is spoken before the machine sleeps, under a delay lock.
    ASSERT_EQ(desktop.helper({"prepare-for-sleep", "true"}), "true");
    const auto sleep = awaitNotification([&](const std::string& body) { return sleepLines.count(body) > 0; },
                                         std::chrono::seconds(10));
    ASSERT_TRUE(sleep) << "no sleep line was posted; received: " << desktop.notifications().dump();
    EXPECT_EQ(sleep->value("app_name", ""), "Ampette");
    EXPECT_EQ(sleep->value("summary", ""), "Ampette");
    const auto locks = desktop.helperJson({"inhibitors"});
    const bool delayLock = std::any_of(locks.begin(), locks.end(), [](const nlohmann::json& lock) {
        return lock.value("what", "").find("sleep") != std::string::npos && lock.value("mode", "") == "delay";
    });
    EXPECT_TRUE(delayLock) << "no delay lock on sleep was taken: " << locks.dump();
    desktop.helper({"prepare-for-sleep", "false"});

    // A left click opens the menu with the volume row on top.
    const Rect iconArea{icon->x, icon->y, icon->width, icon->height};
    ASSERT_TRUE(desktop.screenshot(iconArea, shots / "icon-unmuted.png"));
    ASSERT_TRUE(desktop.click(icon->centreX(), icon->centreY(), 1));
    std::optional<XWindow> menu;
    ASSERT_TRUE(waitUntil([&] { return (menu = menuWindow(desktop, *icon)).has_value(); }, std::chrono::seconds(5)))
        << "no menu opened on a click on the icon";
    ASSERT_TRUE(desktop.screenshot({menu->x, menu->y, menu->width, menu->height}, shots / "menu.png"));
    keepArtifact(shots / "menu.png");
    EXPECT_GT(desktop.colours(shots / "menu.png"), 8) << "the menu looks empty";

    // The mute button sits at the row's left, 10 px in and 6 px up from its bottom edge.
    ASSERT_TRUE(desktop.click(menu->x + 1 + 22, menu->y + 1 + 34, 1));
    EXPECT_TRUE(waitUntil([&] { return storedDefaults().value("muted", false); }, std::chrono::seconds(5)))
        << "the mute button did not store \"muted\": " << storedDefaults().dump();

    // Muted, the icon is dimmed.
    run({"xdotool", "key", "Escape"}, desktop.env());
    const long dimmed = desktop.awaitChange(iconArea, shots / "icon-unmuted.png", shots / "icon-muted.png", 10,
                                            std::chrono::seconds(5));
    EXPECT_GT(dimmed, 10) << "the icon did not change when muted";

    // A right click opens the menu too; its last item ends the program.
    waitUntil([&] { return !menuWindow(desktop, *icon); }, std::chrono::seconds(3));
    ASSERT_TRUE(desktop.click(icon->centreX(), icon->centreY(), 3));
    ASSERT_TRUE(waitUntil([&] { return (menu = menuWindow(desktop, *icon)).has_value(); }, std::chrono::seconds(5)))
        << "no menu opened on a right click on the icon";
    ASSERT_TRUE(desktop.click(menu->x + 40, menu->y + menu->height - 12, 1));
    const auto status = ampette.waitForExit(std::chrono::seconds(5));
    ASSERT_TRUE(status) << "\"Quit Ampette\" did not end the program";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
}

} // namespace
} // namespace ampette::test
