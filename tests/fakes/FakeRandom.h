#pragma once

#include "platform/Random.h"

#include <deque>

namespace ampette::test {

// Hands out queued draws; when a queue runs dry it gives the fallback. Counts every draw.
class FakeRandom final : public Random {
public:
    std::deque<double> uniforms;
    std::deque<std::size_t> indices;
    double uniformFallback = 0.5;
    std::size_t indexFallback = 0;
    int uniformCalls = 0;
    int indexCalls = 0;
    std::size_t lastIndexBound = 0;

    double uniform() override
    {
        ++uniformCalls;
        if (uniforms.empty())
            return uniformFallback;
        const double v = uniforms.front();
        uniforms.pop_front();
        return v;
    }

    std::size_t index(std::size_t n) override
    {
        ++indexCalls;
        lastIndexBound = n;
        std::size_t v = indexFallback;
        if (!indices.empty()) {
            v = indices.front();
            indices.pop_front();
        }
        return n == 0 ? 0 : v % n;
    }
};

} // namespace ampette::test
