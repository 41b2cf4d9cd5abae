/*
 * Sends battery events and ambient remarks through an EventCoordinator built on fakes, with packs
 * and slap lines read from test data. A spoken line leaves traces in three places: the words in
 * `center`, the file and volume in `sounds`, and the text in lastSpokenText(). Silence is checked
 * by the absence of these. The bundle and notification center are reached through the global
 * platformServices(), so SetUp installs them and TearDown clears them; the other fakes are passed
 * to the constructor.
 */
#include "FakeBundle.h"
#include "FakeCalendar.h"
#include "FakeRandom.h"
#include "FakeSoundPlayer.h"
#include "ManualClock.h"
#include "RecordingNotificationCenter.h"
#include "SettingsOnFakes.h"
#include "core/EventCoordinator.h"
#include "core/Settings.h"
#include "core/SlapLines.h"
#include "platform/PlatformServices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace ampette;
using namespace ampette::test;
namespace fs = std::filesystem;

namespace {

// Seconds since the epoch at hh:mm on some day, in the fake calendar's UTC.
Date at(int hour, int minute = 0)
{
    // Day 20000 is an arbitrary whole day, so only the time of day matters: at(23, 30) is
    // 1728000000 + 82800 + 1800 = 1728084600.
    return 20000.0 * 86400 + hour * 3600.0 + minute * 60.0;
}

// Resources from tests/data/coordinator: packs for every case by voice and accent, and slap
// lines for "her" only.
class Coordinator : public ::testing::Test {
protected:
    void SetUp() override
    {
        bundle->resources = resources;
        bundle->identifier = "com.ampette.Ampette";
        platformServices().bundle = bundle;
        platformServices().notificationCenter = center;
        // Slap lines are held outside the fixture, so they are reset before and after each test to
        // keep one test's lines out of the next.
        resetSlapLinesForTesting();
    }
    void TearDown() override
    {
        platformServices() = {};
        resetSlapLinesForTesting();
    }

    fs::path packFile(const std::string& folder, const std::string& audio) const
    {
        return resources / "packs" / folder / audio;
    }

    // The words shown so far, in order.
    std::vector<std::string> shown() const
    {
        std::vector<std::string> bodies;
        for (const auto& request : center->requests) {
            // Checks the title of every request on the way, so the tests need to compare only the
            // bodies.
            EXPECT_EQ(request.title, "Ampette");
            bodies.push_back(request.body);
        }
        return bodies;
    }

    void use(Voice voice, Accent accent)
    {
        settings.voice = voice;
        settings.accent = accent;
    }

    const fs::path resources = fs::path(AMPETTE_TEST_DATA) / "coordinator";
    const std::string american = "ampette-her-american-flirty";
    std::shared_ptr<FakeBundle> bundle = std::make_shared<FakeBundle>();
    std::shared_ptr<RecordingNotificationCenter> center = std::make_shared<RecordingNotificationCenter>();
    SettingsOnFakes stored;
    Settings& settings = stored.settings;
    FakeSoundPlayer sounds;
    // Noon lies outside the night hours that the quiet-hours test sets; that test moves the clock
    // itself.
    ManualClock clock{at(12)};
    FakeCalendar calendar;
    FakeRandom random;
    // Declared last because it is built from the members above, and so it is also destroyed before
    // them.
    EventCoordinator coordinator{settings, std::make_unique<AudioPlayer>(sounds), calendar, clock, random};
};

} // namespace

TEST_F(Coordinator, SpeaksAnEventLineFromTheActivePack)
{
    const auto x = packFile(american, "x.ogg");
    sounds.decodable = {x};
    // Makes the draw pick the first of the event's two lines, which is "X".
    random.indices = {0};
    settings.volume = 0.35;
    coordinator.handle(BatteryEvent::pluggedIn);
    EXPECT_EQ(sounds.played(), std::vector<std::string>{"x.ogg"});
    EXPECT_EQ(sounds.created, std::vector<fs::path>{x});
    EXPECT_EQ(sounds.volumes, std::vector<float>{0.35f});
    EXPECT_EQ(shown(), std::vector<std::string>{"X"});
    EXPECT_EQ(coordinator.lastSpokenText(), "X");
    EXPECT_EQ(random.uniformCalls, 0); // no rare lines, no rare draw
}

