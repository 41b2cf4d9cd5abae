/*
 * Plays sounds through SdlSoundPlayer into a private PulseAudio server, records what its null sink
 * puts out and checks loudness and length. The fixture's environment variables point the program
 * at that server. The recorder must run before the sound to be measured plays, and it is stopped
 * after the player has closed its device. One test raises a battery event and compares the
 * recording with the same line decoded by command-line tools; the other first plays a generated
 * tone with no server running.
 */
#include "Process.h"
#include "FakeBundle.h"
#include "FakeRandom.h"
#include "PulseServer.h"
#include "RecordingNotificationCenter.h"
#include "ScopedEnv.h"
#include "SettingsOnFakes.h"
#include "TempDir.h"
#include "core/EventCoordinator.h"
#include "core/Pack.h"
#include "core/Settings.h"
#include "platform/Calendar_local.h"
#include "platform/Clock_system.h"
#include "platform/MainLoop_qt.h"
#include "platform/PlatformServices.h"
#include "platform/SoundPlayer_sdl.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

using namespace ampette;
using namespace ampette::test;
namespace fs = std::filesystem;

namespace {

struct Measure {
    int peak = 0;
    double seconds = 0; // from the first to the last clearly audible sample
};

// The loudness limit is a twentieth of the peak, so the volume hardly affects the length: with a
// peak of 16000, samples above 800 count. Pauses inside the sound are part of its length.
Measure measure(const std::vector<std::int16_t>& samples)
{
    Measure m;
    for (const auto s : samples)
        m.peak = std::max(m.peak, std::abs(int(s)));
    // Silent or empty input ends here with zeros. Further down, silence would match no sample and
    // the span would come out negative.
    if (m.peak == 0)
        return m;
    const int threshold = m.peak / 20;
    const auto loud = [&](std::int16_t s) { return std::abs(int(s)) > threshold; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud);
    // base() points just past the last loud sample, so the span covers both ends. The channels are
    // interleaved: 48000 values are 24000 frames, or 0.5 s.
    const auto span = std::distance(first, last.base());
    m.seconds = double(span) / (PulseServer::rate * PulseServer::channels);
    return m;
}

bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Goes by the Opus header's mark in the content, so the file's extension doesn't matter. A file
// shorter than the buffer leaves zeros at its end.
bool isOpus(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::string head(128, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    return head.find("OpusHead") != std::string::npos;
}

// The file decoded by the command-line tools into the sink's raw format.
std::optional<std::vector<std::int16_t>> decodeWithTools(const fs::path& file, const TempDir& temp)
{
    fs::path source = file;
    if (isOpus(file)) {
        source = temp / "decoded.wav";
        if (!run("opusdec --quiet '" + file.string() + "' '" + source.string() + "'"))
            return std::nullopt;
    }
    const auto raw = temp / "decoded.raw";
    // Same rate, width and channel count as the recorder uses, so measure() can treat both alike.
    if (!run("sox '" + source.string() + "' -t raw -e signed-integer -b 16 -r 48000 -c 2 '" + raw.string() + "'"))
        return std::nullopt;
    return PulseServer::readRaw(raw);
}

class RealSound : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!pulse.problem.empty())
            GTEST_SKIP() << "no PulseAudio here: " << pulse.problem;
        if (!Process::available("sox"))
            GTEST_SKIP() << "sox is not installed";
    }

    void startPulse()
    {
        if (!pulse.start())
            GTEST_SKIP() << "PulseAudio cannot run here: " << pulse.problem;
        ASSERT_TRUE(pulse.startRecording());
        // Let the recorder settle before anything plays.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    bool waitUntilClosed(const SdlSoundPlayer& player, int seconds = 30)
    {
        return QTest::qWaitFor([&] { return !player.isDeviceOpen(); }, seconds * 1000);
    }

    // After the device has closed, the program holds no stream and no connection.
    void expectNothingHeld()
    {
        // pactl() gives a text of its own when it fails, so a failed query does not pass as an
        // empty list.
        EXPECT_EQ(pulse.pactl("list short sink-inputs"), "");
        EXPECT_EQ(pulse.pactl("list clients").find("\"Ampette\""), std::string::npos);
    }

    PulseServer pulse;
    ScopedEnv server{"PULSE_SERVER", pulse.serverAddress()};
    // This configuration turns autospawn off, so a client that finds no server can't start one.
    ScopedEnv clientConfig{"PULSE_CLIENTCONFIG", pulse.clientConfig()};
    ScopedEnv driver{"SDL_AUDIODRIVER", std::string("pulseaudio")};
    TempDir temp{"ampette-real-sound"};
    QtMainLoop loop;
};

} // namespace

