#pragma once

namespace ampette {

// How long the user has left the machine alone.
class IdleTime {
public:
    virtual ~IdleTime() = default;
    // Seconds since the last input event of any kind; 0 when no source can tell.
    virtual double secondsSinceLastInput() = 0;
};

} // namespace ampette
