/*
 * Plays generated tones through SdlSoundPlayer with SDL's disk driver and judges the result by the
 * 16-bit samples that land in a raw file. The fixture selects the driver and writes a tone; each
 * test names its output file before it creates a player. The playback tests then use
 * runUntilClosed to drive the manual loop until the device closes, and recordings are read back
 * only after that. Real sleeps and manual clock steps go together, since the audio thread runs in
 * real time while the player's idle checks run on the loop.
 */
#include "ManualMainLoop.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "platform/SoundPlayer_sdl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace ampette;
using ampette::test::ManualClock;
using ampette::test::ManualMainLoop;
using ampette::test::ScopedEnv;
using ampette::test::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr int rate = 48000;
// About half the 16-bit range, so full volume cannot clip and the peak can be compared directly.
constexpr int toneAmplitude = 16000;
constexpr double toneSeconds = 0.25;

// True only when the shell exits with 0, which for a pipeline is the status of its last command.
bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Counts this process's live threads by their entries in /proc/self/task, which ties the test to
// Linux. The static's initializer runs once, before the first count, so a sanitizer's helper
// thread is part of every count and cannot pass for a leaked one.
std::size_t threadCount()
{
    // Some sanitizer runtimes start a helper thread with the first thread the program makes.
    static const bool warmedUp = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)warmedUp;
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// Low byte first, as RIFF demands, whatever the host's byte order.
void put16(std::ofstream& out, std::uint16_t v) { out.put(char(v & 0xFF)).put(char(v >> 8)); }
void put32(std::ofstream& out, std::uint32_t v)
{
    // The low half goes first too: 48000 is 0x0000BB80 and comes out as 80 BB 00 00.
    put16(out, std::uint16_t(v & 0xFFFF));
    put16(out, std::uint16_t(v >> 16));
}

// A 440 Hz stereo tone in the mixer's own format, so playback needs no conversion.
void writeTone(const fs::path& file, double seconds = toneSeconds, int amplitude = toneAmplitude)
{
    const auto frames = static_cast<std::uint32_t>(rate * seconds);
    std::ofstream out(file, std::ios::binary);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own eight bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36, plus 4 bytes a frame.
    put32(out, 36 + frames * 4);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1); // PCM
    // Two channels, then the rate, bytes per second, bytes per frame and bits per sample; these
    // must agree with each other and with the loop below.
    put16(out, 2);
    put32(out, rate);
    put32(out, rate * 4);
    put16(out, 4);
    put16(out, 16);
    out.write("data", 4);
    put32(out, frames * 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const auto s = static_cast<std::int16_t>(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * 440.0 * i / rate)));
        put16(out, std::uint16_t(s));
        put16(out, std::uint16_t(s));
    }
}

// What the device wrote, both channels interleaved, so counts are of samples and not of frames. An
// empty recording has peak 0.
struct Recording {
    std::size_t samples = 0;
    int peak = 0;
    std::size_t above(int level) const
    {
        return std::size_t(std::count_if(values.begin(), values.end(), [&](int v) { return std::abs(v) > level; }));
    }
    std::vector<int> values;
};

Recording readRecording(const fs::path& output)
{
    Recording rec;
    std::ifstream in(output, std::ios::binary);
    char pair[2];
    // Ends at the end of the file or at an odd last byte. A file that cannot be opened gives an
    // empty recording, which the callers' sample counts then expose.
    while (in.read(pair, 2)) {
        // Through uint8_t because char may be signed: a low byte of 0x80 would otherwise extend
        // its sign over the high byte.
        const auto s = static_cast<std::int16_t>(std::uint8_t(pair[0]) | (std::uint8_t(pair[1]) << 8));
        rec.peak = std::max(rec.peak, std::abs(int(s)));
        rec.values.push_back(s);
        ++rec.samples;
    }
    return rec;
}

// Plays SDL's disk output driver into a file instead of a sound card.
class SdlDiskOutput : public ::testing::Test {
protected:
    void SetUp() override { writeTone(tone); }

