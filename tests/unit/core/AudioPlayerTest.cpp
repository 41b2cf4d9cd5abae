/*
 * Drives AudioPlayer with a fake that decodes only the files named in `decodable` and logs each
 * step with its file name. The log gives the order of calls and shows when a sound is released,
 * which is how the tests check lifetimes.
 */
#include "FakeSoundPlayer.h"
#include "core/AudioPlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ampette;
using ampette::test::FakeSoundPlayer;

TEST(AudioPlayer, ClampsVolumeIntoZeroToOne)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Values outside the range go to the nearer end, so 1.5 plays at 1 and -0.2 at 0. NaN has no
    // nearer end and is expected to play at full volume.
    const struct {
        float given;
        float played;
    } cases[] = {
        {1.5f, 1.0f}, {-0.2f, 0.0f}, {0.35f, 0.35f}, {std::nanf(""), 1.0f}, {inf, 1.0f},
        {-inf, 0.0f}, {0.0f, 0.0f},  {1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        // A fresh fake for each case, so `volumes` holds just this case's entry.
        FakeSoundPlayer sounds;
        sounds.decodable = {"a.ogg"};
        AudioPlayer player(sounds);
        player.play("a.ogg", c.given);
        ASSERT_EQ(sounds.volumes.size(), 1u) << c.given;
        EXPECT_EQ(sounds.volumes[0], c.played) << "volume " << c.given;
    }
}

TEST(AudioPlayer, SetsVolumeThenPreparesThenPlays)
{
    FakeSoundPlayer sounds;
    sounds.decodable = {"a.ogg"};
    AudioPlayer player(sounds);
    EXPECT_EQ(player.currentSound(), nullptr);
    player.play("a.ogg", 0.5f);
    EXPECT_EQ(sounds.log, (std::vector<std::string>{"volume a.ogg", "prepare a.ogg", "play a.ogg"}));
    EXPECT_NE(player.currentSound(), nullptr);
}

TEST(AudioPlayer, UndecodableFileLeavesTheCurrentSoundPlaying)
{
    FakeSoundPlayer sounds;
    sounds.decodable = {"a.ogg"};
    AudioPlayer player(sounds);

    player.play("missing.ogg", 1.0f);
    EXPECT_EQ(player.currentSound(), nullptr);

    player.play("a.ogg", 1.0f);
    // Only the address is kept, to show later that the very same sound object is still current.
    const Sound* first = player.currentSound();
    sounds.log.clear();
    player.play("missing.ogg", 1.0f);
    EXPECT_EQ(player.currentSound(), first);
    EXPECT_TRUE(sounds.log.empty()); // not touched, not released
    // The fake notes attempts that fail too, so this proves the file was tried and not just
    // skipped.
    EXPECT_EQ(sounds.created.back(), "missing.ogg");
}

TEST(AudioPlayer, NewSoundReplacesTheOldOneOnlyAfterItStarted)
{
    FakeSoundPlayer sounds;
    sounds.decodable = {"a.ogg", "b.ogg"};
    {
        // The inner scope destroys the player while `sounds` is still alive, since the release is
        // written into its log.
        AudioPlayer player(sounds);
        player.play("a.ogg", 1.0f);
        sounds.log.clear();
        player.play("b.ogg", 1.0f);
        // The release comes last: a.ogg is kept until b.ogg has started, so a failed start could
        // not leave silence.
        EXPECT_EQ(sounds.log,
                  (std::vector<std::string>{"volume b.ogg", "prepare b.ogg", "play b.ogg", "released a.ogg"}));
        sounds.log.clear();
    }
    // The last sound lives as long as the player.
    EXPECT_EQ(sounds.log, (std::vector<std::string>{"released b.ogg"}));
}
