#pragma once

namespace ampette {

// Wall-clock time as seconds since the Unix epoch. Intervals are later minus earlier, so they
// include time spent asleep, and a clock set back gives a negative interval.
using Date = double;

class Clock {
public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;
};

} // namespace ampette
