// The per-sample step of the slap detector against a plain rendering of the same steps that
// copies the window into vectors and sorts them fully for both medians.
#include "ManualMainLoop.h"
#include "sources/SlapDetector.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <random>
#include <vector>

namespace {

using Sample = std::array<double, 3>;

// Desk-quiet noise with a small knock now and then: every statistic runs, nothing reports.
const std::vector<Sample>& samples()
{
    // Built once on first use and seeded with a constant, so both benchmarks are fed identical
    // samples. The size, 8192, must stay a power of two because the callers wrap their index with
    // a mask.
    static const std::vector<Sample> s = [] {
        std::mt19937 random(42);
        std::normal_distribution<double> noise(0.0, 0.01);
        std::vector<Sample> v(8192);
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = {noise(random), noise(random), -1.0 + noise(random) + (i % 131 == 0 ? 0.08 : 0.0)};
        return v;
    }();
    return s;
}

// Mirrors the detector's steps with plain containers. Each sample updates the gravity estimate,
// the ring of magnitudes and the running averages, then five tests vote; four votes make a report.
class Reference {
public:
    int reports = 0;

    void handleSample(double x, double y, double z)
    {
        {
            std::lock_guard lock(enabledLock);
            if (!enabledState)
                return;
        }
        const double s[3] = {x, y, z};
        // Gravity follows the input slowly, by 2% of the gap per sample, and is updated before it
        // is subtracted. With z gravity at -1 and a sample of -0.92, gravity becomes -0.9984 and
        // the residual is 0.0784.
        for (int i = 0; i < 3; ++i)
            gravity[i] = gravity[i] + (s[i] - gravity[i]) * 0.02;
        const double dx = x - gravity[0], dy = y - gravity[1], dz = z - gravity[2];
        const double mag = std::sqrt(dx * dx + dy * dy + dz * dz);
        // The magnitude goes into the ring before the kurtosis and median tests run, so both
        // include the current sample. head is the next slot to write.
        window[static_cast<std::size_t>(head)] = mag;
        head = (head + 1) % 128;
        windowFilled = std::min<long>(windowFilled + 1, 128);
        const double e = mag * mag;
        // The fast average takes 30% of each new energy and the slow one 1%, so a sudden knock
        // lifts their ratio. The 1e-9 floor prevents division by zero.
        sta = sta + (e - sta) * 0.3;
        lta = lta + (e - lta) * 0.01;
        int votes = 0;
        if (sta / std::max(lta, 1e-9) > 10.0 && mag > 0.125)
            ++votes;
        // Adds up rises in magnitude beyond 0.03 per sample and never falls below zero. From a sum
        // of 0, a jump from 0.01 to 0.09 leaves 0.05. lastImpact is simply the previous magnitude.
        const double c = (mag - lastImpact) + cusum - 0.03;
        cusum = c < 0 ? 0 : c;
        lastImpact = mag;
        if (cusum > 0.5)
            ++votes;
        if (recentKurtosis() > 6.0)
            ++votes;
        if (isMadOutlier(mag))
            ++votes;
        if (mag > 0.25)
            ++votes;
        if (votes >= 4)
            ++reports;
    }

private:
    // Returns the last n magnitudes, newest first. The second modulo is needed because % keeps the
    // sign in C++: with head at 0, the first index is -1, which becomes 127. Callers cap n at
    // windowFilled, so unwritten slots are not read.
    std::vector<double> newest(long n) const
    {
        std::vector<double> v;
        for (long i = 0; i < n; ++i)
            v.push_back(window[static_cast<std::size_t>(((head - 1 - i) % 128 + 128) % 128)]);
        return v;
    }
    // Fourth moment over squared variance, for up to 24 recent magnitudes; a lone spike raises it.
    // Fewer than 8 samples or a nearly flat window give 0, which casts no vote.
    double recentKurtosis() const
    {
        if (windowFilled < 8)
            return 0.0;
        const auto v = newest(std::min<long>(windowFilled, 24));
        double sum = 0;
        for (double a : v)
            sum += a;
        const double mean = sum / static_cast<double>(v.size());
        double s2 = 0, s4 = 0;
        for (double a : v) {
            const double d = a - mean;
            s2 += d * d;
            s4 += d * d * d * d;
        }
        const double m2 = s2 / static_cast<double>(v.size()), m4 = s4 / static_cast<double>(v.size());
        return m2 > 1e-12 ? m4 / (m2 * m2) : 0.0;
    }
    // Takes its argument by value because sorting reorders it. The values must not be empty; the
    // only caller passes at least 16.
    static double median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) * 0.5;
    }
    // Compares the magnitude with the median plus 12 median absolute deviations over up to 64
    // samples. The floor of 0.0001 keeps the margin at 0.0012 or more when the window is almost
    // constant.
    bool isMadOutlier(double mag) const
    {
        if (windowFilled < 16)
            return false;
        const auto values = newest(std::min<long>(windowFilled, 64));
        const double med = median(values);
        std::vector<double> deviations;
        for (double v : values)
            deviations.push_back(std::fabs(v - med));
        const double mad = median(deviations);
        return mag > med + 12.0 * std::max(mad, 0.0001);
    }

    std::mutex enabledLock;
    bool enabledState = true;
    // Starts at the resting value of the generated samples, so the first ones leave no large
    // residual.
    std::array<double, 3> gravity{0, 0, -1};
    std::array<double, 128> window{};
    long windowFilled = 0, head = 0;
    double sta = 0, lta = 1e-6, cusum = 0, lastImpact = 0;
};

void BM_handleSample(benchmark::State& state)
{
    ampette::test::ManualClock clock;
    ampette::test::ManualMainLoop loop(clock);
    auto detector = ampette::SlapDetector::create(loop, clock, [] {});
    const auto& s = samples();
    std::size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index without a division: 8192 & 8191 is 0.
        const Sample& v = s[i++ & (s.size() - 1)];
        detector->handleSample(v[0], v[1], v[2]);
        benchmark::ClobberMemory();
    }
    // The detector's callback is empty, so work left pending on the manual loop is what reveals a
    // report. Such a run would have timed a different path and is marked as failed.
    if (loop.pendingCount() != 0)
        state.SkipWithError("the samples made a report");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_handleSample);

void BM_referenceSortedCopies(benchmark::State& state)
{
    Reference reference;
    const auto& s = samples();
    std::size_t i = 0;
    for (auto _ : state) {
        const Sample& v = s[i++ & (s.size() - 1)];
        reference.handleSample(v[0], v[1], v[2]);
        benchmark::ClobberMemory();
    }
    if (reference.reports != 0)
        state.SkipWithError("the samples made a report");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_referenceSortedCopies);

} // namespace