TEST_F(RealSound, CoordinatorEventIsHeardAboutAsLongAsItsLine)
{
    auto bundle = std::make_shared<FakeBundle>();
    bundle->resources = fs::path(AMPETTE_SOURCE_DIR) / "resources"; // the shipped packs
    bundle->identifier = "com.ampette.Ampette";
    auto center = std::make_shared<RecordingNotificationCenter>();
    platformServices() = {bundle, center};

    SettingsOnFakes stored;
    Settings& settings = stored.settings;
    settings.volume = 1.0;
    FakeRandom random; // no rare line, the first of the key's lines
    const auto pack = loadPack(settings.activePackFolder());
    ASSERT_TRUE(pack);
    // A second generator in the same state makes the same draws, so the expected line is known
    // without using up any of the coordinator's.
    FakeRandom sameDraws;
    const auto expected = pack->pickLine("plugged_in", std::nullopt, sameDraws);
    ASSERT_TRUE(expected && !expected->audio.empty());
    const auto source = decodeWithTools(expected->audio, temp);
    ASSERT_TRUE(source) << "could not decode " << expected->audio << " with the tools";
    const Measure line = measure(*source);
    ASSERT_GT(line.seconds, 0.2);

    startPulse();
    SdlSoundPlayer player(loop);
    LocalCalendar calendar;
    SystemClock clock;
    EventCoordinator coordinator(settings, std::make_unique<AudioPlayer>(player), calendar, clock, random);
    coordinator.handle(BatteryEvent::pluggedIn);
    ASSERT_EQ(center->requests.size(), 1u);
    EXPECT_EQ(center->requests[0].body, expected->text);
    // Shows that the device did open, as otherwise the wait below would succeed at once.
    EXPECT_TRUE(player.isDeviceOpen());

    EXPECT_TRUE(waitUntilClosed(player)) << "the device stayed open long after the line";
    expectNothingHeld();
    const Measure heard = measure(pulse.stopRecording());
    platformServices() = {};

    EXPECT_GT(heard.peak, line.peak / 4) << "the line was not heard";
    EXPECT_NEAR(heard.seconds, line.seconds, 0.25) << "heard for " << heard.seconds << " s, the line lasts "
                                                   << line.seconds << " s";
}

TEST_F(RealSound, WithoutServerNothingPlaysAndALaterSoundTriesAgain)
{
    const auto tone = temp / "tone.wav";
    ASSERT_TRUE(run("sox -n -r 48000 -c 2 -b 16 '" + tone.string() + "' synth 0.5 sine 660 vol 0.5"));
    SdlSoundPlayer player(loop);
    {
        // The block ends the first sound before the server starts, so what is recorded later comes
        // from the second one.
        auto unheard = player.create(tone);
        ASSERT_NE(unheard, nullptr);
        unheard->play();
        // Without output the player gives up at once and keeps nothing running.
        EXPECT_TRUE(waitUntilClosed(player, 5));
    }

    startPulse();
    auto sound = player.create(tone);
    ASSERT_NE(sound, nullptr);
    sound->setVolume(1.0f);
    sound->prepareToPlay();
    sound->play();
    EXPECT_TRUE(waitUntilClosed(player));
    expectNothingHeld();
    const Measure heard = measure(pulse.stopRecording());
    // At half volume the tone peaks near 16384, so this asks for about half of that.
    EXPECT_GT(heard.peak, 8000);
    EXPECT_NEAR(heard.seconds, 0.5, 0.15);
}
