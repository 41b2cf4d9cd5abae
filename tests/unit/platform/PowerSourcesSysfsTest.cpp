/*
 * Checks how SysfsPowerSources turns a power_supply folder into a list of sources, with the
 * laptop's batteries merged into one and peripherals listed apart. Fixture trees are read twice,
 * from attribute files and then from uevent files holding the same values. Other tests build small
 * trees in a temporary folder, change them between calls and expect the next call to see it. Files
 * that could block or never end are read in a child process with a short time limit.
 */
#include "platform/PowerSources_sysfs.h"

#include "InChild.h"
#include "platform/FileContents.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace ampette;
namespace fs = std::filesystem;

namespace {

// Shared by the tests and not to be written to; a test that changes a tree works on a copy.
const fs::path fixtures = fs::path(AMPETTE_TEST_DATA) / "power_supply";

// A capacity that is not given leaves its key out altogether. That is different from 0: the tree
// "max-0" expects both keys with the value 0.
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
        // mkdtemp replaces the X characters in place, so it needs a writable string. If it fails
        // the path stays empty, which the tests assert against before they use it.
        std::string pattern = (fs::temp_directory_path() / "ampette-power-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path = pattern;
    }
    ~TempDir()
    {
        // With an error code, remove_all reports no failure by exception, which must not leave a
        // destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

void write(const fs::path& file, const std::string& text)
{
    // The supply's folder is made on first use. Writing again replaces the old contents, and a
    // newline is added as sysfs does.
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
}

// A writable copy of a fixture tree.
fs::path copyTree(const fs::path& to, const char* tree)
{
    fs::copy(fixtures / tree, to, fs::copy_options::recursive);
    return to;
}

// Gives every supply of the tree a uevent file holding its attribute files, as the kernel
// writes it, and removes those files, so that only the uevent can be read.
void moveIntoUevents(const fs::path& tree)
{
    for (const auto& supply : fs::directory_iterator(tree)) {
        std::string uevent = "DEVTYPE=power_supply\nPOWER_SUPPLY_NAME=" + supply.path().filename().string() + "\n";
        for (const auto& file : fs::directory_iterator(supply.path())) {
            std::string name = file.path().filename().string();
            std::ifstream in(file.path());
            std::string value;
            // Only the first line is carried over, since a uevent has one line for each attribute.
            // An energy_now of 30000000 becomes POWER_SUPPLY_ENERGY_NOW=30000000.
            std::getline(in, value);
            // toupper is undefined for negative values, which a plain char may have, hence the
            // cast to unsigned char.
            for (char& c : name)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            uevent += "POWER_SUPPLY_" + name + "=" + value + "\n";
            fs::remove(file.path());
        }
        // Written after the loop, so the loop doesn't take the new file for one more attribute.
        std::ofstream(supply.path() / "uevent") << uevent;
    }
}

} // namespace

TEST(SysfsPowerSources, FixtureTrees)
{
    struct Case {
        const char* tree;
        PowerSources::List expected;
    };
    // Counts keep the unit of the files, so 30000000 of 60000000 means half full, while a supply
    // that gives only its capacity is measured against 100. The state is that of the whole
    // machine: ac or battery. The tree "mouse-only" expects an empty list, not a peripheral on its
    // own.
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
        // An empty list is still an answer; a missing value would mean that there is nothing to
        // read from.
        ASSERT_TRUE(list.has_value());
        EXPECT_EQ(*list, c.expected);

        // The same values from uevent files alone.
        TempDir dir;
        ASSERT_FALSE(dir.path.empty());
        const fs::path tree = copyTree(dir.path / "tree", c.tree);
        moveIntoUevents(tree);
        EXPECT_EQ(SysfsPowerSources(tree).sources(), c.expected) << "from uevent files";
    }
}

