#include "platform/PowerSources_sysfs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace ampette;
namespace fs = std::filesystem;

namespace {

const fs::path fixtures = fs::path(AMPETTE_TEST_DATA) / "power_supply";

PowerSourceDescription source(const char* type, const char* state, std::optional<double> current = std::nullopt,
                              std::optional<double> max = std::nullopt)
{
    PowerSourceDescription d{{powersource::typeKey, std::string(type)}, {powersource::stateKey, std::string(state)}};
    if (current)
        d[powersource::currentCapacityKey] = *current;
    if (max)
        d[powersource::maxCapacityKey] = *max;
    return d;
}

PowerSourceDescription internal(const char* state, std::optional<double> current = std::nullopt,
                                std::optional<double> max = std::nullopt)
{
    return source(powersource::internalBattery, state, current, max);
}

constexpr const char* ac = powersource::acPower;
constexpr const char* battery = powersource::batteryPower;

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "ampette-power-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

void write(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
}

} // namespace

TEST(SysfsPowerSources, FixtureTrees)
{
    struct Case {
        const char* tree;
        PowerSources::List expected;
    };
    const std::vector<Case> cases = {
        {"energy", {internal(battery, 30000000, 60000000)}},
        // No line supply listed: the charging battery alone says the charger is in.
        {"charge", {internal(ac, 1500000, 4000000)}},
        {"capacity-only", {internal(ac, 57, 100)}},
        // Weighted by size: 70 of 80 Wh, not the mean of 50 % and 100 %.
        {"two-batteries", {internal(battery, 70000000, 80000000)}},
        {"mixed-units", {internal(battery, 75, 100)}},
        // The mouse charging does not put the laptop on the charger, nor count towards its charge.
        {"mouse", {internal(battery, 80, 100), source(powersource::peripheralBattery, ac, 40, 100)}},
        {"mouse-only", {}},
        {"usb-c-charger", {internal(ac, 64, 100)}},
        {"not-charging-no-line-supply", {internal(ac, 80, 100)}},
        // With a line supply to ask, a full battery on an unplugged machine is on battery.
        {"full-mains-offline", {internal(battery, 100, 100)}},
        // Unreadable counts are left out, never replaced by a guess, and the readable battery is
        // not taken for the whole; a garbled present flag is no "0".
        {"garbage", {internal(battery)}},
        {"max-0", {internal(battery, 0, 0)}},
        {"present-0", {internal(battery, 30000000, 60000000)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tree);
        const auto list = SysfsPowerSources(fixtures / c.tree).sources();
        ASSERT_TRUE(list.has_value());
        EXPECT_EQ(*list, c.expected);
    }
}

TEST(SysfsPowerSources, NoFolderMeansNoInformationAndAnEmptyOneNoSources)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    EXPECT_EQ(SysfsPowerSources(dir.path).sources(), PowerSources::List{});
    EXPECT_EQ(SysfsPowerSources(dir.path / "missing").sources(), std::nullopt);
}

TEST(SysfsPowerSources, ReadsAfreshAtEveryCall)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    write(dir.path / "BAT0" / "type", "Battery");
    write(dir.path / "BAT0" / "status", "Discharging");
    write(dir.path / "BAT0" / "capacity", "42");
    const SysfsPowerSources sources(dir.path);
    EXPECT_EQ(sources.sources(), PowerSources::List{internal(battery, 42, 100)});

    write(dir.path / "BAT0" / "status", "Charging");
    write(dir.path / "BAT0" / "capacity", "43");
    EXPECT_EQ(sources.sources(), PowerSources::List{internal(ac, 43, 100)});

    // A value too long for an attribute is not cut down to the part that reads as a count.
    write(dir.path / "BAT0" / "capacity", "4" + std::string(300, ' ') + "2");
    EXPECT_EQ(sources.sources(), PowerSources::List{internal(ac)});
}
