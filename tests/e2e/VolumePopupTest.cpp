#include "StatusNotifierBar.h"

#include <cmath>

namespace ampette::test {
namespace {

// On a StatusNotifierItem host the volume popup stands for the menu's row, so it acts like a
// menu: it stands off from what lies behind it, takes the keyboard (Tab between the mute button
// and the slider, arrows move the slider, Space mutes), and Escape, a click elsewhere or a
// second click on the icon close it.
TEST_F(StatusNotifierBarTest, OnAStatusNotifierHostTheVolumePopupActsLikeAMenu)
{
    startProgram();
    const Rect drawn = awaitIcon(std::chrono::seconds(20));
    ASSERT_FALSE(drawn.empty()) << "no icon showed in the host's bar; log: " << desktop.log("ampette");
    const int iconX = drawn.x + drawn.width / 2;
    const int iconY = drawn.y + drawn.height / 2;

    const auto gone = [&] { return waitUntil([&] { return !popup(); }, std::chrono::seconds(3)); };
    const auto clickIcon = [&] {
        // Apart from the last click by more than a double click's time.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        // A synced move to where the pointer already is waits for ever: leave first.
        run({"xdotool", "mousemove", "0", "700"}, desktop.env());
        return desktop.click(iconX, iconY, 1);
    };
    const auto openPopup = [&] {
        return clickIcon() && waitUntil([&] { return popup().has_value(); }, std::chrono::seconds(5));
    };
    const auto stored = [&](const char* key, double fallback) {
        const auto values = storedDefaults();
        return values.is_object() && values.contains(key) ? values[key].get<double>() : fallback;
    };
    const auto storedMuted = [&] { return storedDefaults().value("muted", false); };

    ASSERT_TRUE(openPopup()) << "no popup opened on a click on the icon";
    const auto shown = popup();
    ASSERT_TRUE(desktop.screenshot({shown->x, shown->y, shown->width, shown->height}, shots / "popup.png"));
    keepArtifact(shots / "popup.png");
    // And where it sits: below the bar, the icon in view.
    const int left = std::max(0, shown->x - 24);
    ASSERT_TRUE(desktop.screenshot({left, barArea.y, std::min(1024, shown->x + shown->width + 24) - left,
                                    shown->y + shown->height + 24 - barArea.y},
                                   shots / "popup-in-place.png"));
    keepArtifact(shots / "popup-in-place.png");
    EXPECT_GE(shown->y, iconY) << "the popup covers the icon";
    const std::string inside = desktop.pixel(shots / "popup.png", 2, 2);
    for (const auto& [x, y] : {std::pair{0, shown->height / 2}, std::pair{shown->width - 1, shown->height / 2},
                               std::pair{shown->width / 2, 0}, std::pair{shown->width / 2, shown->height - 1}})
        EXPECT_NE(desktop.pixel(shots / "popup.png", x, y), inside) << "no frame at " << x << "," << y;

    // The slider has the keyboard first.
    ASSERT_TRUE(desktop.key("Right"));
    EXPECT_TRUE(waitUntil([&] { return std::abs(stored("volume", 0) - 0.81) < 1e-9; }, std::chrono::seconds(3)))
        << "Right did not move the slider: " << storedDefaults().dump();
    ASSERT_TRUE(desktop.key("Tab"));
    ASSERT_TRUE(desktop.key("space"));
    EXPECT_TRUE(waitUntil(storedMuted, std::chrono::seconds(3))) << "Tab, Space did not mute";
    ASSERT_TRUE(desktop.key("Tab"));
    ASSERT_TRUE(desktop.key("Left"));
    EXPECT_TRUE(waitUntil([&] { return std::abs(stored("volume", 0) - 0.8) < 1e-9 && !storedMuted(); },
                          std::chrono::seconds(3)))
        << "Tab, Left did not move the slider back: " << storedDefaults().dump();

    ASSERT_TRUE(desktop.key("Escape"));
    EXPECT_TRUE(gone()) << "Escape left the popup open";

    ASSERT_TRUE(openPopup()) << "the popup did not open again";
    ASSERT_TRUE(clickIcon());
    EXPECT_TRUE(gone()) << "a second click on the icon left the popup open";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(popup()) << "the click that closed the popup opened it again";

    ASSERT_TRUE(openPopup()) << "the popup did not open a third time";
    ASSERT_TRUE(desktop.click(500, 500, 1));
    EXPECT_TRUE(gone()) << "a click elsewhere left the popup open";
}

} // namespace
} // namespace ampette::test
