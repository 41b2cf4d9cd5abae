/*
 * Seeds one engine at construction; draws then take turns on it under a mutex.
 */
#include "platform/Random_system.h"

#include <array>

namespace ampette {

SystemRandom::SystemRandom()
{
    std::random_device device;
    std::array<std::uint32_t, 8> seed{};
    for (auto& word : seed)
        word = device();
    std::seed_seq sequence(seed.begin(), seed.end());
    engine.seed(sequence);
}

double SystemRandom::uniform()
{
    std::lock_guard lock(mutex);
    // 53 bits fit a double exactly, so the largest result is 1 - 2^-53.
    return static_cast<double>(engine() >> 11) * 0x1.0p-53;
}

std::size_t SystemRandom::index(std::size_t n)
{
    // With n = 0, n - 1 would wrap to the largest size_t.
    if (n <= 1)
        return 0;
    std::lock_guard lock(mutex);
    // uniform_int_distribution over a 64-bit engine rejects the biased tail.
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine);
}

} // namespace ampette
