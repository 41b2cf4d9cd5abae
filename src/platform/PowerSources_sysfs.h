#pragma once

#include "platform/PowerSources.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ampette {

// Power sources from the kernel's power-supply class, read afresh at every call.
//
// The first source is the machine's own battery: every supply of type Battery that is not a
// device's (scope Device) and not marked absent (present 0), combined into one. It is on
// "AC Power" while any line supply (Mains, USB, Wireless) is online or a battery charges; with
// no line supply at all, a battery that is full or not charging also means the charger is in.
// Device batteries follow it, one source each. Without a battery of its own the machine lists no
// sources, so that nobody mistakes a mouse for the laptop.
//
// A file that cannot be read or holds no plain count leaves its value out; nothing is guessed.
// A supply's values come from its uevent file in one read where it can, else from its
// attribute files one by one.
class SysfsPowerSources final : public PowerSources {
public:
    explicit SysfsPowerSources(std::filesystem::path root = "/sys/class/power_supply");

    std::optional<List> sources() const override;

    // One supply: the value of an attribute by its file name ("type", "scope", "energy_now"...),
    // without surrounding blanks; nothing when it can't be read.
    using Supply = std::function<std::optional<std::string>(std::string_view attribute)>;
    // The sources that the supplies, in name order, make.
    static List describe(const std::vector<Supply>& supplies);

    // A uevent file's POWER_SUPPLY_<NAME>=<value> lines by attribute name ("<name>" in lower case).
    using Properties = std::map<std::string, std::string, std::less<>>;
    static Properties parseUevent(std::string_view text);

private:
    std::filesystem::path root;
};

} // namespace ampette
