#pragma once

#include "platform/LowPowerMode.h"

#include <atomic>

namespace ampette::test {

// A low-power state a test sets; post() sends the change notice on the calling thread.
class FakeLowPowerMode final : public LowPowerModeSource {
public:
    std::atomic<bool> enabled{false};
    std::atomic<int> reads{0};

    bool isLowPowerModeEnabled() override
    {
        ++reads;
        return enabled.load();
    }
    std::unique_ptr<Observation> observeLowPowerMode(std::function<void()> handler) override
    {
        return observers.add(std::move(handler));
    }

    void post(bool on)
    {
        enabled.store(on);
        observers.notify();
    }
    std::size_t observerCount() const { return observers.size(); }

private:
    ObserverList observers;
};

} // namespace ampette::test
