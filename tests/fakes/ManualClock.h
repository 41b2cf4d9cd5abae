#pragma once

#include "platform/Clock.h"

#include <atomic>

namespace ampette::test {

// Virtual wall-clock time that moves only when a test (or ManualMainLoop) moves it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Date start = 1'000'000'000.0) : current(start) {}
    Date now() const override { return current.load(); }
    void set(Date date) { current.store(date); }
    void advance(double seconds) { current.store(current.load() + seconds); }

private:
    std::atomic<Date> current;
};

} // namespace ampette::test
