/*
 * Maps events to text keys and back through one table indexed by the enum value, and builds the
 * list of all events at compile time.
 */
#include "core/BatteryEvent.h"

namespace ampette {

namespace {

// The order must match the enum: low20 has value 12 and reads entry 12, "low_20". A list shorter
// than the count still compiles and leaves empty keys at the end.
constexpr std::array<std::string_view, batteryEventCount> keys = {
    "plugged_in",     "unplugged",       "unplugged_at_full", "charge_50",   "charge_69",
    "charge_80",      "charge_90",       "charge_full",       "full_idle",   "drain_69",
    "drain_50",       "drain_30",        "low_20",            "low_15",      "critical_10",
    "very_critical_5", "about_to_die_1", "draining_fast",     "sleep",       "wake",
    "running_hot",    "power_saver_on",  "power_saver_off",   "idle_flirt",  "late_night",
    "slap",
};

constexpr std::array<BatteryEvent, batteryEventCount> makeAll()
{
    std::array<BatteryEvent, batteryEventCount> all{};
    // Relies on the enum values running from 0 to 25 without gaps.
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<BatteryEvent>(i);
    return all;
}

constexpr auto all = makeAll();

} // namespace

std::string_view rawValue(BatteryEvent event)
{
    return keys.at(static_cast<std::size_t>(event));
}

std::optional<BatteryEvent> batteryEventFromRawValue(std::string_view key)
{
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key)
            return static_cast<BatteryEvent>(i);
    return std::nullopt;
}

const std::array<BatteryEvent, batteryEventCount>& allBatteryEvents()
{
    return all;
}

} // namespace ampette
