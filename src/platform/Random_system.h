#pragma once

#include "platform/Random.h"

#include <mutex>
#include <random>

namespace ampette {

// A 64-bit engine seeded once from std::random_device.
class SystemRandom final : public Random {
public:
    SystemRandom();
    double uniform() override;
    std::size_t index(std::size_t n) override;

private:
    std::mutex mutex;
    std::mt19937_64 engine;
};

} // namespace ampette
