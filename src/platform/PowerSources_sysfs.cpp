#include "platform/PowerSources_sysfs.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace ampette {

namespace {

namespace fs = std::filesystem;

// Attribute files hold a word or a number; anything longer is not one we know.
constexpr std::size_t maxAttributeSize = 256;

// The file's text without surrounding white space; nothing when it cannot be read whole.
std::optional<std::string> readAttribute(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::array<char, maxAttributeSize + 1> buffer;
    std::size_t size = 0;
    bool ok = true;
    while (size < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + size, buffer.size() - size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false; // sysfs reports a failed hardware query this way (EIO, ENODEV, ENODATA)
            break;
        }
        if (n == 0)
            break;
        size += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (!ok || size > maxAttributeSize)
        return std::nullopt;
    std::string_view text(buffer.data(), size);
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return std::string();
    text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    return std::string(text);
}

// A whole, non-negative decimal count, as the kernel writes capacities and flags.
std::optional<std::int64_t> readCount(const fs::path& file)
{
    const auto text = readAttribute(file);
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

std::optional<Measure> readMeasure(const fs::path& dir)
{
    const auto pair = [&](const char* nowName, const char* fullName, Unit unit) -> std::optional<Measure> {
        const auto now = readCount(dir / nowName);
        const auto full = readCount(dir / fullName);
        if (!now || !full)
            return std::nullopt;
        return Measure{unit, static_cast<double>(*now), static_cast<double>(*full)};
    };
    if (auto m = pair("energy_now", "energy_full", Unit::energy))
        return m;
    if (auto m = pair("charge_now", "charge_full", Unit::charge))
        return m;
    if (const auto capacity = readCount(dir / "capacity"))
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

PowerSourceDescription describe(const char* type, bool onAC, const std::optional<Measure>& measure)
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

std::optional<PowerSources::List> SysfsPowerSources::sources() const
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec)
        return std::nullopt;
    std::sort(names.begin(), names.end()); // the kernel's listing order is not stable

    std::vector<std::optional<Measure>> batteries;
    std::vector<std::string> batteryStatuses;
    List peripherals;
    int lineSupplies = 0;
    bool lineOnline = false;

    for (const auto& name : names) {
        const fs::path dir = root / name;
        const auto type = readAttribute(dir / "type");
        if (!type)
            continue;
        const bool deviceScope = readAttribute(dir / "scope") == "Device";
        if (*type == "Battery") {
            // A missing or unreadable flag means present.
            if (readCount(dir / "present") == 0)
                continue;
            const auto status = readAttribute(dir / "status").value_or("");
            if (deviceScope) {
                peripherals.emplace_back(describe(powersource::peripheralBattery, status == "Charging", readMeasure(dir)));
                continue;
            }
            batteries.push_back(readMeasure(dir));
            batteryStatuses.push_back(status);
        } else if (!deviceScope && (*type == "Mains" || *type == "USB" || *type == "Wireless")) {
            ++lineSupplies;
            const auto online = readCount(dir / "online");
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

    list.emplace_back(describe(powersource::internalBattery, onAC, combine(batteries)));
    list.insert(list.end(), peripherals.begin(), peripherals.end());
    return list;
}

} // namespace ampette