TEST_F(Coordinator, MutedSaysNothingOnAnyPath)
{
    // The file could be decoded, so a missing sound is due to muting and not to a failed load.
    sounds.decodable = {packFile(american, "x.ogg")};
    settings.muted = true;
    coordinator.handle(BatteryEvent::pluggedIn);
    coordinator.handle(BatteryEvent::slap);
    // This pack has a rare line, so the ambient call would speak if it were not muted.
    use(Voice::her, Accent::jamaican);
    coordinator.playAmbient();
    EXPECT_TRUE(sounds.created.empty());
    EXPECT_TRUE(center->requests.empty());
    EXPECT_FALSE(coordinator.lastSpokenText().has_value());
    // Not even a random draw happens: muting is decided before a line is chosen.
    EXPECT_EQ(random.uniformCalls + random.indexCalls, 0);
}

TEST_F(Coordinator, QuietHoursFromTenToSevenSilenceTheNight)
{
    // A start later than the end wraps past midnight. With 22 and 7, both 23:30 and 6:59 are
    // quiet, while 7:00 is not, as the end hour is exclusive.
    settings.quietStart = 22;
    settings.quietEnd = 7;
    for (const Date quiet : {at(23, 30), at(6, 59)}) {
        clock.set(quiet);
        coordinator.handle(BatteryEvent::unplugged);
        coordinator.handle(BatteryEvent::slap);
        coordinator.playAmbient();
    }
    EXPECT_TRUE(shown().empty());
    clock.set(at(7, 0));
    coordinator.handle(BatteryEvent::unplugged);
    EXPECT_EQ(shown(), std::vector<std::string>{"No file behind this one"});
}

TEST_F(Coordinator, MissingAudioStillShowsAndRemembersTheWords)
{
    coordinator.handle(BatteryEvent::unplugged);
    // The file was tried once but could not be decoded, so nothing played, yet the words below
    // still came out.
    EXPECT_EQ(sounds.created, std::vector<fs::path>{packFile(american, "nothing-here.ogg")});
    EXPECT_TRUE(sounds.played().empty());
    EXPECT_EQ(shown(), std::vector<std::string>{"No file behind this one"});
    EXPECT_EQ(coordinator.lastSpokenText(), "No file behind this one");
}

TEST_F(Coordinator, AudioPathLeavingThePackFolderIsNeverOpened)
{
    // This file in another pack's folder would decode if it were reached, so an empty `created`
    // shows that the path was refused before any attempt to open it. The words are shown all the
    // same.
    sounds.decodable = {packFile("ampette-her-indian-flirty", "a.ogg")};
    coordinator.handle(BatteryEvent::charge80);
    EXPECT_TRUE(sounds.created.empty());
    EXPECT_EQ(shown(), std::vector<std::string>{"Climbing out"});
}

TEST_F(Coordinator, UnlistedKeyWithoutRareLinesSaysNothing)
{
    coordinator.handle(BatteryEvent::pluggedIn); // "X" or "Other words"
    // Which of the two lines came up does not matter here, only that the next event leaves it
    // unchanged.
    const auto before = coordinator.lastSpokenText();
    coordinator.handle(BatteryEvent::runningHot);
    EXPECT_EQ(center->requests.size(), 1u);
    EXPECT_EQ(coordinator.lastSpokenText(), before);
}

TEST_F(Coordinator, SlapWordsAreAvoidedByTheNextEventLine)
{
    // Slap audio is found under slaps and the voice's key, not in the active pack's folder.
    sounds.decodable = {resources / "slaps" / "her" / "x.ogg"};
    coordinator.handle(BatteryEvent::slap);
    EXPECT_EQ(sounds.played(), std::vector<std::string>{"x.ogg"});
    ASSERT_EQ(coordinator.lastSpokenText(), "X");
    for (int i = 0; i < 2; ++i) {
        // The requested index, 0 and then 1, makes no difference: of two lines one is excluded as
        // the last words, which leaves a single candidate.
        random.indices = {std::size_t(i)};
        coordinator.handle(BatteryEvent::pluggedIn);
    }
    // "X" was spoken last, so the other line comes; then "Other words" is avoided.
    EXPECT_EQ(shown(), (std::vector<std::string>{"X", "Other words", "X"}));
}

