#pragma once

#include "platform/MainLoop.h"
#include "platform/ThermalState.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>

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

private:
    ThermalState readZones();

    std::filesystem::path root;
    std::map<std::string, ThermalState> zoneStates;
    ThermalState state;
    ObserverList observers;
    std::unique_ptr<Timer> timer;
};

} // namespace ampette
