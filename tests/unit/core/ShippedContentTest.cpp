/*
 * Checks the real packs, slap table and clips of the source tree through the program's own
 * decoding functions. The fixture points the bundle at the resources folder, and allLines flattens
 * the packs and the slap table into one list. The first two tests look at the tables themselves,
 * while the later ones walk that list to check the files it names. The last test goes the other
 * way, from the files on disk back to the list.
 */
#include "core/BatteryEvent.h"
#include "core/Pack.h"
#include "core/SlapLines.h"
#include "platform/SoundPlayer_sdl.h"

#include "ContentFixtures.h"
#include "ManualMainLoop.h"
#include "ScopedEnv.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace ampette;
using namespace ampette::test;
namespace fs = std::filesystem;

// What ships under resources/, read the way the program reads it.

namespace {

constexpr std::size_t minEventLines = 2;
constexpr std::size_t minRareDrops = 4;
constexpr std::size_t minSlapLines = 4;
constexpr std::uintmax_t minAudioBytes = 1024; // well past the two Ogg header pages
constexpr std::uintmax_t maxAudioBytes = 40 * 1024;
// At the 40 KiB allowed per clip, 256 clips would fill this total, so keeping each clip under its
// own limit is not enough.
constexpr std::uintmax_t maxResourcesBytes = 10 * 1024 * 1024;

fs::path resources() { return fs::path(AMPETTE_SOURCE_DIR) / "resources"; }

// The audio path in line is relative to folder, which is the pack's directory or the slaps
// directory, so the two must travel together.
struct ShippedLine {
    std::string where; // pack folder or "slaps", for messages
    Line line;
    fs::path folder;
};

class ShippedContent : public ::testing::Test {
protected:
    // Every line of every pack and of the slap table; a pack or table that does not decode
    // fails the test.
    std::vector<ShippedLine> allLines()
    {
        std::vector<ShippedLine> lines;
        for (Voice voice : allVoices())
            for (Accent accent : allAccents()) {
                const std::string folder = packFolderName(voice, accent);
                const auto pack = loadPack(folder);
                // A fatal assertion cannot be used in a function that returns a value. The failure
                // is recorded and the loop moves on, so the remaining packs are still collected.
                EXPECT_TRUE(pack) << folder;
                if (!pack)
                    continue;
                for (const auto& [key, keyLines] : pack->events)
                    for (const Line& line : keyLines)
                        lines.push_back({folder + " " + key, line, pack->directory});
                for (const Line& line : pack->rareDrops)
                    lines.push_back({folder + " rareDrops", line, pack->directory});
            }
        const auto slaps = slapTable();
        EXPECT_TRUE(slaps);
        if (slaps)
            for (const auto& [voice, voiceLines] : *slaps)
                for (const Line& line : voiceLines)
                    lines.push_back({"slaps " + voice, line, slapsDirectory()});
        return lines;
    }

    // Decodes the file itself instead of asking slapLines(), which turns a bad table into an empty
    // one and would hide the decoding failure.
    std::optional<std::map<std::string, std::vector<Line>>> slapTable()
    {
        std::ifstream in(slapsDirectory() / "slaps.json", std::ios::binary);
        std::ostringstream json;
        json << in.rdbuf();
        return decodeSlapTable(json.str());
    }

