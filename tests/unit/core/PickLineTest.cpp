/*
 * Checks how Pack::pickLine goes from an event key to a line: a rare draw if the pack has rare
 * lines, then a choice among the event's lines that differ from the avoided text, then the audio
 * path within the pack's directory. FakeRandom is loaded with draws beforehand and records calls
 * and bounds, so the tests also pin which draws are made. sameText, the comparison of two texts,
 * is checked directly as well.
 */
#include "core/LineChoice.h"
#include "core/Pack.h"

#include "FakeRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace ampette;
using namespace ampette::test;

namespace {

Line line(std::string text, std::string audio = "a.ogg")
{
    return Line{std::move(text), std::move(audio)};
}

// Puts the ordinary lines under the one key "k", which the tests then pass to pickLine. The
// relative directory "pack" is the base of the expected audio paths.
Pack packWith(std::vector<Line> lines, std::vector<Line> rare = {})
{
    Pack pack;
    pack.events["k"] = std::move(lines);
    pack.rareDrops = std::move(rare);
    pack.directory = "pack";
    return pack;
}

// Keeps "no line" as nullopt, so a missing choice compares unequal to an expected text and the
// test fails without dereferencing an empty optional.
std::optional<std::string> textOf(const std::optional<ChosenLine>& chosen)
{
    return chosen ? std::optional(chosen->text) : std::nullopt;
}

} // namespace

TEST(PickLine, RareLineOnlyStrictlyBelowTwoInAHundred)
{
    const Pack pack = packWith({line("A")}, {line("R0", "r0.ogg"), line("R1", "sub/r1.ogg")});

    FakeRandom atLimit;
    atLimit.uniforms = {0.02};
    EXPECT_EQ(textOf(pack.pickLine("k", std::nullopt, atLimit)), "A");
    EXPECT_EQ(atLimit.indexCalls, 0);

    FakeRandom justBelow;
    // nextafter gives the largest double below 0.02. Together with the exact 0.02 above, it pins
    // both sides of the strict comparison.
    justBelow.uniforms = {std::nextafter(0.02, 0.0)};
    justBelow.indices = {1};
    const auto rare = pack.pickLine("k", std::nullopt, justBelow);
    ASSERT_TRUE(rare);
    EXPECT_EQ(rare->text, "R1");
    EXPECT_EQ(rare->audio, std::filesystem::path("pack/sub/r1.ogg"));
    // A bound of 2 shows the index was drawn over the two rare lines and not over the single
    // ordinary one.
    EXPECT_EQ(justBelow.lastIndexBound, 2u);
}

TEST(PickLine, RareLineIgnoresTheKeyAndTheAvoidedText)
{
    const Pack pack = packWith({line("A"), line("B")}, {line("A")});
    for (const char* key : {"k", "not_listed"}) {
        FakeRandom random;
        random.uniforms = {0.0};
        EXPECT_EQ(textOf(pack.pickLine(key, std::string("A"), random)), "A") << key;
    }
    FakeRandom miss;
    miss.uniforms = {0.5};
    EXPECT_FALSE(pack.pickLine("not_listed", std::nullopt, miss));
    // The rare draw happens even for an unknown key, so it must come before the key is looked up.
    EXPECT_EQ(miss.uniformCalls, 1);
}

TEST(PickLine, NoRareDrawWhenThePackHasNoRareLines)
{
    Pack pack = packWith({line("A"), line("B")});
    pack.events["empty"] = {};
    FakeRandom random;
    random.indices = {1};
    EXPECT_EQ(textOf(pack.pickLine("k", std::nullopt, random)), "B");
    EXPECT_FALSE(pack.pickLine("empty", std::nullopt, random));
    EXPECT_FALSE(pack.pickLine("missing", std::nullopt, random));
    EXPECT_EQ(random.uniformCalls, 0);
    // The one index draw belongs to the first call; an empty list and a missing key both return
    // before drawing.
    EXPECT_EQ(random.indexCalls, 1);
}

