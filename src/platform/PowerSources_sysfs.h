#pragma once

#include "platform/PowerSources.h"

#include <filesystem>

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
class SysfsPowerSources final : public PowerSources {
public:
    explicit SysfsPowerSources(std::filesystem::path root = "/sys/class/power_supply");

    std::optional<List> sources() const override;

private:
    std::filesystem::path root;
};

} // namespace ampette