    // Waits, moving the loop's clock along with real time, until the device has closed.
    bool runUntilClosed(SdlSoundPlayer& player)
    {
        // A limit in real time, so a device that never closes fails the test instead of hanging
        // it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (player.isDeviceOpen()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Each 20 ms asleep moves the loop's clock by 100 ms, so idle waits pass about five
            // times faster than the sound plays.
            loop.advance(0.1);
        }
        return true;
    }

    // Plays the tone once at `volume` and gives what reached the output.
    Recording playTone(float volume)
    {
        const fs::path output = dir / ("out-" + std::to_string(volume) + ".raw");
        // The disk driver takes this name when the device is opened, so it has to be set before
        // anything plays.
        ScopedEnv file("SDL_DISKAUDIOFILE", output.string());
        const std::size_t threadsBefore = threadCount();
        SdlSoundPlayer player(loop);
        auto sound = player.create(tone);
        EXPECT_NE(sound, nullptr);
        if (!sound)
            return {};
        sound->setVolume(volume);
        sound->prepareToPlay();
        sound->play();
        EXPECT_TRUE(player.isDeviceOpen());
        EXPECT_TRUE(runUntilClosed(player)) << "device still open long after the sound";
        // Closed, it keeps no timer: an idle program has nothing to wake up for.
        loop.advance(2 * SdlSoundPlayer::idleCheckSeconds);
        EXPECT_EQ(loop.pendingCount(), 0u);
        // Nor any thread: the audio thread and the player's own have ended.
        EXPECT_TRUE(threadsFallTo(threadsBefore)) << threadCount() << " threads, " << threadsBefore << " before";
        return readRecording(output);
    }

    // Polls for up to two seconds, since a thread can stay listed for a moment after its work is
    // done.
    static bool threadsFallTo(std::size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (threadCount() > count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Set before the rest of the fixture and, as members are destroyed in reverse, still there
    // until the rest is gone.
    ScopedEnv driver{"SDL_AUDIODRIVER", "disk"};
    ManualClock clock;
    ManualMainLoop loop{clock};
    // The order of temp, dir and tone matters: dir refers to temp's path and tone is built from
    // dir.
    TempDir temp{"ampette-sound"};
    const fs::path& dir = temp.path();
    fs::path tone = dir / "tone.wav";
};

} // namespace

TEST_F(SdlDiskOutput, VolumeScalesTheSamplesAndZeroSilencesThem)
{
    const Recording full = playTone(1.0f);
    const Recording half = playTone(0.5f);
    const Recording none = playTone(0.0f);

    // 12000 frames of two channels are 24000 samples. This is a lower bound, as the device may
    // write silence besides.
    const std::size_t toneSamples = static_cast<std::size_t>(rate * toneSeconds) * 2;
    for (const auto* rec : {&full, &half, &none})
        EXPECT_GE(rec->samples, toneSamples) << "the device closed before the sound was out";
    // At this rate the tone repeats every 1200 frames, over 11 periods, and one of those frames
    // falls right on a crest; so the peak really is 16000, and 8000 at half volume.
    EXPECT_NEAR(full.peak, toneAmplitude, 1);
    EXPECT_NEAR(half.peak, full.peak / 2.0, 1);
    EXPECT_EQ(none.peak, 0);
}

TEST_F(SdlDiskOutput, FilesThatAreNotSoundsGiveNoSoundAndMissingOnesLeaveTheDeviceClosed)
{
    ScopedEnv file("SDL_DISKAUDIOFILE", (dir / "out.raw").string());
    SdlSoundPlayer player(loop);
    EXPECT_EQ(player.create(dir / "missing.ogg"), nullptr);
    EXPECT_EQ(player.create(dir), nullptr);
    std::ofstream(dir / "empty.ogg").close();
    EXPECT_EQ(player.create(dir / "empty.ogg"), nullptr);
    // Covers the three cases above; for the two files with contents below only the null result is
    // checked.
    EXPECT_FALSE(player.isDeviceOpen());

    std::ofstream(dir / "junk.ogg") << "OggS but not really an Ogg stream at all";
    EXPECT_EQ(player.create(dir / "junk.ogg"), nullptr);
    std::ofstream(dir / "text.wav") << "just some words";
    EXPECT_EQ(player.create(dir / "text.wav"), nullptr);
}

