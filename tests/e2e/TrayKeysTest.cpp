#include "StagedProgram.h"

namespace ampette::test {
namespace {

struct SizeRange {
    int minWidth, minHeight, maxWidth, maxHeight;
};

// A mapped window of ours within these sizes.
std::optional<XWindow> ourWindow(const Desktop& desktop, SizeRange range)
{
    for (const auto& w : desktop.visibleWindowsOfClass("ampette"))
        if (w.width >= range.minWidth && w.width <= range.maxWidth && w.height >= range.minHeight &&
            w.height <= range.maxHeight)
            return w;
    return std::nullopt;
}

// The status menu: the row and four items; the settings window: the form.
constexpr SizeRange menuSize{260, 98, 399, 299};
constexpr SizeRange settingsSize{400, 600, 2000, 2000};

// With the status menu open on an XEmbed tray, its key equivalents work: Ctrl+, maps the
// settings window, and Ctrl+Q, with the menu open over that window, ends the program with
// status 0.
TEST_F(StagedProgramTest, OnAnXembedTrayTheOpenMenuTakesCtrlCommaAndCtrlQ)
{
    AMPETTE_REQUIRE(desktop.startDisplay());
    AMPETTE_REQUIRE(desktop.startXembedTray());
    AMPETTE_REQUIRE(desktop.startBuses());
    storeDefaults({{"noBatteryNoticeShown", true}});
    const auto tray = desktop.trayWindow();
    ASSERT_TRUE(tray);

    auto& ampette = startProgram();
    std::optional<XWindow> icon;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto& w : desktop.windowsInside(*tray))
                if (w.className.find("mpette") != std::string::npos && w.width > 1 && w.height > 1)
                    icon = w;
            return icon.has_value();
        },
        std::chrono::seconds(20)))
        << "no icon of ours was embedded in the tray; program log: " << desktop.log("ampette");

    const auto openMenu = [&] {
        std::optional<XWindow> menu;
        // The icon takes a moment to draw and to take clicks; click until the menu shows. Each
        // click gets long enough for a slow (sanitized) build's menu, since a second click on
        // an open menu would close it.
        waitUntil(
            [&] {
                // A synced move to where the pointer already is waits for ever: leave first.
                run({"xdotool", "mousemove", "0", "700"}, desktop.env());
                desktop.click(icon->centreX(), icon->centreY(), 1);
                return waitUntil([&] { return (menu = ourWindow(desktop, menuSize)).has_value(); },
                                 std::chrono::seconds(5));
            },
            std::chrono::seconds(30), std::chrono::milliseconds(0));
        return menu;
    };

    const auto menu = openMenu();
    ASSERT_TRUE(menu) << "no menu opened on a click on the icon";
    ASSERT_FALSE(ourWindow(desktop, settingsSize)) << "a settings window is up before the key";
    ASSERT_TRUE(desktop.key("ctrl+comma"));
    std::optional<XWindow> settingsWindow;
    EXPECT_TRUE(waitUntil([&] { return (settingsWindow = ourWindow(desktop, settingsSize)).has_value(); },
                          std::chrono::seconds(5)))
        << "Ctrl+, in the open menu mapped no settings window";
    EXPECT_TRUE(waitUntil([&] { return !ourWindow(desktop, menuSize); }, std::chrono::seconds(3)))
        << "the menu stayed open after Ctrl+,";

    ASSERT_TRUE(openMenu()) << "no menu opened over the settings window";
    ASSERT_TRUE(desktop.key("ctrl+q"));
    const auto status = ampette.waitForExit(std::chrono::seconds(5));
    ASSERT_TRUE(status) << "Ctrl+Q in the open menu did not end the program";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
}

} // namespace
} // namespace ampette::test
