#pragma once

#include <cstddef>

namespace ampette {

// The system's random generator, as the line choice and the ambient chance draw from it.
class Random {
public:
    virtual ~Random() = default;
    // Uniform in [0, 1), a multiple of 2^-53.
    virtual double uniform() = 0;
    // Uniform, unbiased index in [0, n); n must be at least 1.
    virtual std::size_t index(std::size_t n) = 0;
};

} // namespace ampette
