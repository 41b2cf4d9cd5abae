#pragma once

#include "platform/WorkspaceNotices.h"

namespace ampette::test {

// Posts sleep and wake notices when a test says so, on the calling thread.
class FakeWorkspaceNotices final : public WorkspaceNotices {
public:
    std::unique_ptr<Observation> observeWillSleep(std::function<void()> handler) override
    {
        return willSleep.add(std::move(handler));
    }
    std::unique_ptr<Observation> observeDidWake(std::function<void()> handler) override
    {
        return didWake.add(std::move(handler));
    }

    void postWillSleep() const { willSleep.notify(); }
    void postDidWake() const { didWake.notify(); }
    std::size_t observerCount() const { return willSleep.size() + didWake.size(); }

private:
    ObserverList willSleep;
    ObserverList didWake;
};

} // namespace ampette::test