// As the program plays lines: a new sound, if one could be made, replaces the one kept before.
TEST_F(SdlDiskOutput, ANewLineStopsTheOneBeforeUnlessItCannotPlay)
{
    const fs::path first = dir / "first.wav";
    constexpr double firstSeconds = 1.5;
    writeTone(first, firstSeconds);
    const fs::path quiet = dir / "quiet.wav";
    // Under half of the first tone's amplitude (8000) but over a sixteenth of it (1000), so the
    // two levels counted below tell the lines apart.
    constexpr int quietAmplitude = 4000;
    writeTone(quiet, 0.5, quietAmplitude);
    const fs::path broken = dir / "broken.wav"; // a header, then a sample format nobody knows
    // The explicit length of 24 keeps the zero bytes, at which a plain C string would end.
    std::ofstream(broken, std::ios::binary) << std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x77\x77\x02\0", 24)
                                            << std::string(16, '\x01');
    // A short line, and one far longer than any spoken line (small as a file all the same).
    const auto encodeOpus = [&](const fs::path& file, double seconds) {
        // A volume of 0.12 gives a peak near 3900, so the Opus line falls between the same two
        // levels as the quiet WAV.
        return run("sox -n -r 48000 -c 1 -b 16 -e signed-integer -t raw - synth " + std::to_string(seconds) +
                   " sine 330 vol 0.12 | opusenc --quiet --raw --raw-rate 48000 --raw-chan 1 --bitrate 12 - '" +
                   file.string() + "'");
    };
    const fs::path shortOpus = dir / "short.opus";
    const fs::path tooLong = dir / "long.opus";
    const bool haveOpus = encodeOpus(shortOpus, 0.5) && encodeOpus(tooLong, SdlSoundPlayer::maxClipSeconds + 10);

    const struct {
        const char* name;
        fs::path next;
        bool stopsTheFirst;
    } cases[] = {{"a good line", quiet, true},
                 {"a good Opus line", shortOpus, true},
                 {"undecodable", broken, false},
                 {"too long", tooLong, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.next.extension() == ".opus" && !haveOpus) {
            ADD_FAILURE() << "sox and opusenc could not make the Opus clips";
            continue;
        }
        const fs::path output = dir / (std::string("out-") + c.name + ".raw");
        ScopedEnv file("SDL_DISKAUDIOFILE", output.string());
        {
            SdlSoundPlayer player(loop);
            // Declared after the player, so the sound is released first.
            std::unique_ptr<Sound> current;
            const auto playLine = [&](const fs::path& f) {
                if (auto sound = player.create(f)) {
                    sound->setVolume(1.0f);
                    sound->prepareToPlay();
                    sound->play();
                    // Reached only with a playable sound: the assignment destroys the old one,
                    // which stops it, while a failed create leaves it playing.
                    current = std::move(sound);
                }
            };
            playLine(first);
            // Lets the first line get under way, with about 1.3 of its 1.5 seconds still to be cut
            // or played out.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            playLine(c.next);
            EXPECT_TRUE(runUntilClosed(player));
        }
        const Recording rec = readRecording(output);
        // Of a tone, samples above half its amplitude make two thirds, above a sixteenth nearly
        // all; the next line's quiet tone never reaches the first one's half.
        const double firstSamples = rate * firstSeconds * 2;
        const double loud = double(rec.above(toneAmplitude / 2));
        const double heard = double(rec.above(toneAmplitude / 16));
        if (c.stopsTheFirst) {
            // A full first line has 144000 samples, about 96000 of them loud; a cut one must stay
            // below 67200. A tone's own ratio of heard to loud is about 1.44, so the first line
            // alone cannot meet the next check: the 24000 extra must come from the quiet line.
            EXPECT_LT(loud, 0.7 * firstSamples * 2 / 3) << "the first line played on";
            EXPECT_GT(heard, 1.5 * loud + rate * 0.5) << "the next line was not heard";
        } else {
            // At least 91200 loud samples, and at most 151200 heard: a whole first line gives
            // about 138000, and half a second of the quiet tone would add some 40000.
            EXPECT_GT(loud, 0.95 * firstSamples * 2 / 3) << "the first line was cut";
            EXPECT_LT(heard, 1.05 * firstSamples) << "the next line was heard";
        }
    }
}

TEST_F(SdlDiskOutput, SoundReleasedWhilePlayingOrAfterThePlayerIsSafe)
{
    ScopedEnv file("SDL_DISKAUDIOFILE", (dir / "out.raw").string());
    std::unique_ptr<Sound> survivor;
    {
        SdlSoundPlayer player(loop);
        auto first = player.create(tone);
        ASSERT_NE(first, nullptr);
        // No prepareToPlay here, unlike in the tests above: play has to work without it.
        first->play();
        first.reset(); // mid-sound: the mixer must stop reading it
        survivor = player.create(tone);
        ASSERT_NE(survivor, nullptr);
        survivor->play();
        EXPECT_TRUE(runUntilClosed(player));
        // Opened again by a later play.
        survivor->play();
        EXPECT_TRUE(player.isDeviceOpen());
    }
    // The player was destroyed with this sound playing. Nothing is asserted: playing and releasing
    // it now must simply not touch the dead player.
    survivor->play();
    survivor.reset();
}
