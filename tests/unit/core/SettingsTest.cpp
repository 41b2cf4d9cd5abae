/*
 * Checks how Settings loads from a defaults store, saves back to it and keeps the login item in
 * step. Building a Settings reads the stored entries, carries over an old pack choice, and ends
 * with a save; later assignments announce first, then store, then save the eight keys. Most tests
 * use in-memory fakes that record writes and calls, and the last two use real files in a temporary
 * folder. Entries must be in the store before the Settings is built, because loading happens in
 * its constructor.
 */
#include "FakeLoginItemService.h"
#include "MemoryDefaultsStore.h"
#include "RecordingSystemLog.h"
#include "TempDir.h"
#include "core/Settings.h"
#include "platform/DefaultsStore_json.h"
#include "platform/LoginItemService_xdg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace ampette;
using ampette::test::FakeLoginItemService;
using ampette::test::MemoryDefaultsStore;
using ampette::test::RecordingSystemLog;

namespace {

using Entries = std::map<std::string, DefaultsValue>;

// The order matters, since tests compare it with the store's recorded writes. Removing an entry
// counts as a write too, so the quiet hours appear here even when they hold no value.
const std::vector<std::string> savedKeys = {"voice",      "accent",   "volume",      "muted",
                                            "quietStart", "quietEnd", "slapEnabled", "launchAtLogin"};

// Naming std::string fixes the kind as text and leaves nothing to a conversion from a character
// pointer.
DefaultsValue text(const char* s)
{
    return DefaultsValue{std::string(s)};
}
// Fixes the kind as a whole number: whole(1) and DefaultsValue{1.0} are different entries, and the
// tables below rely on that.
DefaultsValue whole(std::int64_t n)
{
    return DefaultsValue{n};
}

// Owns what a Settings works on. The Settings keeps using these objects after construction, so the
// harness has to be declared before it and outlive it.
struct Harness {
    MemoryDefaultsStore store;
    FakeLoginItemService loginItems;
    RecordingSystemLog log;

    // Each call loads from the store as it stands at that moment, so fill in the entries and the
    // login item's state first.
    Settings make() { return Settings(store, loginItems, log); }
};

} // namespace

TEST(Settings, EmptyStoreLoadsDefaultsAndSavesEveryKeyOnce)
{
    // Run both ways because launchAtLogin has no fixed default: it takes the state the login item
    // service reports.
    for (bool registered : {false, true}) {
        Harness h;
        h.loginItems.enabled = registered;
        Settings s = h.make();
        EXPECT_EQ(s.voice.get(), Voice::her);
        EXPECT_EQ(s.accent.get(), Accent::american);
        EXPECT_EQ(s.volume.get(), 0.8);
        EXPECT_FALSE(s.muted.get());
        EXPECT_FALSE(s.quietStart.get());
        EXPECT_FALSE(s.quietEnd.get());
        EXPECT_TRUE(s.slapEnabled.get());
        EXPECT_EQ(s.launchAtLogin.get(), registered);
        // Six entries for eight saved keys: the quiet hours are unset, so saving them removes
        // their entries and leaves nothing behind.
        EXPECT_EQ(h.store.entries, (Entries{{"voice", text("her")},
                                            {"accent", text("american")},
                                            {"volume", DefaultsValue{0.8}},
                                            {"muted", DefaultsValue{false}},
                                            {"slapEnabled", DefaultsValue{true}},
                                            {"launchAtLogin", DefaultsValue{registered}}}));
        // "vibe" removed, then the eight keys in their order; the registration untouched.
        std::vector<std::string> expected = {"vibe"};
        expected.insert(expected.end(), savedKeys.begin(), savedKeys.end());
        EXPECT_EQ(h.store.writes, expected);
        EXPECT_EQ(h.loginItems.registerCalls + h.loginItems.unregisterCalls, 0);
    }
}

