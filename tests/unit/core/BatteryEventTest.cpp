/*
 * Pins the order, the text keys and the parsing of the event, voice and accent enums. Each key
 * must parse back to its own value, and text that is merely close to a key must be refused.
 * Renaming a key or moving an enumerator fails here.
 */
#include "core/Accent.h"
#include "core/BatteryEvent.h"
#include "core/Voice.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_map>

using namespace ampette;

TEST(BatteryEvent, OrderAndKeysAreFixed)
{
    const auto& all = allBatteryEvents();
    ASSERT_EQ(all.size(), 26u);
    EXPECT_EQ(all.front(), BatteryEvent::pluggedIn);
    EXPECT_EQ(all.back(), BatteryEvent::slap);
    // A fixed point in the middle, next to the first and last entries and the count, catches
    // events that swap places across it.
    EXPECT_EQ(all[12], BatteryEvent::low20);
    EXPECT_EQ(rawValue(all[12]), "low_20");
    EXPECT_EQ(rawValue(BatteryEvent::unpluggedAtFull), "unplugged_at_full");
    EXPECT_EQ(rawValue(BatteryEvent::veryCritical5), "very_critical_5");
    EXPECT_EQ(sizeof(BatteryEvent), 1u);

    std::set<std::string_view> keys;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Each enumerator's number equals its place in the list, so the values run from 0 to 25
        // without gaps and can serve as an index.
        EXPECT_EQ(static_cast<std::size_t>(all[i]), i);
        const auto key = rawValue(all[i]);
        // insert() reports false for a key that is already in the set, so two events sharing a key
        // fail here.
        EXPECT_TRUE(keys.insert(key).second) << key;
        for (char c : key)
            EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') << key;
        EXPECT_EQ(batteryEventFromRawValue(key), all[i]);
    }
}

TEST(BatteryEvent, OnlyExactKeysParse)
{
    // Near misses in case, separator and surrounding spaces, and well-formed names that belong to
    // no event. Parsing neither trims nor folds case.
    for (const char* text : {"", "SLAP", "Slap", "low-20", "low_20 ", "charge_70", "drain_70", " wake"})
        EXPECT_FALSE(batteryEventFromRawValue(text).has_value()) << '"' << text << '"';
}

TEST(BatteryEvent, ServesAsMapKey)
{
    std::unordered_map<BatteryEvent, int> fired;
    fired[BatteryEvent::drain50] = 1;
    fired[BatteryEvent::low20] = 2;
    EXPECT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired.at(BatteryEvent::drain50), 1);
    EXPECT_EQ(fired.at(BatteryEvent::low20), 2);
    // The hash is that of the key text, not of the enum's number.
    EXPECT_EQ(std::hash<BatteryEvent>{}(BatteryEvent::low20), std::hash<std::string_view>{}("low_20"));
}

TEST(VoiceAndAccent, KeysOrderAndExactParsing)
{
    EXPECT_EQ(allVoices()[0], Voice::her);
    EXPECT_EQ(allVoices()[1], Voice::him);
    EXPECT_EQ(rawValue(Voice::him), "him");
    EXPECT_EQ(voiceFromRawValue("her"), Voice::her);
    for (const char* text : {"", "Him", "HER", "him "})
        EXPECT_FALSE(voiceFromRawValue(text)) << text;

    // Listed in the expected order of allAccents(), as the loop compares both by index.
    const char* accentKeys[] = {"american", "british", "jamaican", "indian", "russian"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(rawValue(allAccents()[i]), accentKeys[i]);
        EXPECT_EQ(accentFromRawValue(accentKeys[i]), allAccents()[i]);
    }
    // Even a trailing newline makes a key invalid, so text read from a file must be stripped
    // before parsing.
    for (const char* text : {"", "British", "RUSSIAN", "indian\n"})
        EXPECT_FALSE(accentFromRawValue(text)) << text;
}
