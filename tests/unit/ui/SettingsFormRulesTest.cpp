/*
 * Checks the rules behind the settings form without creating a widget. Form fills an in-memory
 * store, builds Settings on it and then records the announcements of the quiet hours and the
 * writes to the store. The tests call one rule function on those settings and compare what was
 * announced, saved and left in the store.
 */
#include "core/Settings.h"
#include "ui/SettingsFormRules.h"

#include "FakeLoginItemService.h"
#include "MemoryDefaultsStore.h"
#include "RecordingSystemLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace ampette;

namespace {

using Hour = std::optional<std::int64_t>;

std::string show(const std::string& name, const Hour& h)
{
    return name + "=" + (h ? std::to_string(*h) : std::string("none"));
}

// The store and the two fakes are declared before settings, so they outlive it. The subscriptions
// come last and are destroyed first, before the announced list their callbacks write to.
struct Form {
    test::MemoryDefaultsStore store;
    test::FakeLoginItemService loginItems;
    test::RecordingSystemLog log;
    // Optional so that the constructor can fill the store before Settings is built on it.
    std::optional<Settings> settings;
    std::vector<std::string> announced;
    Subscription start, end;

    // An hour that is not given gets no entry at all, which is how the store represents an absent
    // hour. The entries must be in place before settings.emplace, or the settings would start
    // without them.
    Form(Hour quietStart, Hour quietEnd)
    {
        if (quietStart)
            store.entries["quietStart"] = DefaultsValue{*quietStart};
        if (quietEnd)
            store.entries["quietEnd"] = DefaultsValue{*quietEnd};
        settings.emplace(store, loginItems, log);
        start = settings->quietStart.subscribe([this](const Hour& h) { announced.push_back(show("start", h)); });
        end = settings->quietEnd.subscribe([this](const Hour& h) { announced.push_back(show("end", h)); });
        // Forgets what construction and subscribing produced, so both lists hold only what the
        // test itself causes.
        announced.clear();
        store.writes.clear();
    }

    // Counts saves by their write of the "voice" key. Each save writes that key once, even when
    // only an hour or the accent was assigned, so the count works for other settings too.
    std::size_t saves() const
    {
        return static_cast<std::size_t>(std::count(store.writes.begin(), store.writes.end(), "voice"));
    }
};

} // namespace

// One hour is enough to count as on, and equal hours such as 9 and 9 are on as well.
TEST(QuietHoursEnable, OnWhileEitherHourIsPresent)
{
    const struct {
        Hour start, end;
        bool on;
    } cases[] = {{{}, {}, false}, {5, {}, true}, {{}, 6, true}, {22, 7, true}, {9, 9, true}};
    for (const auto& c : cases) {
        Form form(c.start, c.end);
        EXPECT_EQ(quietHoursEnabledGet(*form.settings), c.on) << show("start", c.start) << " " << show("end", c.end);
    }
}

// Turning on keeps an hour that is present: with only the end at 6, the start becomes 22 and the
// end stays 6. Turning off assigns both hours even if they are absent already, so it announces and
// saves twice in each case.
TEST(QuietHoursEnable, OnFillsInOnlyMissingHoursAndOffClearsBoth)
{
    const struct {
        const char* name;
        Hour start, end;
        bool set;
        std::vector<std::string> announced; // one save each
        Hour startAfter, endAfter;
    } cases[] = {
        {"on from nothing: 22, then 7", {}, {}, true, {"start=22", "end=7"}, 22, 7},
        {"on with only the end", {}, 6, true, {"start=22"}, 22, 6},
        {"on with only the start", 3, {}, true, {"end=7"}, 3, 7},
        {"on with both: nothing assigned or saved", 22, 7, true, {}, 22, 7},
        {"off with both", 22, 7, false, {"start=none", "end=none"}, {}, {}},
        {"off with one: both still assigned", {}, 6, false, {"start=none", "end=none"}, {}, {}},
        {"off with none: both still assigned", {}, {}, false, {"start=none", "end=none"}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Form form(c.start, c.end);
        quietHoursEnabledSet(*form.settings, c.set);
        EXPECT_EQ(form.announced, c.announced);
        // Each assignment saves on its own, so the number of saves must equal the number of
        // announcements.
        EXPECT_EQ(form.saves(), c.announced.size());
        EXPECT_EQ(form.settings->quietStart.get(), c.startAfter);
        EXPECT_EQ(form.settings->quietEnd.get(), c.endAfter);
        // Clearing an hour must remove its key from the store, not leave an empty value behind.
        EXPECT_EQ(form.store.entries.count("quietStart"), c.startAfter ? 1u : 0u);
        EXPECT_EQ(form.store.entries.count("quietEnd"), c.endAfter ? 1u : 0u);
    }
}

// The order matters because the form's voice segments and accent menu are expected to show the
// names in this same order.
TEST(DisplayNames, InCaseOrder)
{
    std::vector<std::string> voices, accents;
    for (const Voice v : allVoices())
        voices.push_back(voiceTitle(v));
    for (const Accent a : allAccents())
        accents.push_back(accentTitle(a));
    EXPECT_EQ(voices, (std::vector<std::string>{"Her", "Him"}));
    EXPECT_EQ(accents, (std::vector<std::string>{"American", "British", "Jamaican", "Indian", "Russian"}));
}

TEST(MuteLook, FollowsTheMuteState)
{
    const MuteLook muted = muteLook(true);
    const MuteLook playing = muteLook(false);
    EXPECT_EQ(std::string(muted.symbol), "speaker.slash.fill");
    EXPECT_EQ(std::string(muted.help), "Unmute");
    EXPECT_EQ(muted.opacity, 0.5);
    EXPECT_EQ(std::string(playing.symbol), "speaker.fill");
    EXPECT_EQ(std::string(playing.help), "Mute");
    EXPECT_EQ(playing.opacity, 1.0);
}

// Two selections must give two announcements and two saves: selecting an accent is not skipped
// when it equals the current one.
TEST(SelectAccent, TheAccentAlreadyChosenIsAssignedAndSavedAgain)
{
    Form form({}, {});
    int announced = 0;
    auto token = form.settings->accent.subscribe([&](const Accent&) { ++announced; });
    announced = 0;
    selectAccent(*form.settings, Accent::american);
    selectAccent(*form.settings, Accent::british);
    EXPECT_EQ(announced, 2);
    EXPECT_EQ(form.saves(), 2u);
    EXPECT_EQ(form.store.entries.at("accent"), DefaultsValue{std::string("british")});
}

TEST(VolumeBinding, ReadsTheVolumeAndWritesThroughTheSliderRule)
{
    Form form({}, {});
    // With nothing stored the volume starts at 0.8.
    EXPECT_EQ(volumeBindingGet(*form.settings), 0.8);
    // Zero also mutes. The mute action then finds the volume at 0, so it raises it to 0.5 as well
    // as unmuting; otherwise the sound would be on but silent.
    volumeBindingSet(*form.settings, 0.0);
    EXPECT_TRUE(form.settings->muted.get());
    muteControlAction(*form.settings);
    EXPECT_EQ(volumeBindingGet(*form.settings), 0.5);
    EXPECT_FALSE(form.settings->muted.get());
}