TEST(PickLine, AvoidedTextRules)
{
    struct Case {
        const char* name;
        std::vector<Line> lines;
        std::optional<std::string> avoiding;
        std::vector<std::string> reachable; // what index draws 0, 1, 2... give; empty: no line
        std::size_t bound;                  // index bound drawn, 0 when no index is drawn
    };
    // In the first row, avoiding "A" leaves only B, so the bound is 1 and not 3. A lone line is
    // repeated although it is the avoided text, while two identical avoided lines give nothing;
    // neither case draws an index.
    const Case cases[] = {
        {"A B A avoiding A", {line("A"), line("B"), line("A")}, "A", {"B", "B", "B"}, 1},
        {"two alike, both avoided", {line("A"), line("A")}, "A", {}, 0},
        {"single line is repeated", {line("A")}, "A", {"A"}, 0},
        {"nothing avoided, every line", {line("A"), line("B"), line("C")}, std::nullopt, {"A", "B", "C"}, 3},
        {"avoided text not listed", {line("A"), line("B")}, "Z", {"A", "B"}, 2},
        {"empty avoided text is a text", {line(""), line("B")}, "", {"B"}, 1},
    };
    for (const auto& c : cases) {
        const Pack pack = packWith(c.lines);
        // Needs its own branch, because the loop below would run zero times and check nothing.
        if (c.reachable.empty()) {
            FakeRandom random;
            EXPECT_FALSE(pack.pickLine("k", c.avoiding, random)) << c.name;
            EXPECT_EQ(random.indexCalls, 0) << c.name;
            continue;
        }
        for (std::size_t draw = 0; draw < c.reachable.size(); ++draw) {
            FakeRandom random;
            random.indices = {draw};
            EXPECT_EQ(textOf(pack.pickLine("k", c.avoiding, random)), c.reachable[draw]) << c.name << " draw " << draw;
            EXPECT_EQ(random.lastIndexBound, c.bound) << c.name;
        }
    }
}

TEST(PickLine, CanonicallyEquivalentTextsCountAsEqual)
{
    const std::string composed = "Caf\xC3\xA9";    // é as one code point
    const std::string decomposed = "Cafe\xCC\x81"; // e + combining acute accent
    // The two spellings differ in bytes, so a plain string comparison would keep both lines and
    // draw with a bound of 2.
    const Pack pack = packWith({line(composed), line("B")});
    FakeRandom random;
    EXPECT_EQ(textOf(pack.pickLine("k", decomposed, random)), "B");
    EXPECT_EQ(random.lastIndexBound, 1u);

    EXPECT_TRUE(sameText(decomposed, composed));
    EXPECT_TRUE(sameText("\xFF\xFE", "\xFF\xFE")); // not UTF-8: bytes
    EXPECT_FALSE(sameText("\xFF\xFE", "\xFF"));
    EXPECT_FALSE(sameText("\xEF\xAC\x81", "fi")); // the "fi" ligature is only compatibly equal
    EXPECT_FALSE(sameText("a", "A"));
}

TEST(PickLine, AudioResolvesInsideTheFolderOrNotAtAll)
{
    const std::filesystem::path folder = "pack";
    struct Case {
        std::string audio;
        std::filesystem::path expected; // empty: nothing to play
    };
    // A path that climbs above the folder is refused even if it comes back, as
    // "lines/../../pack/hi.ogg" does, while "..hi.ogg" is an ordinary file name. The explicit
    // length of 10 keeps the bytes after the NUL.
    const Case cases[] = {
        {"hi.ogg", "pack/hi.ogg"},
        {"lines/hi.ogg", "pack/lines/hi.ogg"},
        {"./lines//hi.ogg", "pack/lines/hi.ogg"},
        {"lines/../hi.ogg", "pack/hi.ogg"},
        {"..hi.ogg", "pack/..hi.ogg"},
        {"/etc/passwd", ""},
        {"//etc/passwd", ""},
        {"../hi.ogg", ""},
        {"..", ""},
        {"lines/../../hi.ogg", ""},
        {"lines/../../pack/hi.ogg", ""},
        // Opening stops at the NUL: "pack/.." would be read.
        {std::string("..\0/hi.ogg", 10), ""},
    };
    for (const auto& c : cases) {
        Pack pack = packWith({line("Words.", c.audio)});
        pack.directory = folder;
        FakeRandom random;
        const auto chosen = pack.pickLine("k", std::nullopt, random);
        ASSERT_TRUE(chosen) << c.audio;
        // A refused path costs only the sound: the line is still chosen and its words are kept.
        EXPECT_EQ(chosen->text, "Words.");
        EXPECT_EQ(chosen->audio, c.expected) << c.audio;
    }
}
