#pragma once

#include "platform/Observation.h"

#include <functional>
#include <memory>

namespace ampette {

// Whether the machine runs in its low-power (power-saver) mode, with a notice each time that
// changes.
class LowPowerModeSource {
public:
    virtual ~LowPowerModeSource() = default;
    // The state now. The first call may wait, briefly and boundedly, for the platform's first
    // answer, so that a caller taking a baseline gets the real state.
    virtual bool isLowPowerModeEnabled() = 0;
    // `handler` runs once each time the state changes, on any thread.
    virtual std::unique_ptr<Observation> observeLowPowerMode(std::function<void()> handler) = 0;
};

} // namespace ampette
