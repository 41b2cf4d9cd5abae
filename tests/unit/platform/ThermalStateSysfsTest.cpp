/*
 * Feeds SysfsThermalState from writable copies of a fixture tree and checks the state it derives
 * from the zones' temperatures and trip points. Tests rewrite a zone's files, then have them read
 * again by calling poll, by advancing the manual loop or by building a new object. The state found
 * at construction is the baseline, so observers hear only of later changes. Files of the wrong
 * kind, the text parsers and a missing tree are covered as well.
 */
#include "platform/ThermalState_sysfs.h"

#include "platform/FileContents.h"

#include "InChild.h"
#include "ManualMainLoop.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace ampette;
using ampette::test::ManualClock;
using ampette::test::ManualMainLoop;
using ampette::test::TempDir;

namespace {

namespace fs = std::filesystem;

// A writable copy of a fixture tree.
struct ThermalTree {
    // Copies the fixture into the temporary directory, so each test may alter it freely. root is
    // taken from dir, which therefore has to stay declared before it.
    explicit ThermalTree(const std::string& fixture) : root(dir.path())
    {
        fs::copy(fs::path(AMPETTE_TEST_DATA) / "thermal" / fixture, root, fs::copy_options::recursive);
    }
    // Replaces the whole file. The value is text, so that a test can also write something that is
    // no number.
    void setTemp(const std::string& zone, const std::string& millidegrees) const
    {
        std::ofstream(root / zone / "temp") << millidegrees << "\n";
    }

    TempDir dir{"ampette-thermal"};
    fs::path root;
};

// Lets a failed comparison print the state's name. Without a default case, compilers can warn when
// a new state is not handled here.
const char* name(ThermalState s)
{
    switch (s) {
    case ThermalState::nominal: return "nominal";
    case ThermalState::fair: return "fair";
    case ThermalState::serious: return "serious";
    case ThermalState::critical: return "critical";
    }
    return "?";
}

class SysfsThermalStateTest : public ::testing::Test {
protected:
    ManualClock clock;
    ManualMainLoop loop{clock};
};

// zone0: acpitz, active 60 °C, critical 120 °C; zone1: placeholder trips only, hot;
// zone2: passive 95 °C, hot 100 °C; zone3: unreadable; zone4: an impossible temperature.
TEST_F(SysfsThermalStateTest, MovesThroughTheFourStatesWithHysteresis)
{
    ThermalTree tree("laptop");
    SysfsThermalState thermal(loop, tree.root);
    int notices = 0;
    auto observation = thermal.observeThermalState([&] { ++notices; });
    ASSERT_EQ(thermal.thermalState(), ThermalState::nominal); // zones 1, 3 and 4 count for nothing

    // The steps build on each other and cannot be reordered: with hysteresis the same reading can
    // give different states. Zone 2 at 97000 stays critical only because it was at 100000 before.
    const struct {
        const char* zone;
        const char* temp;
        ThermalState expected;
    } steps[] = {
        {"thermal_zone0", "59999", ThermalState::nominal},
        {"thermal_zone0", "60000", ThermalState::fair},     // active trip: a fan runs
        {"thermal_zone2", "95000", ThermalState::serious},  // passive trip
        {"thermal_zone2", "100000", ThermalState::critical}, // hot trip
        {"thermal_zone2", "97000", ThermalState::critical},  // within 3 °C of it: held
        {"thermal_zone2", "96999", ThermalState::serious},
        {"thermal_zone2", "92000", ThermalState::serious},
        {"thermal_zone2", "91999", ThermalState::fair},      // zone0 still at its fan trip
        {"thermal_zone0", "57000", ThermalState::fair},
        {"thermal_zone0", "56999", ThermalState::nominal},
        {"thermal_zone0", "105000", ThermalState::serious},  // 15 °C below critical
        {"thermal_zone0", "115000", ThermalState::critical}, // 5 °C below critical
        {"thermal_zone0", "garbage", ThermalState::nominal}, // unreadable now: counts for nothing
        {"thermal_zone0", "60000", ThermalState::fair},      // and starts afresh
    };
    // The expected notices follow from the expected states: one for each change, none for a state
    // that is held. The table's fourteen steps make ten.
    ThermalState last = thermal.thermalState();
    int expectedNotices = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.zone) + " at " + step.temp);
        tree.setTemp(step.zone, step.temp);
        thermal.poll();
        EXPECT_STREQ(name(thermal.thermalState()), name(step.expected));
        if (step.expected != last)
            ++expectedNotices;
        last = step.expected;
        EXPECT_EQ(notices, expectedNotices);
    }
}

TEST_F(SysfsThermalStateTest, PollsOnTheMainLoopEveryFewSeconds)
{
    ThermalTree tree("laptop");
    SysfsThermalState thermal(loop, tree.root);
    int notices = 0;
    auto observation = thermal.observeThermalState([&] { ++notices; });
    // Past the passive trip at 95 °C but short of the hot one at 100 °C, hence serious below.
    tree.setTemp("thermal_zone2", "99000");
    // Just short of the interval the new value must still be unseen; the remaining 0.1 completes
    // it and brings the first poll.
    loop.advance(SysfsThermalState::pollInterval - 0.1);
    EXPECT_EQ(notices, 0);
    loop.advance(0.1);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(thermal.thermalState(), ThermalState::serious);
    loop.advance(10 * SysfsThermalState::pollInterval);
    EXPECT_EQ(notices, 1); // no change, no notice
}

