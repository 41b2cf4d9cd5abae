#include "platform/PowerSources_sysfs.h"

#include "platform/FileContents.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <utility>

namespace ampette {

namespace {

namespace fs = std::filesystem;

// A sysfs value file's text; nothing when it is no small regular file or can't be read whole
// (sysfs reports a failed hardware query as a read error: EIO, ENODEV, ENODATA).
std::optional<std::string> readValueFile(const fs::path& file)
{
    auto contents = readRegularFile(file, fileLimit::sysfsValue);
    if (auto* text = std::get_if<std::string>(&contents))
        return std::move(*text);
    return std::nullopt;
}

std::string_view withoutBlanks(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// One supply folder's values. Its uevent file gives them all in one read; only where that
// can't be read, or is from a kernel that leaves the type out of it, is each attribute file
// read on its own. Either way everything is read afresh for every listing.
class SupplyFolder {
public:
    explicit SupplyFolder(fs::path dir_) : dir(std::move(dir_))
    {
        if (const auto text = readValueFile(dir / "uevent")) {
            properties = SysfsPowerSources::parseUevent(*text);
            if (!properties->contains("type"))
                properties.reset();
        }
    }

    std::optional<std::string> value(std::string_view attribute) const
    {
        if (properties) {
            const auto it = properties->find(attribute);
            if (it == properties->end())
                return std::nullopt;
            return it->second;
        }
        const auto text = readValueFile(dir / attribute);
        if (!text)
            return std::nullopt;
        return std::string(withoutBlanks(*text));
    }

private:
    fs::path dir;
    std::optional<SysfsPowerSources::Properties> properties;
};

// A whole, non-negative decimal count, as the kernel writes capacities and flags.
std::optional<std::int64_t> countOf(const std::optional<std::string>& text)
{
    if (!text || text->empty())
        return std::nullopt;
    std::int64_t value = 0;
    const char* end = text->data() + text->size();
    const auto [ptr, ec] = std::from_chars(text->data(), end, value);
    if (ec != std::errc() || ptr != end || value < 0)
        return std::nullopt;
    return value;
}

enum class Unit { energy, charge, percent };

// How full one battery is, in the unit its driver reports.
struct Measure {
    Unit unit;
    double now;
    double full;
};

std::optional<Measure> readMeasure(const SysfsPowerSources::Supply& supply)
{
    const auto pair = [&](const char* nowName, const char* fullName, Unit unit) -> std::optional<Measure> {
        const auto now = countOf(supply(nowName));
        const auto full = countOf(supply(fullName));
        if (!now || !full)
            return std::nullopt;
        return Measure{unit, static_cast<double>(*now), static_cast<double>(*full)};
    };
    if (auto m = pair("energy_now", "energy_full", Unit::energy))
        return m;
    if (auto m = pair("charge_now", "charge_full", Unit::charge))
        return m;
    if (const auto capacity = countOf(supply("capacity")))
        return Measure{Unit::percent, static_cast<double>(*capacity), 100.0};
    return std::nullopt;
}

// Several batteries as one: summed when all report in one unit (so each weighs by its size),
// else the mean of their percentages. Nothing when any of them cannot be measured, since
// leaving one out would make the charge jump.
std::optional<Measure> combine(const std::vector<std::optional<Measure>>& measures)
{
    if (measures.empty() || std::any_of(measures.begin(), measures.end(), [](const auto& m) { return !m; }))
        return std::nullopt;
    const Unit unit = measures.front()->unit;
    if (std::all_of(measures.begin(), measures.end(), [unit](const auto& m) { return m->unit == unit; })) {
        Measure sum{unit, 0.0, 0.0};
        for (const auto& m : measures) {
            sum.now += m->now;
            sum.full += m->full;
        }
        return sum;
    }
    double percents = 0.0;
    for (const auto& m : measures) {
        if (!(m->full > 0))
            return std::nullopt;
        percents += m->now / m->full * 100.0;
    }
    return Measure{Unit::percent, percents / static_cast<double>(measures.size()), 100.0};
}

PowerSourceDescription sourceOf(const char* type, bool onAC, const std::optional<Measure>& measure)
{
    PowerSourceDescription description;
    description[powersource::typeKey] = std::string(type);
    description[powersource::stateKey] = std::string(onAC ? powersource::acPower : powersource::batteryPower);
    if (measure) {
        description[powersource::currentCapacityKey] = measure->now;
        description[powersource::maxCapacityKey] = measure->full;
    }
    return description;
}

} // namespace

SysfsPowerSources::SysfsPowerSources(std::filesystem::path root) : root(std::move(root)) {}

SysfsPowerSources::Properties SysfsPowerSources::parseUevent(std::string_view text)
{
    constexpr std::string_view prefix = "POWER_SUPPLY_";
    Properties properties;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const auto equals = line.find('=');
        if (!line.starts_with(prefix) || equals == std::string_view::npos || equals == prefix.size())
            continue;
        std::string name(line.substr(prefix.size(), equals - prefix.size()));
        for (char& c : name)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        properties.insert_or_assign(std::move(name), std::string(withoutBlanks(line.substr(equals + 1))));
    }
    return properties;
}

std::optional<PowerSources::List> SysfsPowerSources::sources() const
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec)
        return std::nullopt;
    std::sort(names.begin(), names.end()); // the kernel's listing order is not stable

    std::vector<SupplyFolder> folders;
    folders.reserve(names.size());
    for (const auto& name : names)
        folders.emplace_back(root / name);
    std::vector<Supply> supplies;
    for (const auto& folder : folders)
        supplies.emplace_back([&folder](std::string_view attribute) { return folder.value(attribute); });
    return describe(supplies);
}

PowerSources::List SysfsPowerSources::describe(const std::vector<Supply>& supplies)
{
    std::vector<std::optional<Measure>> batteries;
    std::vector<std::string> batteryStatuses;
    List peripherals;
    int lineSupplies = 0;
    bool lineOnline = false;

    for (const auto& supply : supplies) {
        const auto type = supply("type");
        if (!type)
            continue;
        const bool deviceScope = supply("scope") == "Device";
        if (*type == "Battery") {
            // A missing or unreadable flag means present.
            if (countOf(supply("present")) == 0)
                continue;
            const auto status = supply("status").value_or("");
            if (deviceScope) {
                peripherals.emplace_back(sourceOf(powersource::peripheralBattery, status == "Charging", readMeasure(supply)));
                continue;
            }
            batteries.push_back(readMeasure(supply));
            batteryStatuses.push_back(status);
        } else if (!deviceScope && (*type == "Mains" || *type == "USB" || *type == "Wireless")) {
            ++lineSupplies;
            const auto online = countOf(supply("online"));
            lineOnline = lineOnline || (online && *online > 0);
        }
    }

    List list;
    if (batteries.empty())
        return list;

    const auto anyStatus = [&](std::string_view wanted) {
        return std::find(batteryStatuses.begin(), batteryStatuses.end(), wanted) != batteryStatuses.end();
    };
    bool onAC = lineOnline || anyStatus("Charging");
    // Some machines expose no line supply at all; then only the batteries can tell.
    if (lineSupplies == 0)
        onAC = onAC || anyStatus("Full") || anyStatus("Not charging");

    list.emplace_back(sourceOf(powersource::internalBattery, onAC, combine(batteries)));
    list.insert(list.end(), peripherals.begin(), peripherals.end());
    return list;
}

} // namespace ampette
