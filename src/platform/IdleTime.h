#pragma once

#include <chrono>
#include <optional>

namespace ampette {

// How long the user has left the machine alone.
class IdleTime {
public:
    virtual ~IdleTime() = default;
    // Seconds since the last input event of any kind; 0 when no source can tell.
    virtual double secondsSinceLastInput() = 0;
};

// One service that may tell the idle time. IdleTimeChain asks several in turn.
class IdleTimeSource {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    virtual ~IdleTimeSource() = default;
    // Seconds since the last input event; absent when this source can't tell now. Waits for no
    // answer past `deadline`.
    virtual std::optional<double> secondsSinceLastInput(Deadline deadline) = 0;
};

} // namespace ampette
