#include "StagedProgram.h"

#include <cctype>

namespace ampette::test {
namespace {

// On a StatusNotifierItem host, which draws the menu itself and drops the row: the icon shows in
// the host's bar, the menu's first entry names the row's state, and a click on the icon opens
// the row in a small window of ours, whose mute button works.
TEST_F(StagedProgramTest, OnAStatusNotifierHostIconShowsAndRowOpensAsPopup)
{
    AMPETTE_REQUIRE(desktop.startDisplay());
    AMPETTE_REQUIRE(desktop.startBuses());
    AMPETTE_REQUIRE(desktop.startStatusNotifierHost());
    storeDefaults({{"noBatteryNoticeShown", true}, {"volume", 0.8}});

    const auto bar = desktop.statusNotifierBar();
    ASSERT_TRUE(bar);
    const Rect barArea = *bar;
    const auto shots = desktop.folder();
    ASSERT_TRUE(desktop.settledScreenshot(barArea, shots / "bar-empty.png"));

    startProgram();
    nlohmann::json items;
    ASSERT_TRUE(waitUntil(
        [&] {
            items = desktop.helperJson({"sni-items"});
            return items.is_array() && !items.empty();
        },
        std::chrono::seconds(20)))
        << "no item was registered with the watcher; log: " << desktop.log("ampette");

    const auto entries = desktop.helperJson({"sni-menu", items[0].get<std::string>()});
    ASSERT_TRUE(entries.is_array() && !entries.empty()) << "the item exports no menu";
    EXPECT_EQ(entries[0], "Volume: 80%\xE2\x80\xA6");
    const std::vector<std::string> rest{"-", "Check for Updates\xE2\x80\xA6", "Settings\xE2\x80\xA6", "-",
                                        "Quit Ampette"};
    EXPECT_EQ(std::vector<std::string>(entries.begin() + 1, entries.end()), rest) << entries.dump();

    const Rect drawn =
        desktop.awaitDrawn(barArea, shots / "bar-empty.png", shots / "bar-icon.png", 8, std::chrono::seconds(10));
    ASSERT_FALSE(drawn.empty()) << "the host's bar looks as it did without the icon";
    keepArtifact(shots / "bar-icon.png");

    ASSERT_TRUE(desktop.click(drawn.x + drawn.width / 2, drawn.y + drawn.height / 2, 1));
    std::optional<XWindow> popup;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto& w : desktop.visibleWindowsOfClass("ampette"))
                if (w.width >= 260 && w.width <= 300 && w.height >= 50 && w.height <= 80)
                    popup = w;
            return popup.has_value();
        },
        std::chrono::seconds(5)))
        << "no popup with the volume row opened on a click on the icon";
    ASSERT_TRUE(desktop.screenshot({popup->x, popup->y, popup->width, popup->height}, shots / "popup.png"));
    keepArtifact(shots / "popup.png");
    EXPECT_GT(desktop.colours(shots / "popup.png"), 8) << "the popup looks empty";

    // The row sits inside the popup's margin; its mute button 10 px in and 6 px up from its bottom.
    const int rowX = popup->x + (popup->width - 260) / 2;
    const int rowY = popup->y + (popup->height - 50) / 2;
    ASSERT_TRUE(desktop.click(rowX + 22, rowY + 34, 1));
    EXPECT_TRUE(waitUntil([&] { return storedDefaults().value("muted", false); }, std::chrono::seconds(5)))
        << "the popup's mute button did not store \"muted\": " << storedDefaults().dump();
}

} // namespace
} // namespace ampette::test
