/*
 * Turns the kernel's per-zone temperature and trip files into one overall thermal state. Each poll
 * walks the zone directories, parses their texts and rates every usable zone against its own
 * trips. The hottest level becomes the stored state, which thermalState() returns without touching
 * the files. The level each zone got in one pass is kept for the next, where it decides how far
 * the zone must cool to drop. Observers are notified only when the overall state differs from the
 * stored one.
 */
#include "platform/ThermalState_sysfs.h"

#include "platform/FileContents.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

namespace ampette {

namespace {

// Temperatures in millidegrees Celsius, as sysfs gives them.
constexpr long hysteresis = 3'000;
constexpr long criticalMargin = 5'000;
constexpr long seriousMargin = 15'000;
// Bounds the loop in readTrips, which otherwise ends only at a missing type file.
constexpr int maxTrips = 64;

// Gives nothing for a file that can't be read or is empty, but an empty string when its first line
// is blank.
std::optional<std::string> readLine(const std::filesystem::path& file)
{
    const auto contents = readRegularFile(file, fileLimit::sysfsValue);
    const auto* text = std::get_if<std::string>(&contents);
    if (!text)
        return std::nullopt;
    return SysfsThermalState::firstLine(*text);
}

bool plausibleTemperature(long t) { return t > -40'000 && t <= 150'000; }
bool plausibleTrip(long t) { return t > 1'000 && t < 200'000; }

// The temperatures at which a zone reaches each level, indexed by ThermalState.
using Thresholds = std::array<std::vector<long>, 4>;

// A level may collect several thresholds, in no particular order, since zoneState tests each one.
// Unknown trip types add nothing, and the nominal slot stays empty.
Thresholds thresholdsOf(const std::vector<SysfsThermalState::TripText>& trips)
{
    Thresholds thresholds;
    auto& fair = thresholds[static_cast<int>(ThermalState::fair)];
    auto& serious = thresholds[static_cast<int>(ThermalState::serious)];
    auto& critical = thresholds[static_cast<int>(ThermalState::critical)];
    for (const auto& trip : trips) {
        const auto temp = trip.temp ? SysfsThermalState::parseMillidegrees(*trip.temp) : std::nullopt;
        if (!temp || !plausibleTrip(*temp))
            continue;
        const std::string_view type = trip.type;
        if (type == "active") {
            fair.push_back(*temp);
        } else if (type == "passive") {
            serious.push_back(*temp);
        } else if (type == "hot") {
            critical.push_back(*temp);
        } else if (type == "critical") {
            // One critical trip feeds two levels: at 100'000 it makes the zone critical from
            // 95'000 and serious from 85'000.
            critical.push_back(*temp - criticalMargin);
            serious.push_back(*temp - seriousMargin);
        }
    }
    return thresholds;
}

// A zone's trip points as its files give them, up to the first without a type.
std::vector<SysfsThermalState::TripText> readTrips(const std::filesystem::path& zone)
{
    std::vector<SysfsThermalState::TripText> trips;
    for (int i = 0; i < maxTrips; ++i) {
        const std::string prefix = "trip_point_" + std::to_string(i) + "_";
        auto type = readLine(zone / (prefix + "type"));
        if (!type)
            break;
        // A trip with an unreadable temperature is still added, so the trips numbered after it are
        // read too; thresholdsOf skips it.
        trips.push_back({std::move(*type), readLine(zone / (prefix + "temp"))});
    }
    return trips;
}

// Tests the highest level first, so the first threshold reached decides. With a passive trip at
// 80'000, a zone at 78'000 that was serious stays so, because its limit is now 77'000; one that
// was nominal does not become serious. The loop relies on ThermalState running from nominal at 0
// up to critical.
ThermalState zoneState(long temp, const Thresholds& thresholds, ThermalState previous)
{
    for (int level = static_cast<int>(ThermalState::critical); level > 0; --level) {
        // Levels at or below the one held are left only a few degrees under their trip.
        const long margin = level <= static_cast<int>(previous) ? hysteresis : 0;
        for (long threshold : thresholds[level])
            if (temp >= threshold - margin)
                return static_cast<ThermalState>(level);
    }
    return ThermalState::nominal;
}

} // namespace

std::optional<std::string> SysfsThermalState::firstLine(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    text = text.substr(0, text.find('\n'));
    const auto first = text.find_first_not_of(" \t\r");
    // A blank line is a value, unlike no text at all, so a blank trip type does not end readTrips.
    if (first == std::string_view::npos)
        return std::string();
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

std::optional<long> SysfsThermalState::parseMillidegrees(std::string_view text)
{
    const auto line = firstLine(text);
    if (!line || line->empty())
        return std::nullopt;
    long value = 0;
    const char* end = line->data() + line->size();
    const auto [ptr, ec] = std::from_chars(line->data(), end, value);
    // The number must fill the whole trimmed line: "45000\n" gives 45'000, while "45000 mC" or a
    // value too large for long gives nothing.
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

std::optional<ThermalState> SysfsThermalState::zoneLevel(std::string_view tempText, const std::vector<TripText>& trips,
                                                         ThermalState previous)
{
    const auto temp = parseMillidegrees(tempText);
    if (!temp || !plausibleTemperature(*temp))
        return std::nullopt;
    return zoneState(*temp, thresholdsOf(trips), previous);
}

// The first reading happens in the initializer list. It uses root and zoneStates, so both must
// stay declared before state.
SysfsThermalState::SysfsThermalState(MainLoop& mainLoop, std::filesystem::path root)
    : root(std::move(root)), state(readZones())
{
    // The timer is the last member, so it stops before anything it reads goes away.
    timer = mainLoop.scheduleRepeating(pollInterval, [this] { poll(); });
}

ThermalState SysfsThermalState::thermalState()
{
    return state;
}

std::unique_ptr<Observation> SysfsThermalState::observeThermalState(std::function<void()> handler)
{
    return observers.add(std::move(handler));
}

void SysfsThermalState::poll()
{
    const ThermalState now = readZones();
    if (now == state)
        return;
    // Stored before the notice, so that a handler asking for thermalState() gets the new value.
    state = now;
    observers.notify();
}

ThermalState SysfsThermalState::readZones()
{
    // Built afresh in each pass: a zone that is gone or unreadable this time loses its held level
    // and later starts again from nominal.
    std::map<std::string, ThermalState> next;
    ThermalState hottest = ThermalState::nominal;
    std::error_code ec;
    // With the error code nothing is thrown for a missing root; the loop does not run and the
    // result is nominal.
    for (auto it = std::filesystem::directory_iterator(root, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with("thermal_zone"))
            continue;
        const auto tempText = readLine(it->path() / "temp");
        const auto temp = tempText ? parseMillidegrees(*tempText) : std::nullopt;
        // The trips are read only for a zone whose temperature counts.
        if (!temp || !plausibleTemperature(*temp))
            continue;
        const auto held = zoneStates.find(name);
        const ThermalState previous = held == zoneStates.end() ? ThermalState::nominal : held->second;
        const auto level = zoneLevel(*tempText, readTrips(it->path()), previous);
        if (!level)
            continue;
        next[name] = *level;
        hottest = std::max(hottest, *level);
    }
    // Replaced only after the walk, which looks up the previous levels in the old map.
    zoneStates = std::move(next);
    return hottest;
}

} // namespace ampette
