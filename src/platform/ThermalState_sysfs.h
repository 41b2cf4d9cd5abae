#pragma once

#include "platform/MainLoop.h"
#include "platform/ThermalState.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ampette {

// The thermal state from the kernel's thermal zones (<root>/thermal_zone*), each zone's
// temperature against its trip points, the hottest zone deciding:
//   critical  at a "hot" trip, or within 5 °C of a "critical" one (at the critical trip itself
//             the kernel already powers off, so that state would never be seen);
//   serious   at a "passive" trip (the kernel starts throttling), or within 15 °C of "critical";
//   fair      at an "active" trip (a fan runs).
// Trips outside 1 °C to 200 °C are firmware placeholders and ignored, as are zones whose
// temperature can't be read or is out of range. A zone leaves a level only once it is 3 °C
// below the trip that put it there. Polled on the main loop; the notice is posted there.
class SysfsThermalState final : public ThermalStateSource {
public:
    // A multiple of the battery poll's 3 s, so the two share their wake-ups.
    static constexpr double pollInterval = 6.0;

    explicit SysfsThermalState(MainLoop& mainLoop, std::filesystem::path root = "/sys/class/thermal");

    ThermalState thermalState() override;
    std::unique_ptr<Observation> observeThermalState(std::function<void()> handler) override;

    // Reads the zones now; posts the notice when the state changed. The poll timer calls it.
    void poll();

    // One trip point's files: "trip_point_<n>_type" (its first line) and "..._temp" (the whole
    // text, or nothing when unreadable).
    struct TripText {
        std::string type;
        std::optional<std::string> temp;
    };
    // A zone's level from the text of its "temp" file and its trip points, held at `previous`
    // until it cools; nothing when its temperature is unreadable or out of range.
    static std::optional<ThermalState> zoneLevel(std::string_view tempText, const std::vector<TripText>& trips,
                                                 ThermalState previous);
    // The first line of a sysfs value's text without surrounding blanks; nothing for no text.
    static std::optional<std::string> firstLine(std::string_view text);
    // The whole number on the first line, as sysfs writes temperatures (millidegrees Celsius).
    static std::optional<long> parseMillidegrees(std::string_view text);

private:
    ThermalState readZones();

    std::filesystem::path root;
    std::map<std::string, ThermalState> zoneStates;
    ThermalState state;
    ObserverList observers;
    std::unique_ptr<Timer> timer;
};

} // namespace ampette
