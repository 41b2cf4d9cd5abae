#pragma once

#include "platform/Observation.h"

#include <functional>
#include <memory>

namespace ampette {

// The workspace's sleep and wake notices.
class WorkspaceNotices {
public:
    virtual ~WorkspaceNotices() = default;
    // `handler` runs once each time the machine is about to sleep, on any thread.
    virtual std::unique_ptr<Observation> observeWillSleep(std::function<void()> handler) = 0;
    // `handler` runs once each time the machine has woken, on any thread.
    virtual std::unique_ptr<Observation> observeDidWake(std::function<void()> handler) = 0;
};

} // namespace ampette
