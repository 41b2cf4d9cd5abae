#include "StatusNotifierBar.h"

namespace ampette::test {
namespace {

// On a StatusNotifierItem host, which draws the menu itself and drops the row: the icon shows in
// the host's bar, the menu's first entry names the row's state, and a click on the icon opens
// the row in a small window of ours, whose mute button works.
TEST_F(StatusNotifierBarTest, OnAStatusNotifierHostIconShowsAndRowOpensAsPopup)
{
    startProgram();
    const auto items = desktop.awaitStatusNotifierItems(std::chrono::seconds(20));
    ASSERT_FALSE(items.empty()) << "no item was registered with the watcher; log: " << desktop.log("ampette");

    const auto entries = desktop.helperJson({"sni-menu", items[0]});
    ASSERT_TRUE(entries.is_array() && !entries.empty()) << "the item exports no menu";
    EXPECT_EQ(entries[0], "Volume: 80%\xE2\x80\xA6");
    const std::vector<std::string> rest{"-", "Check for Updates\xE2\x80\xA6", "Settings\xE2\x80\xA6", "-",
                                        "Quit Ampette"};
    EXPECT_EQ(std::vector<std::string>(entries.begin() + 1, entries.end()), rest) << entries.dump();

    const Rect drawn = awaitIcon(std::chrono::seconds(10));
    ASSERT_FALSE(drawn.empty()) << "the host's bar looks as it did without the icon";
    keepArtifact(shots / "bar-icon.png");

    ASSERT_TRUE(desktop.click(drawn.x + drawn.width / 2, drawn.y + drawn.height / 2, 1));
    std::optional<XWindow> shown;
    ASSERT_TRUE(waitUntil([&] { return (shown = popup()).has_value(); }, std::chrono::seconds(5)))
        << "no popup with the volume row opened on a click on the icon";
    ASSERT_TRUE(desktop.screenshot({shown->x, shown->y, shown->width, shown->height}, shots / "popup.png"));
    keepArtifact(shots / "popup.png");
    EXPECT_GT(desktop.colours(shots / "popup.png"), 8) << "the popup looks empty";

    // The row sits inside the popup's margin; its mute button 10 px in and 6 px up from its bottom.
    const int rowX = shown->x + (shown->width - 260) / 2;
    const int rowY = shown->y + (shown->height - 50) / 2;
    ASSERT_TRUE(desktop.click(rowX + 22, rowY + 34, 1));
    EXPECT_TRUE(waitUntil([&] { return storedDefaults().value("muted", false); }, std::chrono::seconds(5)))
        << "the popup's mute button did not store \"muted\": " << storedDefaults().dump();
}

} // namespace
} // namespace ampette::test
