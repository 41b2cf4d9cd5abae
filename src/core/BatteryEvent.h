#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace ampette {

// Everything the program can speak about, in a fixed order; each case carries its text key.
enum class BatteryEvent : std::uint8_t {
    pluggedIn,
    unplugged,
    unpluggedAtFull,
    charge50,
    charge69,
    charge80,
    charge90,
    chargeFull,
    fullIdle,
    drain69,
    drain50,
    drain30,
    low20,
    low15,
    critical10,
    veryCritical5,
    aboutToDie1,
    drainingFast,
    sleep,
    wake,
    runningHot,
    powerSaverOn,
    powerSaverOff,
    idleFlirt,
    lateNight,
    slap,
};

inline constexpr std::size_t batteryEventCount = 26;

// The event's key, e.g. "low_20".
std::string_view rawValue(BatteryEvent event);

// The event whose key is exactly `key`, or none.
std::optional<BatteryEvent> batteryEventFromRawValue(std::string_view key);

// All 26 events in order, pluggedIn first and slap last.
const std::array<BatteryEvent, batteryEventCount>& allBatteryEvents();

// Event callback of the event sources.
using EventCallback = std::function<void(BatteryEvent)>;

} // namespace ampette

// Events hash as their key text.
template <>
struct std::hash<ampette::BatteryEvent> {
    std::size_t operator()(ampette::BatteryEvent event) const noexcept
    {
        return std::hash<std::string_view>{}(ampette::rawValue(event));
    }
};
