#pragma once

#include "core/BatteryEvent.h"
#include "platform/Clock.h"
#include "platform/MainLoop.h"

#include <array>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ampette {

class PowerSources;

// Watches the first power source and turns what it sees into events: the charger plugged in or
// pulled, charge levels passed on the way up and down, a long stretch full on the charger and a
// fast drain. Polls every few seconds on the main loop; main thread only.
//
// Create it with std::make_shared: the poll timer holds the monitor weakly.
class BatteryMonitor final : public std::enable_shared_from_this<BatteryMonitor> {
public:
    // One look at the power source. `percent` is neither rounded nor clamped.
    struct Reading {
        bool onAC = false;
        double percent = 0.0;
        bool operator==(const Reading&) const = default;
    };

    struct Threshold {
        double threshold;
        BatteryEvent event;
    };

    static constexpr double pollInterval = 3.0;
    static constexpr double cooldown = 30.0;
    static constexpr double fullThreshold = 99.5;
    static constexpr double fullIdleAfter = 1200.0;
    static constexpr double fastDrainPerMin = 1.5;
    static constexpr std::array<Threshold, 4> chargeUp{{
        {50.0, BatteryEvent::charge50},
        {69.0, BatteryEvent::charge69},
        {80.0, BatteryEvent::charge80},
        {90.0, BatteryEvent::charge90},
    }};
    static constexpr std::array<Threshold, 8> drainDown{{
        {69.0, BatteryEvent::drain69},
        {50.0, BatteryEvent::drain50},
        {30.0, BatteryEvent::drain30},
        {20.0, BatteryEvent::low20},
        {15.0, BatteryEvent::low15},
        {10.0, BatteryEvent::critical10},
        {5.0, BatteryEvent::veryCritical5},
        {1.0, BatteryEvent::aboutToDie1},
    }};
    // A fast drain is told again only after this long.
    static constexpr double drainingFastCooldown = 600.0;
    // The drain rate is measured over at least this many minutes.
    static constexpr double minimumDrainSpan = 1.0;

    // Reads nothing yet; `onEvent` receives every event, synchronously, on the main thread.
    BatteryMonitor(PowerSources& powerSources, Clock& clock, MainLoop& mainLoop, EventCallback onEvent);
    BatteryMonitor(const BatteryMonitor&) = delete;
    BatteryMonitor& operator=(const BatteryMonitor&) = delete;

    // Starts the repeating poll timer and polls once at once. Call once.
    void start();

    // One step: read, run the full-idle and drain trackers, send at most one transition event.
    void poll();

    // The first power source's charge and charger state, or nothing when it cannot be read.
    std::optional<Reading> readBattery() const;

    // Every event between two readings: plug or unplug first, then the levels passed, in order.
    static std::vector<BatteryEvent> transitions(const Reading& from, const Reading& to);

    // Whether `event` may go out now (not let through within `limit` seconds, default
    // `cooldown`); a yes marks it as let through now.
    bool shouldFire(BatteryEvent event, std::optional<double> limit = std::nullopt);

    void trackFullIdle(const Reading& reading);
    void trackDrainRate(const Reading& reading);

    // Whether any of the sources is the machine's own battery.
    static bool hasBattery(const PowerSources& powerSources);

private:
    void send(BatteryEvent event) const;

    PowerSources& powerSources;
    Clock& clock;
    MainLoop& mainLoop;

    std::unique_ptr<Timer> timer;
    std::optional<Reading> last;
    std::unordered_map<BatteryEvent, Date> cooldowns;
    std::optional<Date> fullSince;
    bool fullIdleFired = false;
    std::optional<std::pair<Date, double>> rateAnchor;
    const EventCallback onEvent;
};

} // namespace ampette
