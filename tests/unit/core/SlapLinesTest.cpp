/*
 * Checks how the slap table is decoded, how a line is chosen from it and how long the loaded table
 * is kept. The table is built when first asked for and then held for the whole process, so a
 * changed file is seen only after resetSlapLinesForTesting. Choices go through FakeRandom, whose
 * counters show whether a draw was made and from how many lines.
 */
#include "core/SlapLines.h"

#include "ContentFixtures.h"
#include "FakeRandom.h"
#include "platform/FileContents.h"

#include <gtest/gtest.h>

#include <latch>
#include <unistd.h>
#include <thread>

using namespace ampette;
using namespace ampette::test;

TEST(SlapTableDecoding, FixturesDecodeOnlyWhenEveryMemberHolds)
{
    struct Case {
        const char* file;
        bool decodes;
    };
    // One voice alone is a valid table, but a single bad line makes the whole decode fail.
    const Case cases[] = {
        {"her-and-him.json", true},
        {"only-her.json", true},
        {"third-member-line-without-audio.json", false},
        {"member-not-array.json", false},
        {"top-level-array.json", false},
        {"line-audio-null.json", false},
        {"invalid-json.json", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeSlapTable(fixture(std::string("slap-tables/") + c.file)).has_value(), c.decodes) << c.file;

    // An object without members is a valid, empty table, which differs from the empty optional of
    // a failed decode.
    const auto empty = decodeSlapTable("{}");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    // Nesting this deep could exhaust the stack of a parser that recurses without a limit; it has
    // to come back as a plain failure.
    EXPECT_FALSE(decodeSlapTable(std::string(100000, '[')));
}

namespace {

class SlapsOnDisk : public ::testing::Test {
protected:
    // The table outlives each test, so it is dropped on both sides: before, to forget what an
    // earlier test loaded, and after, to leave nothing from this folder behind.
    SlapsOnDisk() { resetSlapLinesForTesting(); }
    ~SlapsOnDisk() override { resetSlapLinesForTesting(); }

    void installTable(const std::string& json) { writeFile(slaps() / "slaps.json", json); }
    std::filesystem::path slaps() const { return temp.path() / "slaps"; }

    TempDir temp;
    BundleResources bundle{temp.path()};
};

std::optional<std::string> textOf(const std::optional<ChosenLine>& chosen)
{
    return chosen ? std::optional(chosen->text) : std::nullopt;
}

} // namespace

TEST_F(SlapsOnDisk, LinesPerVoiceResolvedInTheSlapsFolder)
{
    EXPECT_EQ(slapsDirectory(), slaps());
    installTable(fixture("slap-tables/only-her.json"));
    FakeRandom random;
    const auto her = slapLine(Voice::her, std::nullopt, random);
    ASSERT_TRUE(her);
    EXPECT_EQ(her->text, "Hey!");
    EXPECT_EQ(her->audio, slaps() / "her" / "hey.ogg");
    // A single line comes again even when it was the last one spoken.
    EXPECT_EQ(textOf(slapLine(Voice::her, std::string("Hey!"), random)), "Hey!");
    EXPECT_FALSE(slapLine(Voice::him, std::nullopt, random));
    EXPECT_EQ(random.uniformCalls, 0);
}

TEST_F(SlapsOnDisk, ChoiceFollowsTheAvoidedTextRule)
{
    installTable(R"({"her": [{"text": "Hey!", "audio": "a.ogg"}, {"text": "Hey!", "audio": "b.ogg"}],
                     "him": [{"text": "A", "audio": "a.ogg"}, {"text": "B", "audio": "b.ogg"}, {"text": "A", "audio": "c.ogg"}]})");
    FakeRandom random;
    // Both lines carry the avoided text, so no candidate is left and no draw is made. Only a voice
    // with a single line may repeat it.
    EXPECT_FALSE(slapLine(Voice::her, std::string("Hey!"), random));
    EXPECT_EQ(random.indexCalls, 0);
    // Leaving out both "A" lines keeps one candidate, and the draw is made from that reduced list,
    // hence the bound of 1.
    EXPECT_EQ(textOf(slapLine(Voice::him, std::string("A"), random)), "B");
    EXPECT_EQ(random.lastIndexBound, 1u);
    // With nothing to avoid all three lines are candidates, and index 2 picks the last one, c.ogg.
    random.indices = {2};
    const auto any = slapLine(Voice::him, std::nullopt, random);
    ASSERT_TRUE(any);
    EXPECT_EQ(any->audio, slaps() / "c.ogg");
    EXPECT_EQ(random.lastIndexBound, 3u);
}