TEST(SysfsPowerSources, AUeventThatCantBeUsedLeavesTheAttributeFilesToRead)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
    };
    // The uevent without a type carries a capacity of 1, so using it anyway would show up as 1 of
    // 100 instead of the energy counts from the attribute files.
    const std::vector<Case> cases = {
        // From a kernel that wrote no type into the uevent.
        {"no type", [](const fs::path& f) { write(f, "POWER_SUPPLY_NAME=BAT0\nPOWER_SUPPLY_CAPACITY=1"); }},
        {"not a file", [](const fs::path& f) { fs::create_directories(f); }},
        {"FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
        {"endless device", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_FALSE(dir.path.empty());
        const fs::path tree = copyTree(dir.path / "tree", "energy");
        c.make(tree / "BAT0" / "uevent");
        // Opening a FIFO that has no writer can wait forever, and the device never ends. The child
        // turns either into a failure after 5 seconds.
        EXPECT_TRUE(ampette::test::inChild(
            [&] { return SysfsPowerSources(tree).sources() == PowerSources::List{internal(battery, 30000000, 60000000)}; },
            std::chrono::seconds(5)));
    }
}

TEST(SysfsPowerSources, AValueThatIsNoSmallFileIsMissingAndNeverBlocks)
{
    struct Kind {
        const char* name;
        // Returns void, as the fatal ASSERT macros used in these functions require.
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Kind> kinds = {
        {"FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
        {"link to an endless device", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }},
        {"sparse file larger than memory",
         [](const fs::path& f) {
             // The file starts with the count the fixture would give, so reading just its
             // beginning would look like a proper value. It is then stretched to 1 TiB.
             write(f, "30000000");
             ASSERT_EQ(::truncate(f.c_str(), off_t{1} << 40), 0);
         }},
        {"over the limit", [](const fs::path& f) { write(f, "30000000" + std::string(ampette::fileLimit::sysfsValue, ' ')); }},
    };
    // Only the current count is spoiled, yet the expected description lacks both capacity keys: a
    // maximum without a current value is not given.
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        TempDir dir;
        ASSERT_FALSE(dir.path.empty());
        const fs::path tree = copyTree(dir.path / "tree", "energy");
        // The name has to be free first, since neither a FIFO nor a link can be created over an
        // existing file.
        fs::remove(tree / "BAT0" / "energy_now");
        kind.make(tree / "BAT0" / "energy_now");
        // As if the file were not there: no charge to give.
        EXPECT_TRUE(ampette::test::inChild(
            [&] { return SysfsPowerSources(tree).sources() == PowerSources::List{internal(battery)}; },
            std::chrono::seconds(5)));
    }
}

TEST(SysfsPowerSources, SuppliesThatComeGoOrChangeBetweenCallsAreSeen)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    // One const object serves all steps, so each change below is seen only if nothing is kept from
    // the call before.
    const SysfsPowerSources sources(dir.path);
    // Rewrites the whole uevent, so no line from an earlier step remains.
    const auto battery0 = [&](const std::string& status, int capacity) {
        write(dir.path / "BAT0" / "uevent", "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=" + status +
                                                "\nPOWER_SUPPLY_CAPACITY=" + std::to_string(capacity));
    };
    const auto charger = [&](int online) {
        write(dir.path / "AC" / "uevent", "POWER_SUPPLY_TYPE=Mains\nPOWER_SUPPLY_ONLINE=" + std::to_string(online));
    };
    EXPECT_EQ(sources.sources(), PowerSources::List{});
    battery0("Discharging", 42);
    EXPECT_EQ(sources.sources(), PowerSources::List{internal(battery, 42, 100)});
    // An online line supply outweighs the battery's own "Discharging", so the state turns to ac
    // while the charge stays 42.
    charger(1);
    EXPECT_EQ(sources.sources(), PowerSources::List{internal(ac, 42, 100)});
    charger(0);
    battery0("Discharging", 41);
    EXPECT_EQ(sources.sources(), PowerSources::List{internal(battery, 41, 100)});
    // The scope "Device" marks the battery as a peripheral's. Its charging shows only in its own
    // source, and the laptop stays on battery at 41. The list gives the internal battery first.
    write(dir.path / "mouse" / "uevent",
          "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_SCOPE=Device\nPOWER_SUPPLY_STATUS=Charging\nPOWER_SUPPLY_CAPACITY=7");
    EXPECT_EQ(sources.sources(), (PowerSources::List{internal(battery, 41, 100),
                                                     source(powersource::peripheralBattery, ac, 7, 100)}));
    fs::remove_all(dir.path / "mouse");
    fs::remove_all(dir.path / "AC");
    // With no line supply left, a full battery means the charger is in.
    battery0("Full", 100);
    EXPECT_EQ(sources.sources(), PowerSources::List{internal(ac, 100, 100)});
    // With the last battery gone the list is empty, but the folder still exists, so there is still
    // an answer.
    fs::remove_all(dir.path / "BAT0");
    EXPECT_EQ(sources.sources(), PowerSources::List{});
}

TEST(SysfsPowerSources, UeventLinesByAttributeName)
{
    // Names lose the POWER_SUPPLY_ prefix and become lower case. A line is split at its first "=",
    // so the model name keeps its second one, and spaces and the carriage return around the value
    // are cut off. Lines without the prefix, without a name or without "=" are dropped, and the
    // last line counts even with no newline.
    EXPECT_EQ(SysfsPowerSources::parseUevent("DEVTYPE=power_supply\nPOWER_SUPPLY_TYPE=Battery\n"
                                             "POWER_SUPPLY_MODEL_NAME= Big = one \r\nPOWER_SUPPLY_=x\n"
                                             "POWER_SUPPLY_ONLINE\nPOWER_SUPPLY_CAPACITY=5"),
              (SysfsPowerSources::Properties{{"type", "Battery"}, {"model_name", "Big = one"}, {"capacity", "5"}}));
}

TEST(SysfsPowerSources, NoFolderMeansNoInformationAndAnEmptyOneNoSources)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    // An existing folder with nothing in it tells that the machine has no such supplies; a folder
    // that doesn't exist tells nothing, so callers can keep the two apart.
    EXPECT_EQ(SysfsPowerSources(dir.path).sources(), PowerSources::List{});
    EXPECT_EQ(SysfsPowerSources(dir.path / "missing").sources(), std::nullopt);
}

TEST(SysfsPowerSources, ReadsAfreshAtEveryCall)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    // Uses attribute files and no uevent, so this covers the other way of reading than the test
    // with changing supplies.
    write(dir.path / "BAT0" / "type", "Battery");
    write(dir.path / "BAT0" / "status", "Discharging");
    write(dir.path / "BAT0" / "capacity", "42");
    const SysfsPowerSources sources(dir.path);
    EXPECT_EQ(sources.sources(), PowerSources::List{internal(battery, 42, 100)});

    // With no line supply present, the battery's status alone decides, and "Charging" turns the
    // state to ac.
    write(dir.path / "BAT0" / "status", "Charging");
    write(dir.path / "BAT0" / "capacity", "43");
    EXPECT_EQ(sources.sources(), PowerSources::List{internal(ac, 43, 100)});

    // A value too long for an attribute is not cut down to the part that reads as a count.
    write(dir.path / "BAT0" / "capacity", "4" + std::string(300, ' ') + "2");
    // Only the capacity is lost. The status still reads "Charging", so the source remains and
    // stays on ac.
    EXPECT_EQ(sources.sources(), PowerSources::List{internal(ac)});
}
