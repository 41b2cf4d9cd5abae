#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ampette {

// One value of a power-source description. Which alternative a key holds is part of what a
// reader checks: a capacity given as text is as unusable as a missing one.
using PowerSourceValue = std::variant<double, std::string>;

// A power source's description: values under text keys.
using PowerSourceDescription = std::map<std::string, PowerSourceValue, std::less<>>;

// The description keys and the values the program looks for.
namespace powersource {
inline constexpr const char* currentCapacityKey = "Current Capacity"; // number
inline constexpr const char* maxCapacityKey = "Max Capacity";         // number
inline constexpr const char* stateKey = "Power Source State";         // text
inline constexpr const char* typeKey = "Type";                        // text

inline constexpr const char* acPower = "AC Power";
inline constexpr const char* batteryPower = "Battery Power";
inline constexpr const char* internalBattery = "InternalBattery";
// A battery of some device plugged into or paired with the machine (mouse, keyboard, pen...).
inline constexpr const char* peripheralBattery = "PeripheralBattery";
} // namespace powersource

// The machine's power sources as the platform lists them.
class PowerSources {
public:
    // One entry a source, in the platform's order; an entry is empty when the platform gives no
    // description for that source.
    using List = std::vector<std::optional<PowerSourceDescription>>;

    virtual ~PowerSources() = default;

    // The sources as they are now, or nothing when the platform has no power-source information.
    virtual std::optional<List> sources() const = 0;
};

// The value under `key` when it is a number / text; nothing when it is missing or of the other kind.
inline std::optional<double> numberValue(const PowerSourceDescription& description, const char* key)
{
    const auto it = description.find(key);
    if (it == description.end())
        return std::nullopt;
    if (const auto* number = std::get_if<double>(&it->second))
        return *number;
    return std::nullopt;
}

inline std::optional<std::string> textValue(const PowerSourceDescription& description, const char* key)
{
    const auto it = description.find(key);
    if (it == description.end())
        return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&it->second))
        return *text;
    return std::nullopt;
}

} // namespace ampette