TEST(Settings, EachStoredEntryLoadsAsItsKindAllowsAndIsSavedBackAsTaken)
{
    struct Case {
        const char* what;
        std::string key;
        DefaultsValue stored;
        // Compared with the store right after construction, because loading ends with a save that
        // replaces the entry with the value actually taken.
        std::optional<DefaultsValue> savedBack; // nothing: the entry is removed
    };
    // An unusable entry falls back to the default, and the default is saved over it. Text must
    // match in case, and numbers are not clamped, so a volume of 3.0 stays 3.0. The two Booleans
    // differ: muted takes the number 2 as true, while slapEnabled ignores the number 0 and stays
    // at its default of true. A stored launchAtLogin loses to the actual registration.
    const std::vector<Case> cases = {
        {"voice in capitals", "voice", text("Him"), text("her")},
        {"voice him", "voice", text("him"), text("him")},
        {"voice as a number", "voice", whole(1), text("her")},
        {"accent in capitals", "accent", text("British"), text("american")},
        {"accent russian", "accent", text("russian"), text("russian")},
        {"volume as text spelling a number", "volume", text("0.5"), DefaultsValue{0.8}},
        {"volume as a whole number", "volume", whole(1), DefaultsValue{1.0}},
        {"volume out of range", "volume", DefaultsValue{3.0}, DefaultsValue{3.0}},
        {"volume as a Boolean", "volume", DefaultsValue{true}, DefaultsValue{0.8}},
        {"muted as a number", "muted", whole(2), DefaultsValue{true}},
        {"quiet start out of range", "quietStart", whole(30), whole(30)},
        {"quiet start negative", "quietStart", whole(-4), whole(-4)},
        {"quiet start as text", "quietStart", text("22"), std::nullopt},
        {"quiet start fractional", "quietStart", DefaultsValue{5.5}, std::nullopt},
        {"quiet end of another kind", "quietEnd", DefaultsValue{OtherKind{}}, std::nullopt},
        {"slap off", "slapEnabled", DefaultsValue{false}, DefaultsValue{false}},
        {"slap as a number", "slapEnabled", whole(0), DefaultsValue{true}},
        {"slap as text", "slapEnabled", text("false"), DefaultsValue{true}},
        {"launch at login stored true, not registered", "launchAtLogin", DefaultsValue{true},
         DefaultsValue{false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.store.entries[c.key] = c.stored;
        Settings s = h.make();
        EXPECT_EQ(h.store.objectForKey(c.key), c.savedBack);
    }
}

TEST(Settings, WholeNumberHoursLoadWhateverTheirSize)
{
    Harness h;
    h.store.entries["quietStart"] = whole(INT64_MIN);
    h.store.entries["quietEnd"] = whole(INT64_MAX);
    Settings s = h.make();
    EXPECT_EQ(s.quietStart.get(), INT64_MIN);
    EXPECT_EQ(s.quietEnd.get(), INT64_MAX);
    // Hour 0 lies between the two extremes. The comparison has to work on the full 64-bit values,
    // as arithmetic on them could overflow.
    EXPECT_TRUE(s.isQuietHour(0));
}

TEST(Settings, LegacyPackIsCarriedOverOnlyWithoutAnyVoiceEntry)
{
    struct Case {
        const char* what;
        Entries stored;
        Voice voice;
        Accent accent;
        // Whether the old entry is still in the store after loading; it is removed once it has
        // been read as a pack name.
        bool activePackKept;
    };
    // A british pack gives american and replaces even a stored british accent. "HIM-Jamaican"
    // matches nothing because of its case, yet the entry is still used up and the defaults apply.
    // It is the presence of a voice entry that blocks the carry-over, so one of an unusable kind
    // blocks it as well. A pack entry that isn't text is left alone, and the stored accent loads
    // as usual.
    const std::vector<Case> cases = {
        {"him and jamaican", {{"activePack", text("ampette-him-jamaican-flirty")}}, Voice::him, Accent::jamaican,
         false},
        {"british pack over a stored british accent",
         {{"activePack", text("ampette-her-british-flirty")}, {"accent", text("british")}},
         Voice::her,
         Accent::american,
         false},
        {"case-sensitive", {{"activePack", text("ampette-HIM-Jamaican")}}, Voice::her, Accent::american, false},
        {"a voice entry exists",
         {{"voice", text("her")}, {"activePack", text("ampette-him-jamaican-flirty")}},
         Voice::her,
         Accent::american,
         true},
        {"a voice entry of another kind",
         {{"voice", DefaultsValue{OtherKind{}}}, {"activePack", text("ampette-him-jamaican-flirty")}},
         Voice::her,
         Accent::american,
         true},
        {"activePack not text", {{"activePack", whole(3)}, {"accent", text("indian")}}, Voice::her, Accent::indian,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.store.entries = c.stored;
        // Added to each row, because "vibe" must go whether or not a pack is carried over.
        h.store.entries["vibe"] = text("flirty");
        Settings s = h.make();
        EXPECT_EQ(s.voice.get(), c.voice);
        EXPECT_EQ(s.accent.get(), c.accent);
        EXPECT_EQ(h.store.entries.count("activePack") == 1, c.activePackKept);
        EXPECT_EQ(h.store.entries.count("vibe"), 0u);
        EXPECT_EQ(h.store.stringForKey("voice"), std::string(rawValue(c.voice)));
        EXPECT_EQ(h.store.stringForKey("accent"), std::string(rawValue(c.accent)));
    }
}

TEST(Settings, CarryOverAssignmentsWriteNothingUntilTheFinalSave)
{
    Harness h;
    h.store.entries["activePack"] = text("ampette-him-jamaican-flirty");
    Settings s = h.make();
    // The two removals come first, then a single save. If assigning the carried-over voice or
    // accent saved by itself, the eight keys would show up more than once.
    std::vector<std::string> expected = {"activePack", "vibe"};
    expected.insert(expected.end(), savedKeys.begin(), savedKeys.end());
    EXPECT_EQ(h.store.writes, expected);
}

TEST(Settings, QuietHours)
{
    struct Case {
        std::optional<std::int64_t> start, end;
        std::vector<std::int64_t> quiet, notQuiet;
    };
    // The start hour is quiet and the end hour is not. When the start is later than the end, the
    // span wraps past midnight: with 22 to 7, hours 22, 23, 0 and 6 are quiet and 7 is not. Equal
    // hours mean no quiet time, not a full day, and one missing hour turns it off. Values past 23
    // are compared as they stand, so with 30 to 40 hour 35 is quiet and 5 is not.
    const std::vector<Case> cases = {
        {22, 7, {22, 23, 0, 6}, {7, 21}},
        {1, 5, {1, 4}, {0, 5}},
        {9, 9, {}, {0, 8, 9, 10, 23}},
        {9, std::nullopt, {}, {9, 10}},
        {std::nullopt, 9, {}, {0, 8}},
        {30, 40, {35}, {5, 40}},
    };
    for (const auto& c : cases) {
        Harness h;
        Settings s = h.make();
        s.quietStart = c.start;
        s.quietEnd = c.end;
        for (auto hour : c.quiet)
            EXPECT_TRUE(s.isQuietHour(hour)) << "hour " << hour;
        for (auto hour : c.notQuiet)
            EXPECT_FALSE(s.isQuietHour(hour)) << "hour " << hour;
    }
}

TEST(Settings, AssignmentAnnouncesBeforeStoringThenSavesAllKeysEvenWhenUnchanged)
{
    Harness h;
    Settings s = h.make();
    // Construction has already saved once; clearing makes the write counts below start at zero.
    h.store.writes.clear();

    std::vector<std::string> events;
    // Records the volume and the number of writes at the moment of the call, which shows that
    // neither the new value nor its save has happened yet.
    auto objectToken = s.objectWillChange.subscribe([&] {
        events.push_back("object, holding " + std::to_string(s.volume.get()) + ", " +
                         std::to_string(h.store.writes.size()) + " writes");
    });
    auto volumeToken = s.volume.subscribe([&](const double& v) {
        events.push_back("volume " + std::to_string(v) + ", holding " + std::to_string(s.volume.get()));
    });
    events.clear(); // the subscription's own first call

    s.volume = 0.8;
    EXPECT_EQ(h.store.writes, savedKeys);
    s.volume = 0.25;
    // The object's announcement precedes the property's, and both still see the old value. "8
    // writes" in the third entry shows the first assignment had finished saving before the second
    // began. std::to_string prints six decimals, hence 0.800000.
    EXPECT_EQ(events, (std::vector<std::string>{"object, holding 0.800000, 0 writes",
                                                "volume 0.800000, holding 0.800000",
                                                "object, holding 0.800000, 8 writes",
                                                "volume 0.250000, holding 0.800000"}));
    EXPECT_EQ(s.volume.get(), 0.25);
    EXPECT_EQ(h.store.objectForKey("volume"), DefaultsValue{0.25});

    s.quietStart = std::nullopt;
    s.quietStart = 22;
    EXPECT_EQ(h.store.objectForKey("quietStart"), whole(22));
    s.quietStart = std::nullopt;
    // Clearing an hour removes the entry saved for 22, so the next load finds it unset.
    EXPECT_FALSE(h.store.objectForKey("quietStart"));
}

TEST(Settings, SubscriberGetsCurrentValueAtOnceThenEachAssignment)
{
    Harness h;
    h.store.entries["muted"] = DefaultsValue{true};
    Settings s = h.make();
    std::vector<bool> seen;
    auto token = s.muted.subscribe([&](const bool& v) { seen.push_back(v); });
    EXPECT_EQ(seen, std::vector<bool>{true});
    s.muted = false;
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    token.cancel();
    s.muted = true;
    // Still two after the last assignment, because the token was cancelled before it.
    EXPECT_EQ(seen.size(), 2u);
}

TEST(Settings, SwitchingLaunchAtLogin)
{
    struct Case {
        const char* what;
        bool registered;
        bool failing;
        bool wanted;
        int registerCalls, unregisterCalls;
        std::vector<bool> announced; // after the subscription's first call
        bool stored;
    };
    // A failed call is announced twice, first the wanted value and then the one put back. In the
    // two rows that already match the wanted state the service is set to fail, but it is never
    // called, so nothing is reverted or logged.
    const std::vector<Case> cases = {
        {"on, registering works", false, false, true, 1, 0, {true}, true},
        {"on, registering fails", false, true, true, 1, 0, {true, false}, false},
        {"on, already enabled", true, true, true, 0, 0, {true}, true},
        {"off, not enabled", false, true, false, 0, 0, {false}, false},
        {"off, unregistering works", true, false, false, 0, 1, {false}, false},
        {"off, unregistering fails", true, true, false, 0, 1, {false, true}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.loginItems.enabled = c.registered;
        Settings s = h.make();
        if (c.failing)
            h.loginItems.failWith = "The folder is read-only.";
        std::vector<bool> announced;
        auto token = s.launchAtLogin.subscribe([&](const bool& v) { announced.push_back(v); });
        // Drops the value sent on subscribing, so the list holds just what the switch announces.
        announced.clear();
        h.store.writes.clear();

        s.launchAtLogin = c.wanted;

        EXPECT_EQ(h.loginItems.registerCalls, c.registerCalls);
        EXPECT_EQ(h.loginItems.unregisterCalls, c.unregisterCalls);
        EXPECT_EQ(announced, c.announced);
        EXPECT_EQ(s.launchAtLogin.get(), c.stored);
        EXPECT_EQ(h.store.objectForKey("launchAtLogin"), DefaultsValue{c.stored});
        // The revert's own save writes nothing: one save of the eight keys in all.
        EXPECT_EQ(h.store.writes, savedKeys);
        // Two announcements occur only in the failing rows, so this also tells which rows must log
        // a line.
        const bool failed = c.announced.size() == 2;
        EXPECT_EQ(h.log.lines, failed ? std::vector<std::string>{"Ampette: couldn't update Launch at Login: "
                                                                 "The folder is read-only."}
                                      : std::vector<std::string>{});
        // The revert holds back its own save; that must have ended by now, or the assignment below
        // would write nothing.
        EXPECT_FALSE(s.isLoading());
        // Later assignments save again.
        h.store.writes.clear();
        s.muted = true;
        EXPECT_EQ(h.store.writes, savedKeys);
    }
}

TEST(Settings, SuccessfulSwitchKeepsTheWantedValueWhateverTheStatusReadsAfter)
{
    // A registration that "succeeds" but does not read enabled afterwards.
    class Stubborn final : public LoginItemService {
    public:
        // Always false, so assigning true really does call registerItem. Reading the state again
        // afterwards would turn the setting back to false, which is what this test rules out.
        bool isEnabled() const override { return false; }
        // An empty optional means success; a failure would carry its message as text.
        std::optional<std::string> registerItem() override { return std::nullopt; }
        std::optional<std::string> unregisterItem() override { return std::nullopt; }
    } loginItems;
    MemoryDefaultsStore store;
    RecordingSystemLog log;
    Settings s(store, loginItems, log);
    s.launchAtLogin = true;
    EXPECT_TRUE(s.launchAtLogin.get());
    EXPECT_EQ(store.objectForKey("launchAtLogin"), DefaultsValue{true});
}

// The same rules over the real store and autostart entry, in temporary folders.
class SettingsOnDisk : public ::testing::Test {
protected:
    ampette::test::TempDir temp;
    // Refers to the member above, so temp has to stay declared before it.
    const std::filesystem::path& root = temp.path();
};

TEST_F(SettingsOnDisk, FailedRegistrationIsLoggedAndStoredFalse)
{
    const auto defaultsFile = root / "config" / "ampette" / "defaults.json";
    // A config home below a regular file: its autostart folder can't be created, even by root.
    std::ofstream(root / "blocker") << "x";
    XdgLoginItemService loginItems(root / "blocker" / "config", {root / "system"}, "/usr/bin/ampette");
    RecordingSystemLog log;
    std::vector<bool> announced;
    {
        // The store and the Settings live in this inner scope, so both are gone before the file is
        // read back. The announced list is outside because the callback writes to it and the check
        // comes later.
        JsonDefaultsStore store(defaultsFile);
        Settings s(store, loginItems, log);
        auto token = s.launchAtLogin.subscribe([&](const bool& v) { announced.push_back(v); });
        s.launchAtLogin = true;
    }
    // The leading false is the value sent on subscribing, then come the wanted value and the
    // revert.
    EXPECT_EQ(announced, (std::vector<bool>{false, true, false}));
    // Guards the access to the first line below.
    ASSERT_EQ(log.lines.size(), 1u);
    const std::string prefix = "Ampette: couldn't update Launch at Login: ";
    EXPECT_EQ(log.lines[0].substr(0, prefix.size()), prefix);
    // This is the system's own text for a path that runs through a regular file, so it shows the
    // real cause reached the log.
    EXPECT_NE(log.lines[0].find("Not a directory"), std::string::npos) << log.lines[0];

    JsonDefaultsStore reloaded(defaultsFile);
    EXPECT_EQ(reloaded.objectForKey("launchAtLogin"), DefaultsValue{false});
}

TEST_F(SettingsOnDisk, ChoicesAndRegistrationSurviveARestart)
{
    const auto defaultsFile = root / "config" / "ampette" / "defaults.json";
    XdgLoginItemService loginItems(root / "config", {root / "system"}, "/usr/bin/ampette");
    RecordingSystemLog log;
    {
        // Ending this scope stands in for quitting the program; what the second Settings knows
        // must come from the file and the autostart entry.
        JsonDefaultsStore store(defaultsFile);
        Settings s(store, loginItems, log);
        s.voice = Voice::him;
        s.accent = Accent::indian;
        s.volume = 1.0;
        s.quietStart = 22;
        s.quietEnd = 7;
        s.slapEnabled = false;
        s.launchAtLogin = true;
    }
    // The second Settings reads launchAtLogin from this entry, not from the saved Boolean.
    EXPECT_TRUE(std::filesystem::exists(root / "config" / "autostart" / "com.ampette.Ampette.desktop"));
    JsonDefaultsStore store(defaultsFile);
    Settings s(store, loginItems, log);
    EXPECT_EQ(s.voice.get(), Voice::him);
    EXPECT_EQ(s.accent.get(), Accent::indian);
    // The second Settings has already saved after loading, so this reads the entry as written
    // back.
    EXPECT_EQ(store.objectForKey("volume"), DefaultsValue{1.0});
    EXPECT_EQ(s.quietStart.get(), 22);
    EXPECT_EQ(s.quietEnd.get(), 7);
    EXPECT_FALSE(s.slapEnabled.get());
    EXPECT_TRUE(s.launchAtLogin.get());
    EXPECT_TRUE(log.lines.empty());
}
