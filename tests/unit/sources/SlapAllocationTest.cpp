// Counts heap allocations made on the calling thread while a counter is armed. The replacement
// operators below serve the whole test program; they only count, through malloc and free.
#include "ManualMainLoop.h"
#include "sources/SlapDetector.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <random>
#include <vector>

namespace {

// Per thread, so allocations made by other threads meanwhile do not disturb the count.
thread_local bool counting = false;
// The pointer itself is volatile, so the compiler has to store and reload it and cannot drop the
// probe's new and delete as a pair without effect.
int* volatile sink = nullptr;
thread_local long allocations = 0;

// malloc(0) may return null, which would look like a lack of memory here, so at least one byte is
// asked for.
void* allocate(std::size_t size)
{
    if (counting)
        ++allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (counting)
        ++allocations;
    const auto a = static_cast<std::size_t>(alignment);
    // Rounded up to a multiple of the alignment, as aligned_alloc expects: 20 bytes at 16 become
    // 35 / 16 * 16 = 32.
    const std::size_t rounded = (std::max<std::size_t>(size, 1) + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // This form reports failure by null; an exception leaving a noexcept function would end the
    // program.
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try {
        return allocateAligned(size, a);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try {
        return allocateAligned(size, a);
    } catch (...) {
        return nullptr;
    }
}
// All forms end in free, which takes memory from both malloc and aligned_alloc, so size and
// alignment are not needed.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

TEST(SlapAllocations, SamplesAllocateNothing)
{
    ampette::test::ManualClock clock;
    ampette::test::ManualMainLoop loop(clock);
    // Built before counting starts, so what the detector allocates for itself at creation is not
    // counted.
    auto detector = ampette::SlapDetector::create(loop, clock, [] {});

    // Quiet noise and small knocks below the vote: every statistic runs on every sample.
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 0.01);
    // Prepared up front, so that neither this vector nor the noise generator runs while
    // allocations are counted.
    std::vector<std::array<double, 3>> samples(20000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = {noise(random), noise(random), -1.0 + noise(random) + (i % 97 == 0 ? 0.08 : 0.0)};

    // The check itself counts: an allocation made here must show.
    counting = true;
    allocations = 0;
    sink = new int(1);
    delete sink;
    // Kept aside because the counter is reset for the real measurement.
    const long probe = allocations;

    allocations = 0;
    for (const auto& s : samples)
        detector->handleSample(s[0], s[1], s[2]);
    // The disabled detector is measured as well, with 1000 more samples.
    detector->setEnabled(false);
    for (std::size_t i = 0; i < 1000; ++i)
        detector->handleSample(samples[i][0], samples[i][1], samples[i][2]);
    // Counting stops before the checks, as GoogleTest may allocate on this thread itself.
    const long made = allocations;
    counting = false;

    EXPECT_EQ(probe, 1);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(loop.pendingCount(), 0u); // no report was handed over on the way
    // A full window shows that the samples were really taken in, so the zero above is not that of
    // an idle detector.
    EXPECT_EQ(detector->state().windowFilled, 128);
}
