#pragma once

#include <functional>
#include <memory>

namespace ampette {

// A scheduled repeating timer. Dropping the handle stops it; there is no other way to stop it.
class Timer {
public:
    virtual ~Timer() = default;
};

// The main thread's run loop: timers and queued work, all run on the main thread.
class MainLoop {
public:
    virtual ~MainLoop() = default;

    // Fires `action` every `intervalSeconds` on the main thread, also while a menu is open.
    // The first firing comes one interval after the call. Call on the main thread.
    virtual std::unique_ptr<Timer> scheduleRepeating(double intervalSeconds, std::function<void()> action) = 0;

    // Runs `work` later on the main thread, in submission order. Safe from any thread.
    virtual void async(std::function<void()> work) = 0;

    // Runs `work` once on the main thread, no earlier than `delaySeconds` from now.
    // Safe from any thread.
    virtual void asyncAfter(double delaySeconds, std::function<void()> work) = 0;
};

} // namespace ampette
