/*
 * Feeds SysfsThermalState temperatures through files and checks the state it derives and the
 * notices it sends. A test copies a fixture tree, overwrites a zone's temp file, then polls
 * directly or lets the manual loop's timer do so. Writing a file changes nothing by itself; the
 * new value counts from the next poll.
 */
#include "platform/ThermalState_sysfs.h"

#include "ManualMainLoop.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace ampette;
using ampette::test::ManualClock;
using ampette::test::ManualMainLoop;
using ampette::test::TempDir;

namespace {

namespace fs = std::filesystem;

// A writable copy of a fixture tree.
struct ThermalTree {
    // root is taken from dir, so dir must stay declared before it. Being a copy, the tree can be
    // changed without touching the fixtures.
    explicit ThermalTree(const std::string& fixture) : root(dir.path())
    {
        fs::copy(fs::path(AMPETTE_TEST_DATA) / "thermal" / fixture, root, fs::copy_options::recursive);
    }
    void setTemp(const std::string& zone, const std::string& millidegrees) const
    {
        std::ofstream(root / zone / "temp") << millidegrees << "\n";
    }

    TempDir dir{"ampette-thermal"};
    fs::path root;
};

// States are compared by name so that a failed check prints words rather than enum numbers.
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

    // A state is entered at its trip but left only more than 3 °C below it. With the hot trip at
    // 100 °C, 97000 still holds critical and 96999 lets go; likewise 92000 and 91999 for the
    // passive trip at 95 °C. The worst zone decides, so zone0 at 60 °C keeps the result at fair
    // after zone2 has cooled.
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
    ThermalState last = thermal.thermalState();
    int expectedNotices = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.zone) + " at " + step.temp);
        tree.setTemp(step.zone, step.temp);
        thermal.poll();
        EXPECT_STREQ(name(thermal.thermalState()), name(step.expected));
        // Only a changed state earns a notice: the 14 steps bring ten, and the held ones none.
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
    // 99 °C lies between zone2's passive trip at 95 and its hot trip at 100, hence serious below.
    tree.setTemp("thermal_zone2", "99000");
    // Stopping 0.1 s short shows that the change is not noticed before the full interval has
    // passed.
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
    // Set before the object is built, since its constructor already reads the zones.
    tree.setTemp("thermal_zone2", "100000");
    SysfsThermalState thermal(loop, tree.root);
    int notices = 0;
    auto observation = thermal.observeThermalState([&] { ++notices; });
    EXPECT_EQ(thermal.thermalState(), ThermalState::critical);
    // The first poll finds the same critical state, so there is no change to report.
    thermal.poll();
    EXPECT_EQ(notices, 0);
}

TEST_F(SysfsThermalStateTest, NoZonesAtAllIsNominal)
{
    // A folder that does not exist counts as one without zones, both at construction and at a
    // later poll.
    SysfsThermalState missing(loop, fs::path(AMPETTE_TEST_DATA) / "thermal" / "no-such-tree");
    EXPECT_EQ(missing.thermalState(), ThermalState::nominal);
    missing.poll();
    EXPECT_EQ(missing.thermalState(), ThermalState::nominal);
}

} // namespace