TEST_F(SysfsThermalStateTest, StartsFromTheStateItFindsWithoutANotice)
{
    ThermalTree tree("laptop");
    // Written before the object exists, so critical is its starting state, and the poll below
    // finds nothing new to report.
    tree.setTemp("thermal_zone2", "100000");
    SysfsThermalState thermal(loop, tree.root);
    int notices = 0;
    auto observation = thermal.observeThermalState([&] { ++notices; });
    EXPECT_EQ(thermal.thermalState(), ThermalState::critical);
    thermal.poll();
    EXPECT_EQ(notices, 0);
}

// zone2 at its hot trip is critical; with one of its files unreadable, its level comes from
// what is left. A file that is no small regular file must read as unreadable, and never block.
TEST_F(SysfsThermalStateTest, AValueThatIsNoSmallFileIsMissingAndNeverHoldsUpTheStart)
{
    // A file of zone 2, the valid text it would hold, and the state expected once that file cannot
    // be read.
    struct File {
        const char* name;
        const char* text;
        ThermalState unreadable;
    };
    const std::vector<File> files = {
        {"temp", "100000", ThermalState::nominal},
        // Without its type, the hot trip and every later one are gone; without its temperature,
        // only that trip.
        {"trip_point_1_type", "hot", ThermalState::serious},
        {"trip_point_1_temp", "100000", ThermalState::serious},
    };
    struct Kind {
        const char* name;
        std::function<void(const fs::path&, const std::string&)> make;
    };
    const std::vector<Kind> kinds = {
        {"FIFO", [](const fs::path& file, const std::string&) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"link to an endless device", [](const fs::path& file, const std::string&) { fs::create_symlink("/dev/zero", file); }},
        {"sparse file larger than memory",
         [](const fs::path& file, const std::string& text) {
             std::ofstream(file) << text << "\n";
             // Grows the file to 1 TiB without filling the disk. Its first line is still a valid
             // value, so reading it as one would give critical and fail the case.
             ASSERT_EQ(::truncate(file.c_str(), off_t{1} << 40), 0);
         }},
        {"over the limit",
         [](const fs::path& file, const std::string& text) {
             // The padding alone is as long as the limit, so with the value and its line break the
             // file is over it, although its first line is good.
             std::ofstream(file) << text << "\n" << std::string(fileLimit::sysfsValue, ' ');
         }},
    };
    for (const auto& file : files) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(file.name) + ", " + kind.name);
            ThermalTree tree("laptop");
            tree.setTemp("thermal_zone2", "100000");
            // Confirms critical with the files intact, so that a lower state afterwards can only
            // come from the replaced one.
            ASSERT_EQ(SysfsThermalState(loop, tree.root).thermalState(), ThermalState::critical);
            const fs::path path = tree.root / "thermal_zone2" / file.name;
            // The old file has to go first: mkfifo and create_symlink both fail on a path that
            // exists.
            fs::remove(path);
            kind.make(path, file.text);
            // Run in a child with five seconds to finish, so a read that blocks or never ends
            // fails this case instead of stopping the whole test program.
            EXPECT_TRUE(ampette::test::inChild(
                [&] { return SysfsThermalState(loop, tree.root).thermalState() == file.unreadable; },
                std::chrono::seconds(5)));
        }
    }
}

TEST(SysfsThermalValues, ParsedFromTheFirstLine)
{
    EXPECT_EQ(SysfsThermalState::parseMillidegrees("45000\n"), 45000);
    // Blanks around the number and a carriage return are accepted, and later lines are ignored.
    EXPECT_EQ(SysfsThermalState::parseMillidegrees(" -5000 \r\nignored"), -5000);
    // The number must fill the line: inner blanks, trailing letters and hex are refused. The last
    // value exceeds 64 bits and must give nothing, not a clamped number.
    for (const char* bad : {"", "\n", "45 000", "45000x", "0x10", "99999999999999999999"})
        EXPECT_EQ(SysfsThermalState::parseMillidegrees(bad), std::nullopt) << bad;
    EXPECT_EQ(SysfsThermalState::firstLine("hot\nmore"), "hot");
    // An empty first line is still a line; only text with nothing in it has none.
    EXPECT_EQ(SysfsThermalState::firstLine("\n"), "");
    EXPECT_EQ(SysfsThermalState::firstLine(""), std::nullopt);
}

TEST_F(SysfsThermalStateTest, NoZonesAtAllIsNominal)
{
    // A directory that does not exist must not throw, neither at construction nor at a later poll.
    SysfsThermalState missing(loop, fs::path(AMPETTE_TEST_DATA) / "thermal" / "no-such-tree");
    EXPECT_EQ(missing.thermalState(), ThermalState::nominal);
    missing.poll();
    EXPECT_EQ(missing.thermalState(), ThermalState::nominal);
}

} // namespace