TEST_F(Coordinator, SlapWithoutLinesForTheVoiceSaysNothing)
{
    use(Voice::him, Accent::american);
    coordinator.handle(BatteryEvent::slap);
    // There is no fallback to the other voice's slap lines.
    EXPECT_TRUE(center->requests.empty());
    EXPECT_TRUE(sounds.created.empty());
}

TEST_F(Coordinator, AmbientSingleRareLineRepeatsItself)
{
    use(Voice::her, Accent::jamaican);
    const auto rare = packFile("ampette-her-jamaican-flirty", "rare.ogg");
    sounds.decodable = {rare};
    // The second call repeats the words because this is the pack's only rare line. Avoiding the
    // last words does not silence a single line.
    coordinator.playAmbient();
    coordinator.playAmbient();
    EXPECT_EQ(shown(), (std::vector<std::string>{"Only rare", "Only rare"}));
    EXPECT_EQ(sounds.created, (std::vector<fs::path>{rare, rare}));
    // The rare line of an ambient remark comes without the two-in-a-hundred draw.
    EXPECT_EQ(random.uniformCalls, 0);
}

TEST_F(Coordinator, AmbientAvoidsTheLastWords)
{
    use(Voice::her, Accent::indian);
    random.indexFallback = 0;
    coordinator.playAmbient(); // nothing spoken yet: A and B can come; index 0 is A
    coordinator.playAmbient(); // only B is left
    coordinator.playAmbient(); // only A is left
    EXPECT_EQ(shown(), (std::vector<std::string>{"A", "B", "A"}));
    // The bound of 1 shows that the line with the last words is removed before the draw, not drawn
    // and then rejected.
    EXPECT_EQ(random.lastIndexBound, 1u);
}

TEST_F(Coordinator, AmbientWithEveryRareLineCarryingTheLastWordsOrNoneSaysNothing)
{
    use(Voice::her, Accent::russian);
    // The first remark says "Same". For the second, each rare line carries those words, so none is
    // left and it stays silent, unlike the pack with a single rare line.
    coordinator.playAmbient();
    coordinator.playAmbient();
    EXPECT_EQ(shown(), std::vector<std::string>{"Same"});

    use(Voice::her, Accent::american); // no rare lines
    coordinator.playAmbient();
    // Still the one request from before: a remark without candidates shows nothing and leaves the
    // last words as they were.
    EXPECT_EQ(center->requests.size(), 1u);
    EXPECT_EQ(coordinator.lastSpokenText(), "Same");
}

TEST_F(Coordinator, BrokenAccentPackFallsBackToTheVoicesAmericanPack)
{
    use(Voice::her, Accent::british);
    coordinator.handle(BatteryEvent::unplugged);
    // These are the words of the American pack, which stands in for the British one that cannot be
    // loaded.
    EXPECT_EQ(shown(), std::vector<std::string>{"No file behind this one"});

    use(Voice::him, Accent::british); // both packs of this voice are broken
    coordinator.handle(BatteryEvent::pluggedIn);
    coordinator.playAmbient();
    // The count stays at the one request made with the first voice. The fallback stays within a
    // voice and never borrows from the other.
    EXPECT_EQ(center->requests.size(), 1u);
}

TEST_F(Coordinator, StoredVolumeIsClampedWhenPlayed)
{
    const auto x = packFile(american, "x.ogg");
    const auto other = packFile(american, "lines/other.ogg");
    // Avoiding the last words makes the three events alternate between the two lines, so both
    // files must decode for each volume to be recorded.
    sounds.decodable = {x, other};
    random.indices = {0, 0, 0};
    // 1e300 is far beyond the range of a float, so these cases also cover the step from the stored
    // double to the played float.
    for (const double volume : {1.5, 1e300, -1e300}) {
        settings.volume = volume;
        coordinator.handle(BatteryEvent::pluggedIn);
    }
    EXPECT_EQ(sounds.volumes, (std::vector<float>{1.0f, 1.0f, 0.0f}));
}

TEST_F(Coordinator, WithoutBundleIdentifierTheWordsStillCount)
{
    // A center is still installed, but without an identifier it gets no request.
    bundle->identifier.reset(); // the words go to standard output
    testing::internal::CaptureStdout();
    coordinator.handle(BatteryEvent::unplugged);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\xF0\x9F\x94\x94 [Ampette] No file behind this one\n");
    EXPECT_TRUE(center->requests.empty());
    EXPECT_EQ(coordinator.lastSpokenText(), "No file behind this one");
}
