#pragma once

#include "platform/ThermalState.h"

#include <atomic>

namespace ampette::test {

// A thermal state a test sets; post() sends the change notice on the calling thread.
class FakeThermalState final : public ThermalStateSource {
public:
    std::atomic<ThermalState> state{ThermalState::nominal};

    ThermalState thermalState() override { return state.load(); }
    std::unique_ptr<Observation> observeThermalState(std::function<void()> handler) override
    {
        return observers.add(std::move(handler));
    }

    void post(ThermalState newState)
    {
        state.store(newState);
        observers.notify();
    }
    std::size_t observerCount() const { return observers.size(); }

private:
    ObserverList observers;
};

} // namespace ampette::test