TEST_F(SlapsOnDisk, ABadMemberEmptiesTheWholeTable)
{
    installTable(fixture("slap-tables/third-member-line-without-audio.json"));
    FakeRandom random;
    EXPECT_TRUE(slapLines().empty());
    EXPECT_FALSE(slapLine(Voice::her, std::nullopt, random));
    EXPECT_FALSE(slapLine(Voice::him, std::nullopt, random));
}

TEST_F(SlapsOnDisk, ATableOverItsSizeLimitIsAbsentAndNeverThrows)
{
    const std::string table = fixture("slap-tables/her-and-him.json");
    FakeRandom random;
    installTable(table + std::string(fileLimit::slapTable - table.size(), ' '));
    EXPECT_TRUE(slapLine(Voice::her, std::nullopt, random));

    installTable(table + std::string(fileLimit::slapTable + 1 - table.size(), ' '));
    // Without the reset the table loaded above would still answer, whatever the file now holds.
    resetSlapLinesForTesting();
    EXPECT_FALSE(slapLine(Voice::her, std::nullopt, random));

    installTable(table);
    ASSERT_EQ(::truncate((slaps() / "slaps.json").c_str(), off_t{1} << 40), 0);
    resetSlapLinesForTesting();
    EXPECT_FALSE(slapLine(Voice::her, std::nullopt, random));
}

TEST_F(SlapsOnDisk, AMissingFileStaysMissingForTheRun)
{
    FakeRandom random;
    EXPECT_FALSE(slapLine(Voice::her, std::nullopt, random));
    installTable(fixture("slap-tables/her-and-him.json"));
    // The failed load is remembered too, so the file that has just appeared is not read.
    EXPECT_FALSE(slapLine(Voice::her, std::nullopt, random));
    resetSlapLinesForTesting();
    EXPECT_TRUE(slapLine(Voice::her, std::nullopt, random));
}

TEST_F(SlapsOnDisk, BuiltOnceWhenFirstAskedFromTwoThreads)
{
    installTable(fixture("slap-tables/her-and-him.json"));
    // Releases both threads together, so that their first calls are likely to overlap.
    std::latch start(2);
    const std::map<std::string, std::vector<Line>>* seen[2] = {};
    auto ask = [&](int i) {
        start.arrive_and_wait();
        // Keeps the address, as equal addresses prove that both threads got the same table and not
        // two equal copies. Each thread writes its own slot, so no lock is needed.
        seen[i] = &slapLines();
    };
    std::thread first(ask, 0);
    std::thread second(ask, 1);
    first.join();
    second.join();
    ASSERT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0]->at("her").size(), 2u);

    installTable(fixture("slap-tables/only-her.json"));
    EXPECT_EQ(&slapLines(), seen[0]);
    EXPECT_EQ(slapLines().count("him"), 1u);
}

TEST_F(SlapsOnDisk, AudioNeverLeavesTheSlapsFolder)
{
    installTable(R"({"her": [{"text": "Out!", "audio": "../packs/x.ogg"}],
                     "him": [{"text": "Root!", "audio": "/etc/hostname"}]})");
    FakeRandom random;
    // Both ways out are covered: climbing with ".." and an absolute path, which would replace the
    // folder in a plain path join. The line keeps its text and loses only its audio.
    for (const Voice voice : {Voice::her, Voice::him}) {
        const auto chosen = slapLine(voice, std::nullopt, random);
        ASSERT_TRUE(chosen);
        EXPECT_FALSE(chosen->text.empty());
        EXPECT_TRUE(chosen->audio.empty()) << chosen->audio;
    }
}

TEST(SlapLinesWithoutBundle, ReadUnderTheWorkingDirectory)
{
    TempDir elsewhere;
    writeFile(elsewhere.path() / "slaps" / "slaps.json", fixture("slap-tables/only-her.json"));
    BundleResources none{std::nullopt};
    WorkingDirectory inside(elsewhere.path());
    resetSlapLinesForTesting();
    FakeRandom random;
    const auto her = slapLine(Voice::her, std::nullopt, random);
    // Comes before the assertion, which would return early on failure and leave this table in
    // place for later tests.
    resetSlapLinesForTesting();
    ASSERT_TRUE(her);
    EXPECT_EQ(her->audio, std::filesystem::path("slaps/her/hey.ogg"));
}
