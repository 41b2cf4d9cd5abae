#pragma once

#include "platform/PowerSources.h"

#include <string>
#include <utility>

namespace ampette::test {

// Hands out whatever list a test sets, and counts how often it is asked.
class FakePowerSources final : public PowerSources {
public:
    std::optional<List> list = List{};
    mutable int calls = 0;

    std::optional<List> sources() const override
    {
        ++calls;
        return list;
    }

    // The machine's own battery as the only source, at `current` of `max`.
    void setBattery(bool onAC, double current, double max = 100.0)
    {
        list = List{battery(onAC, current, max)};
    }

    // No power-source information at all.
    void setUnavailable() { list.reset(); }

    static PowerSourceDescription battery(bool onAC, double current, double max = 100.0,
                                          std::string type = powersource::internalBattery)
    {
        return {
            {powersource::typeKey, std::move(type)},
            {powersource::stateKey, std::string(onAC ? powersource::acPower : powersource::batteryPower)},
            {powersource::currentCapacityKey, current},
            {powersource::maxCapacityKey, max},
        };
    }
};

} // namespace ampette::test
