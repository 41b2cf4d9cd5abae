/*
 * Rates the machine's heat by polling the kernel's thermal zone files and comparing each zone's
 * temperature with that zone's own trip points. The highest zone rating becomes the overall state,
 * and observers are told only when that overall state changes. zoneStates carries the zones'
 * levels from one reading to the next, which is what lets a zone hold its level until it has
 * cooled a little. thermalState() returns the result of the last poll and reads no files itself.
 */
#include "platform/ThermalState_sysfs.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

namespace ampette {

namespace {

// Temperatures in millidegrees Celsius, as sysfs gives them.
constexpr long hysteresis = 3'000;
constexpr long criticalMargin = 5'000;
constexpr long seriousMargin = 15'000;
constexpr int maxTrips = 64;

// A file that can't be read gives nullopt, a blank line gives an empty string. readThresholds()
// relies on the difference: the first ends its search, the second does not.
std::optional<std::string> readLine(const std::filesystem::path& file)
{
    std::ifstream in(file);
    if (!in)
        return std::nullopt;
    std::string text;
    if (!std::getline(in, text))
        return std::nullopt;
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The whole trimmed line must be one integer: "45000" gives 45000, while "45000 C" or "45.0" gives
// nothing.
std::optional<long> readMillidegrees(const std::filesystem::path& file)
{
    const auto text = readLine(file);
    if (!text || text->empty())
        return std::nullopt;
    long value = 0;
    const char* end = text->data() + text->size();
    const auto [ptr, ec] = std::from_chars(text->data(), end, value);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

bool plausibleTemperature(long t) { return t > -40'000 && t <= 150'000; }
bool plausibleTrip(long t) { return t > 1'000 && t < 200'000; }

// The temperatures at which a zone reaches each level, indexed by ThermalState.
using Thresholds = std::array<std::vector<long>, 4>;

Thresholds readThresholds(const std::filesystem::path& zone)
{
    Thresholds thresholds;
    auto& fair = thresholds[static_cast<int>(ThermalState::fair)];
    auto& serious = thresholds[static_cast<int>(ThermalState::serious)];
    auto& critical = thresholds[static_cast<int>(ThermalState::critical)];
    // Trips are numbered from 0, so the first missing type file marks the end. A trip with a bad
    // temperature is only skipped, as later ones may still be good.
    for (int i = 0; i < maxTrips; ++i) {
        const std::string prefix = "trip_point_" + std::to_string(i) + "_";
        const auto type = readLine(zone / (prefix + "type"));
        if (!type)
            break;
        const auto temp = readMillidegrees(zone / (prefix + "temp"));
        if (!temp || !plausibleTrip(*temp))
            continue;
        if (*type == "active") {
            fair.push_back(*temp);
        } else if (*type == "passive") {
            serious.push_back(*temp);
        } else if (*type == "hot") {
            critical.push_back(*temp);
        } else if (*type == "critical") {
            // One critical trip feeds two levels: at 105000 it makes the zone critical from 100000
            // and serious from 90000.
            critical.push_back(*temp - criticalMargin);
            serious.push_back(*temp - seriousMargin);
        }
    }
    return thresholds;
}

ThermalState zoneState(long temp, const Thresholds& thresholds, ThermalState previous)
{
    // Goes from the highest level down, so the first match is the answer. With a passive trip at
    // 80000, a nominal zone turns serious at 80000, and a serious one stays so down to 77000.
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

// readZones() runs in the initializer list and uses root and zoneStates, so both must stay
// declared before state.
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
    // Stored before the notice, so a handler that asks for thermalState() gets the new value.
    state = now;
    observers.notify();
}

ThermalState SysfsThermalState::readZones()
{
    std::map<std::string, ThermalState> next;
    ThermalState hottest = ThermalState::nominal;
    std::error_code ec;
    // The error_code forms keep a missing or unreadable root from throwing: the loop ends and the
    // state is what was found so far, nominal if nothing was.
    for (auto it = std::filesystem::directory_iterator(root, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with("thermal_zone"))
            continue;
        const auto temp = readMillidegrees(it->path() / "temp");
        if (!temp || !plausibleTemperature(*temp))
            continue;
        const auto held = zoneStates.find(name);
        const ThermalState previous = held == zoneStates.end() ? ThermalState::nominal : held->second;
        const ThermalState level = zoneState(*temp, readThresholds(it->path()), previous);
        next[name] = level;
        hottest = std::max(hottest, level);
    }
    // Replaces the whole map, so a zone that was skipped or has gone is forgotten and later starts
    // again from nominal, without the margin.
    zoneStates = std::move(next);
    return hottest;
}

} // namespace ampette
