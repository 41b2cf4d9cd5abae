/*
 * Checks the two rules that move a mute flag and a volume together, one run by a button and one by
 * a slider. Each table row seeds a store, builds settings on it, subscribes to both values and
 * runs a single action. The resulting pair, the order of the announcements and the saved entries
 * are then compared with the row. A separate test chains several slider moves on one settings
 * object.
 */
#include "core/Settings.h"
#include "core/VolumeRules.h"

#include "FakeLoginItemService.h"
#include "MemoryDefaultsStore.h"
#include "RecordingSystemLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace ampette;

namespace {

struct Case {
    const char* name;
    bool muted;
    double volume;
    std::function<void(Settings&)> action;
    bool mutedAfter;
    double volumeAfter;
    // Announcements of the pair, in order.
    std::vector<std::string> announced;
};

// Five characters give three decimals for values below 10: 0.25 becomes "0.250000" and then
// "0.250".
std::string text(double v)
{
    return std::to_string(v).substr(0, 5);
}

} // namespace

TEST(VolumeRules, MoveThePairAsTheMenuAndTheFormBothExpect)
{
    const auto button = [](Settings& s) { muteToggleRule(s); };
    // The inner lambda copies v, since it is called long after slider() has returned.
    const auto slider = [](double v) { return [v](Settings& s) { volumeChangeRule(s, v); }; };
    const std::vector<Case> cases = {
        {"button while playing", false, 0.7, button, true, 0.7, {"muted=1"}},
        {"button while muted at exactly 0 restores half volume first", true, 0.0, button, false, 0.5,
         {"volume=0.500", "muted=0"}},
        {"button while muted just above 0 only unmutes", true, 0.001, button, false, 0.001, {"muted=0"}},
        {"button while playing at 0 mutes and keeps 0", false, 0.0, button, true, 0.0, {"muted=1"}},
        {"slider to 0 mutes", false, 0.4, slider(0.0), true, 0.0, {"volume=0.000", "muted=1"}},
        {"slider above 0 unmutes", true, 0.0, slider(0.25), false, 0.25, {"volume=0.250", "muted=0"}},
        {"slider at the same value still assigns, and unmutes", true, 0.6, slider(0.6), false, 0.6,
         {"volume=0.600", "muted=0"}},
        {"slider while playing leaves mute alone", false, 0.3, slider(0.9), false, 0.9, {"volume=0.900"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::MemoryDefaultsStore store;
        test::FakeLoginItemService loginItems;
        test::RecordingSystemLog log;
        // Seeded before Settings is built, so that it starts from the row's pair.
        store.entries["muted"] = DefaultsValue{c.muted};
        store.entries["volume"] = DefaultsValue{c.volume};
        Settings settings(store, loginItems, log);
        // Forgets writes made during construction; the count below is for the action alone.
        store.writes.clear();

        std::vector<std::string> seen;
        auto m = settings.muted.subscribe([&](const bool& b) { seen.push_back("muted=" + std::to_string(b)); });
        auto v = settings.volume.subscribe([&](const double& d) { seen.push_back("volume=" + text(d)); });
        // Drops whatever was announced while subscribing, leaving only what the action causes.
        seen.clear();

        c.action(settings);

        EXPECT_EQ(settings.muted.get(), c.mutedAfter);
        EXPECT_EQ(settings.volume.get(), c.volumeAfter);
        EXPECT_EQ(seen, c.announced);
        // One save per assignment, and the store ends with the pair.
        EXPECT_EQ(static_cast<std::size_t>(std::count(store.writes.begin(), store.writes.end(), "muted")),
                  c.announced.size());
        // The count above looks at "muted" alone yet has to equal all announcements, so a volume
        // assignment must write that key as well: "slider to 0 mutes" expects two.
        EXPECT_EQ(store.entries.at("muted"), DefaultsValue{c.mutedAfter});
        EXPECT_EQ(store.entries.at("volume"), DefaultsValue{c.volumeAfter});
    }
}

TEST(VolumeRules, DragThroughZeroEndsUnmuted)
{
    test::MemoryDefaultsStore store;
    test::FakeLoginItemService loginItems;
    test::RecordingSystemLog log;
    Settings settings(store, loginItems, log);
    // The step to 0.0 mutes and the step to 0.2 unmutes again, so the flag depends on the latest
    // move and not on having touched zero.
    for (const double v : {0.3, 0.1, 0.0, 0.2, 0.4})
        volumeChangeRule(settings, v);
    EXPECT_FALSE(settings.muted.get());
    EXPECT_EQ(settings.volume.get(), 0.4);
}
