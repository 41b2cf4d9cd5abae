#pragma once

#include "StagedProgram.h"

#include <chrono>
#include <filesystem>
#include <optional>

namespace ampette::test {

// The staged program's desktop with a StatusNotifierItem host, its bar shot while still empty,
// and a store that starts at volume 0.8 with the no-battery notice already shown. The test
// starts the program.
class StatusNotifierBarTest : public StagedProgramTest {
protected:
    void SetUp() override
    {
        StagedProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        AMPETTE_REQUIRE(desktop.startDisplay());
        AMPETTE_REQUIRE(desktop.startBuses());
        AMPETTE_REQUIRE(desktop.startStatusNotifierHost());
        storeDefaults({{"noBatteryNoticeShown", true}, {"volume", 0.8}});

        const auto bar = desktop.statusNotifierBar();
        ASSERT_TRUE(bar);
        barArea = *bar;
        ASSERT_TRUE(desktop.settledScreenshot(barArea, shots / "bar-empty.png"));
    }

    // Where the program's icon came to be drawn in the bar; empty when it wasn't within `timeout`.
    Rect awaitIcon(std::chrono::milliseconds timeout) const
    {
        return desktop.awaitDrawn(barArea, shots / "bar-empty.png", shots / "bar-icon.png", 8, timeout);
    }

    // The mapped window of ours of the volume row's size (and the popup's margin): the popup.
    std::optional<XWindow> popup() const
    {
        for (const auto& w : desktop.visibleWindowsOfClass("ampette"))
            if (w.width >= 260 && w.width <= 300 && w.height >= 50 && w.height <= 80)
                return w;
        return std::nullopt;
    }

    Rect barArea;
    const std::filesystem::path shots = desktop.folder();
};

} // namespace ampette::test
