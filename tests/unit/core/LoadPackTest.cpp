/*
 * Lays out packs in a temporary folder and checks how they are located, loaded and chosen. The
 * fixture points the bundle at that folder, so a manifest written by install lands where loadPack
 * and the settings look for it. Steps inside a test build on manifests written earlier in it, so
 * their order matters. A manifest that cannot be used gives an empty result.
 */
#include "core/Pack.h"
#include "core/Settings.h"

#include "ContentFixtures.h"
#include "FakeLoginItemService.h"
#include "MemoryDefaultsStore.h"
#include "RecordingSystemLog.h"

#include "platform/FileContents.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ampette;
using namespace ampette::test;

namespace {

class PacksOnDisk : public ::testing::Test {
protected:
    // Only the manifest is written, with no clip beside it, so a pack that loads here does so
    // without its audio being present.
    void install(const std::string& folder, const std::string& manifestFixture)
    {
        writeFile(packs() / folder / "pack.json", fixture("manifests/" + manifestFixture));
    }
    std::filesystem::path packs() const { return temp.path() / "packs"; }

    // Builds new settings over a new in-memory store on each call, so the answer follows from the
    // arguments and the manifests on disk at that moment.
    std::string activeFolder(Voice voice, Accent accent)
    {
        MemoryDefaultsStore defaults;
        FakeLoginItemService loginItems;
        RecordingSystemLog log;
        Settings settings(defaults, loginItems, log);
        settings.voice = voice;
        settings.accent = accent;
        return settings.activePackFolder();
    }

    // Must stay above bundle, whose initialiser reads temp.path(). Destruction runs the other way,
    // so the folder outlives the bundle.
    TempDir temp;
    BundleResources bundle{temp.path()};
};

} // namespace

TEST(PackFolders, NamesJoinVoiceAndAccentKeys)
{
    EXPECT_EQ(packFolderName(Voice::her, Accent::american), "ampette-her-american-flirty");
    EXPECT_EQ(packFolderName(Voice::him, Accent::russian), "ampette-him-russian-flirty");
}

TEST_F(PacksOnDisk, PacksDirectoryFollowsTheBundle)
{
    EXPECT_EQ(packsDirectory(), packs());
    BundleResources none{std::nullopt};
    EXPECT_EQ(packsDirectory(), std::filesystem::path("packs"));
}

TEST_F(PacksOnDisk, LoadPackSetsTheFolderAndFailsQuietly)
{
    install("ampette-her-british-flirty", "good.json");
    const auto pack = loadPack("ampette-her-british-flirty");
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack->directory, packs() / "ampette-her-british-flirty");
    EXPECT_EQ(pack->events.at("low_20").at(0).audio, "low_20_1.ogg");

    // A manifest that is refused and a folder that was never created give the same empty result.
    install("ampette-her-indian-flirty", "number-version.json");
    EXPECT_FALSE(loadPack("ampette-her-indian-flirty"));
    EXPECT_FALSE(loadPack("ampette-him-indian-flirty"));

    // A manifest name that is a folder or a FIFO is unreadable, and must not block.
    std::filesystem::create_directories(packs() / "ampette-him-british-flirty" / "pack.json");
    EXPECT_FALSE(loadPack("ampette-him-british-flirty"));
    std::filesystem::create_directories(packs() / "ampette-him-jamaican-flirty");
    // Nothing opens this FIFO for writing, so a plain blocking open for reading would wait
    // forever.
    ASSERT_EQ(::mkfifo((packs() / "ampette-him-jamaican-flirty" / "pack.json").c_str(), 0600), 0);
    EXPECT_FALSE(loadPack("ampette-him-jamaican-flirty"));
}

TEST_F(PacksOnDisk, AManifestOverItsSizeLimitIsAbsentAndNeverThrows)
{
    const std::string good = fixture("manifests/good.json");
    // Guards the unsigned subtraction in padded, which would wrap to an enormous length for a
    // larger fixture.
    ASSERT_LT(good.size(), fileLimit::manifest);
    // Padded with white space after the object: still a valid manifest, only too large.
    const auto padded = [&](std::size_t size) { return good + std::string(size - good.size(), ' '); };
    // The limit is inclusive: exactly this size loads, one byte more does not. Overwriting the
    // same path also shows that loadPack reads the file again on each call.
    writeFile(packs() / "ampette-her-british-flirty" / "pack.json", padded(fileLimit::manifest));
    EXPECT_TRUE(loadPack("ampette-her-british-flirty"));
    writeFile(packs() / "ampette-her-british-flirty" / "pack.json", padded(fileLimit::manifest + 1));
    EXPECT_FALSE(loadPack("ampette-her-british-flirty"));

    // A million lines, each one a valid piece of white space.
    std::string lines = good;
    lines.insert(1, std::string(1'000'000, '\n'));
    writeFile(packs() / "ampette-her-indian-flirty" / "pack.json", lines);
    EXPECT_FALSE(loadPack("ampette-her-indian-flirty"));

    // Larger than any memory, yet nothing on disk: a sparse file.
    const auto sparse = packs() / "ampette-him-british-flirty" / "pack.json";
    writeFile(sparse, good);
    // Shifting an off_t gives 2^40 bytes, one tebibyte, which a 32-bit int could not hold.
    ASSERT_EQ(::truncate(sparse.c_str(), off_t{1} << 40), 0);
    EXPECT_FALSE(loadPack("ampette-him-british-flirty"));
}

TEST_F(PacksOnDisk, ActivePackFolderFallsBackToTheVoicesAmericanFolderUnchecked)
{
    // The unusable Jamaican manifest causes the fallback, yet the folder returned does not exist,
    // so a caller must still expect loadPack to fail.
    install("ampette-her-jamaican-flirty", "missing-rare-drops.json");
    EXPECT_EQ(activeFolder(Voice::her, Accent::jamaican), "ampette-her-american-flirty");
    EXPECT_FALSE(loadPack("ampette-her-american-flirty"));

    EXPECT_EQ(activeFolder(Voice::him, Accent::american), "ampette-him-american-flirty");

    install("ampette-him-american-flirty", "good.json");
    EXPECT_EQ(activeFolder(Voice::him, Accent::british), "ampette-him-american-flirty");
    install("ampette-him-british-flirty", "empty-events-and-rare-drops.json");
    EXPECT_EQ(activeFolder(Voice::him, Accent::british), "ampette-him-british-flirty");
}

TEST_F(PacksOnDisk, WithoutResourceFolderPacksAreReadUnderTheWorkingDirectory)
{
    TempDir elsewhere;
    writeFile(elsewhere.path() / "packs" / "ampette-her-american-flirty" / "pack.json", fixture("manifests/good.json"));
    writeFile(elsewhere.path() / "packs" / "ampette-her-russian-flirty" / "pack.json",
              fixture("manifests/empty-events-and-rare-drops.json"));
    BundleResources none{std::nullopt};
    // Declared after elsewhere so that it is destroyed first, before the temporary folder goes.
    WorkingDirectory inside(elsewhere.path());

    const auto pack = loadPack("ampette-her-american-flirty");
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack->directory, std::filesystem::path("packs/ampette-her-american-flirty"));
    EXPECT_EQ(activeFolder(Voice::her, Accent::russian), "ampette-her-russian-flirty");
}
