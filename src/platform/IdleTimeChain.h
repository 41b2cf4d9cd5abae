#pragma once

#include "platform/IdleTime.h"

#include <chrono>
#include <memory>
#include <vector>

namespace ampette {

// Idle time from the first of its sources, in the order given, that can tell; 0 when none can.
// Absent (null) sources are left out, so a source that can't exist here is passed as null. All
// the sources of one read share a budget: a hung service costs at most that much in all. Use it
// on the thread its sources want.
class IdleTimeChain final : public IdleTime {
public:
    static constexpr std::chrono::milliseconds budget{250};

    template <typename... Sources>
    explicit IdleTimeChain(std::unique_ptr<Sources>... sources)
    {
        (add(std::move(sources)), ...);
    }

    double secondsSinceLastInput() override;

private:
    void add(std::unique_ptr<IdleTimeSource> source);

    std::vector<std::unique_ptr<IdleTimeSource>> sources;
};

} // namespace ampette
