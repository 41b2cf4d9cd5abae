#pragma once

#include "platform/Observation.h"

#include <functional>
#include <memory>

namespace ampette {

enum class ThermalState { nominal, fair, serious, critical };

// The machine's thermal state, with a notice each time it changes.
class ThermalStateSource {
public:
    virtual ~ThermalStateSource() = default;
    virtual ThermalState thermalState() = 0;
    // `handler` runs once each time the state changes, on any thread.
    virtual std::unique_ptr<Observation> observeThermalState(std::function<void()> handler) = 0;
};

} // namespace ampette