    BundleResources bundle{resources()};
};

// The packet that opens the first Ogg page: the codec's identification header.
std::string firstPacket(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    // Large enough for the longest page header: 27 fixed bytes and up to 255 segment sizes make
    // 282, which leaves 230 bytes for the packet.
    std::string head(512, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // Cuts the buffer to what was read, so a short file is not judged by its zero padding.
    head.resize(static_cast<std::size_t>(in.gcount()));
    if (head.size() < 27 || head.compare(0, 4, "OggS") != 0)
        return {};
    // Byte 26 holds the number of segments, and one size byte for each follows the 27 fixed bytes.
    // With one segment the packet starts at 28. The cast keeps counts above 127 from turning
    // negative where char is signed.
    const std::size_t start = 27 + static_cast<unsigned char>(head[26]);
    return start < head.size() ? head.substr(start) : std::string{};
}

} // namespace

TEST_F(ShippedContent, EveryPackDecodesWithLinesForEveryEventAndRareDrops)
{
    for (Voice voice : allVoices())
        for (Accent accent : allAccents()) {
            const std::string folder = packFolderName(voice, accent);
            const auto pack = loadPack(folder);
            ASSERT_TRUE(pack) << folder << " does not decode";
            EXPECT_EQ(pack->id, folder);
            EXPECT_FALSE(pack->name.empty()) << folder;
            EXPECT_FALSE(pack->version.empty()) << folder;
            for (BatteryEvent event : allBatteryEvents()) {
                // Slap lines live in the slap table, so a pack need not have any.
                if (event == BatteryEvent::slap)
                    continue;
                const auto it = pack->events.find(std::string(rawValue(event)));
                // Fatal because the next line dereferences the iterator.
                ASSERT_NE(it, pack->events.end()) << folder << " has no " << rawValue(event);
                EXPECT_GE(it->second.size(), minEventLines) << folder << " " << rawValue(event);
            }
            EXPECT_GE(pack->rareDrops.size(), minRareDrops) << folder;
        }
}

TEST_F(ShippedContent, SlapTableDecodesWithLinesForBothVoices)
{
    const auto table = slapTable();
    ASSERT_TRUE(table) << "slaps.json does not decode";
    for (Voice voice : allVoices()) {
        const auto it = table->find(std::string(rawValue(voice)));
        ASSERT_NE(it, table->end()) << rawValue(voice);
        EXPECT_GE(it->second.size(), minSlapLines) << rawValue(voice);
    }
}

TEST_F(ShippedContent, EveryLineHasWordsAndAnOggFileInsideItsFolder)
{
    // The word boundaries let "machine" pass while "Mac" and "MacBook" are caught, in either case.
    const std::regex otherPlatform(R"(\bmac(book)?\b)", std::regex::icase);
    const auto lines = allLines();
    // Without this an empty list would pass, as the loop below would check nothing.
    ASSERT_FALSE(lines.empty());
    for (const auto& [where, line, folder] : lines) {
        SCOPED_TRACE(where + ": " + line.text);
        EXPECT_FALSE(line.text.empty());
        EXPECT_FALSE(std::regex_search(line.text, otherPlatform)) << "this runs on Linux laptops";

        const fs::path audio(line.audio);
        ASSERT_TRUE(audio.is_relative()) << line.audio;
        // Compares whole path components, so "a/../b" is refused while a file called "a..b" is
        // not.
        for (const auto& part : audio)
            ASSERT_NE(part, "..") << line.audio;
        const fs::path file = folder / audio;
        ASSERT_TRUE(fs::is_regular_file(file)) << file;
        const auto size = fs::file_size(file);
        EXPECT_GE(size, minAudioBytes) << file;
        EXPECT_LE(size, maxAudioBytes) << file;
        const std::string packet = firstPacket(file);
        EXPECT_TRUE(packet.starts_with("OpusHead") || packet.starts_with("\x01vorbis"))
            << file << " is not an Ogg Opus or Vorbis stream";
    }
}

TEST_F(ShippedContent, EveryAudioFileDecodes)
{
    // SDL's null output: decoding needs an open device, not a sound card.
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    ManualClock clock;
    ManualMainLoop loop(clock);
    SdlSoundPlayer player(loop);
    for (const auto& [where, line, folder] : allLines())
        EXPECT_NE(player.create(folder / line.audio), nullptr) << where << ": " << line.audio;

    // The player decodes on its own thread and keeps quiet about a clip that fails there, so
    // each clip is decoded here, whole, and its length held against the player's limit.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    Mix_Init(MIX_INIT_OGG | MIX_INIT_OPUS);
    ASSERT_EQ(Mix_OpenAudio(48000, AUDIO_S16SYS, 2, 1024), 0) << Mix_GetError();
    for (const auto& [where, line, folder] : allLines()) {
        const std::string file = (folder / line.audio).string();
        // Decodes the whole clip into memory in the format of the open device, so this has to come
        // after Mix_OpenAudio.
        Mix_Chunk* chunk = Mix_LoadWAV(file.c_str());
        EXPECT_NE(chunk, nullptr) << where << ": " << line.audio << ": " << Mix_GetError();
        Mix_FreeChunk(chunk);
        // By its content, as the player reads it: the name says .ogg whatever the codec.
        Mix_Music* music = Mix_LoadMUS_RW(SDL_RWFromFile(file.c_str(), "rb"), 1);
        EXPECT_NE(music, nullptr) << where << ": " << line.audio << ": " << Mix_GetError();
        // A clip that did not load counts as -1 seconds and fails the length check too, without a
        // null pointer reaching the mixer.
        const double seconds = music ? Mix_MusicDuration(music) : -1;
        EXPECT_GT(seconds, 0) << where << ": " << line.audio;
        EXPECT_LE(seconds, SdlSoundPlayer::maxClipSeconds) << where << ": " << line.audio;
        Mix_FreeMusic(music);
    }
    Mix_CloseAudio();
    Mix_Quit();
    // SDL counts the starts of a subsystem, so this undoes only the start made in this test; the
    // player is still alive here.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

TEST_F(ShippedContent, ResourcesHoldOnlyWhatTheLinesNameAndStayUnderTenMegabytes)
{
    // A set, since several lines may name the same clip. Paths are normalised so that different
    // spellings of one file compare equal.
    std::set<fs::path> named;
    for (const auto& shipped : allLines())
        named.insert((shipped.folder / shipped.line.audio).lexically_normal());
    for (Voice voice : allVoices())
        for (Accent accent : allAccents())
            named.insert(packsDirectory() / packFolderName(voice, accent) / "pack.json");
    named.insert(slapsDirectory() / "slaps.json");

    // Everything here is installed, so a stray file would ship too.
    std::uintmax_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(resources())) {
        if (!entry.is_regular_file())
            continue;
        // Added before the name check, so a stray file counts towards the total as well.
        total += entry.file_size();
        EXPECT_TRUE(named.contains(entry.path().lexically_normal())) << entry.path() << " is named by no line";
    }
    EXPECT_LE(total, maxResourcesBytes);
}
