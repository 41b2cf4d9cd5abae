/*
 * Feeds manifest text to decodePack and checks the optional Pack that comes back. One test pairs
 * fixture files with whether they load, one compares a good manifest with its fields, and one
 * passes malformed or very deeply nested text that must give an empty result without an exception.
 * The tests share no state.
 */
#include "core/Pack.h"

#include "ContentFixtures.h"

#include <gtest/gtest.h>

#include <string>

using namespace ampette;
using namespace ampette::test;

TEST(PackDecoding, FixturesLoadOnlyWhenEveryRuleHolds)
{
    struct Case {
        const char* file;
        bool loads;
    };
    // The rejected rows outnumber the accepted ones because a single fault, such as a missing key
    // or one spelled in another case, costs the whole pack.
    const Case cases[] = {
        {"good.json", true},
        {"extra-keys-ignored.json", true},
        {"empty-events-and-rare-drops.json", true},
        {"missing-rare-drops.json", false},
        {"missing-id.json", false},
        {"missing-events.json", false},
        {"null-name.json", false},
        {"number-version.json", false},
        {"wrong-case-raredrops.json", false},
        {"snake-case-rare-drops.json", false},
        {"unused-event-line-without-audio.json", false},
        {"line-text-number.json", false},
        {"line-key-wrong-case.json", false},
        {"events-member-not-array.json", false},
        {"events-not-object.json", false},
        {"rare-drop-not-object.json", false},
        {"top-level-array.json", false},
        {"invalid-json.json", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodePack(fixture(std::string("manifests/") + c.file)).has_value(), c.loads) << c.file;
}

TEST(PackDecoding, KeepsEveryFieldAndMemberAsWritten)
{
    const auto pack = decodePack(fixture("manifests/good.json"));
    // Stops the test here, since the lines below dereference the optional.
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack->id, "fixture-good");
    EXPECT_EQ(pack->name, "Fixture");
    EXPECT_EQ(pack->version, "1.0");
    ASSERT_EQ(pack->events.size(), 2u);
    const auto& plugged = pack->events.at("plugged_in");
    ASSERT_EQ(plugged.size(), 2u);
    EXPECT_EQ(plugged[1].text, "Plugged in, two.");
    EXPECT_EQ(plugged[1].audio, "lines/plugged_in_2.ogg");
    ASSERT_EQ(pack->rareDrops.size(), 1u);
    EXPECT_EQ(pack->rareDrops[0].audio, "rare_1.ogg");
    // decodePack receives text and no path, so the directory can't be the fixture's folder.
    EXPECT_EQ(pack->directory, "/");

    const auto extra = decodePack(fixture("manifests/extra-keys-ignored.json"));
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->events.at("plugged_in").at(0).text, "Hi.");
}

TEST(PackDecoding, HostileInputGivesNoPackWithoutThrowingOrCrashing)
{
    // A parser that recursed once per bracket could run out of stack, which would end the whole
    // test run and not just fail one expectation.
    const std::string deep(200000, '[');
    const std::string deepObject = [] {
        std::string s;
        for (int i = 0; i < 100000; ++i)
            s += "{\"a\":";
        return s;
    }();
    // Deep nesting under a key that is not ours is still valid JSON, so the pack loads.
    const std::string deepUnknown = R"({"id":"x","name":"x","version":"1","events":{},"rareDrops":[],"junk":)"
                                    + std::string(100000, '[') + std::string(100000, ']') + "}";
    // The NUL is appended as a char because a std::string built from a plain literal stops at the
    // first NUL.
    const std::string inputs[] = {
        "",
        "null",
        "\"pack\"",
        deep,
        deep + std::string(200000, ']'),
        deepObject,
        std::string("{\"id\":\"\xff\xfe\",\"name\":\"x\",\"version\":\"1\",\"events\":{},\"rareDrops\":[]}"),
        // A raw control character inside a string is not JSON.
        std::string("{\"id\":\"x") + '\0' + "y\",\"name\":\"x\",\"version\":\"1\",\"events\":{},\"rareDrops\":[]}",
        "{\"id\":\"x\",\"name\":\"x\",\"version\":\"1\",\"events\":{},\"rareDrops\":[]} trailing",
        "{\"id\":\"x\",\"name\":\"x\",\"version\":\"1\",\"events\":{},\"rareDrops\":[],}",
    };
    for (const auto& input : inputs) {
        // Declared outside the macro so the result can still be checked afterwards; if decodePack
        // threw, it would stay empty.
        std::optional<Pack> pack;
        EXPECT_NO_THROW(pack = decodePack(input)) << input.substr(0, 40);
        EXPECT_FALSE(pack) << input.substr(0, 40);
    }
    EXPECT_TRUE(decodePack(deepUnknown));
}
