#include "ManualMainLoop.h"
#include "sources/SlapDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>
#include <vector>

using namespace ampette;
using ampette::test::ManualClock;
using ampette::test::ManualMainLoop;

namespace {

constexpr double rest[3] = {0.0, 0.0, -1.0};

// A detector on a manual clock whose reports are counted once the main loop runs them.
struct Rig {
    explicit Rig(Date start = 100.0) : clock(start), loop(clock)
    {
        detector = SlapDetector::create(loop, clock, [this] { ++reports; });
    }

    void restSamples(int n)
    {
        for (int i = 0; i < n; ++i)
            detector->handleSample(rest[0], rest[1], rest[2]);
    }
    // A jolt of `g` along z on top of gravity.
    void jolt(double g) { detector->handleSample(0.0, 0.0, -1.0 + g); }

    int reportsAfterRunning()
    {
        loop.runPending();
        return reports;
    }

    ManualClock clock;
    ManualMainLoop loop;
    std::shared_ptr<SlapDetector> detector;
    int reports = 0;
};

double newestMagnitude(const SlapDetector& d)
{
    return d.state().window[static_cast<std::size_t>((d.state().head + 127) % 128)];
}

} // namespace

TEST(SlapDetector, StartsAsSpecifiedAndCreatedShared)
{
    Rig rig;
    const SlapDetector& d = *rig.detector;
    EXPECT_TRUE(d.enabled());
    EXPECT_FALSE(d.isAvailable);
    EXPECT_EQ(d.client, nullptr);
    EXPECT_EQ(d.thread, nullptr);
    EXPECT_EQ(d.state().gravity, (std::array<double, 3>{0.0, 0.0, -1.0}));
    EXPECT_EQ(d.state().windowFilled, 0);
    EXPECT_EQ(d.state().head, 0);
    EXPECT_EQ(d.state().lta, 1e-6);
    EXPECT_TRUE(std::all_of(d.state().window.begin(), d.state().window.end(), [](double v) { return v == 0.0; }));
    EXPECT_GT(rig.clock.now() - d.state().lastSlap, 1e12);
}

TEST(SlapDetector, NothingBeforeTheEighthSampleThenFourVotesReport)
{
    // A jolt after k - 1 quiet samples: up to the 7th the kurtosis vote cannot be cast, so the
    // peak, STA/LTA and CUSUM votes alone are three; at the 8th the kurtosis of one outlier
    // among eight (43/7) joins them.
    for (int k = 1; k <= 8; ++k) {
        SCOPED_TRACE(k);
        Rig rig;
        rig.restSamples(k - 1);
        rig.jolt(3.0);
        EXPECT_EQ(rig.reportsAfterRunning(), k == 8 ? 1 : 0);
        if (k == 8) {
            EXPECT_GT(rig.detector->recentKurtosis(), SlapDetector::kurtosisTrip);
            EXPECT_FALSE(rig.detector->isMadOutlier(newestMagnitude(*rig.detector)));
        }
    }

    // Whatever the first seven are.
    Rig wild;
    for (int i = 0; i < 7; ++i)
        wild.jolt(i % 2 ? 8.0 : -8.0);
    EXPECT_EQ(wild.reportsAfterRunning(), 0);
}

TEST(SlapDetector, ThreeVotesNeverReport)
{
    // The same jolt shape at the 8th sample; only the CUSUM vote differs: the magnitude is
    // 0.98 of the jolt (gravity takes 2 %), and the sum trips above 0.5 + 0.03.
    struct Case {
        double jolt;
        int reports;
    } cases[] = {{0.60, 1}, {0.50, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jolt);
        Rig rig;
        rig.restSamples(7);
        rig.jolt(c.jolt);
        const double mag = newestMagnitude(*rig.detector);
        EXPECT_GT(mag, SlapDetector::peakG);
        EXPECT_GT(rig.detector->recentKurtosis(), SlapDetector::kurtosisTrip);
        EXPECT_GT(rig.detector->state().sta / rig.detector->state().lta, SlapDetector::staLtaRatio);
        EXPECT_EQ(rig.reportsAfterRunning(), c.reports);
    }
}

TEST(SlapDetector, CooldownIsStrictlyLongerThanPointEightSeconds)
{
    // 0.8 and 1.6 differ by exactly 0.8 in binary, so the boundary is really met.
    Rig rig(0.8);
    ASSERT_EQ(1.6 - 0.8, SlapDetector::cooldown);
    rig.restSamples(7);
    rig.jolt(3.0);
    ASSERT_EQ(rig.reportsAfterRunning(), 1);
    EXPECT_EQ(rig.detector->state().lastSlap, 0.8);
    EXPECT_EQ(rig.detector->state().cusum, 0.0);

    struct Step {
        Date at;
        int reportsSoFar;
    } steps[] = {
        {1.2, 1},                    // well inside
        {0.3, 1},                    // the clock set back: a negative interval is short
        {1.6, 1},                    // exactly 0.8 later
        {std::nextafter(1.6, 2.0), 2}, // just over
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.at);
        rig.restSamples(40);
        rig.clock.set(step.at);
        rig.jolt(3.0);
        EXPECT_EQ(rig.reportsAfterRunning(), step.reportsSoFar);
    }
    EXPECT_EQ(rig.detector->state().lastSlap, std::nextafter(1.6, 2.0));
}

TEST(SlapDetector, AReportResetsOnlyTheSumAndTheTimeAndACooledOffCandidateNothing)
{
    // Twins see the same samples; the second candidate falls outside the cooldown for one of
    // them and inside it for the other.
    Rig reported(10.0), held(10.0);
    for (Rig* rig : {&reported, &held}) {
        rig->restSamples(7);
        rig->jolt(3.0);
        rig->restSamples(40);
    }
    ASSERT_EQ(reported.reportsAfterRunning(), 1);
    ASSERT_EQ(held.reportsAfterRunning(), 1);

    reported.clock.set(11.0);
    held.clock.set(10.5);
    const double cusumBefore = held.detector->state().cusum;
    const double lastImpactBefore = held.detector->state().lastImpact;
    reported.jolt(2.0);
    held.jolt(2.0);
    EXPECT_EQ(reported.reportsAfterRunning(), 2);
    EXPECT_EQ(held.reportsAfterRunning(), 1);

    const SlapDetector::State a = reported.detector->state(), b = held.detector->state();
    EXPECT_EQ(a.gravity, b.gravity);
    EXPECT_EQ(a.window, b.window);
    EXPECT_EQ(a.head, b.head);
    EXPECT_EQ(a.sta, b.sta);
    EXPECT_EQ(a.lta, b.lta);
    EXPECT_EQ(a.lastImpact, b.lastImpact);
    EXPECT_EQ(a.cusum, 0.0);
    EXPECT_EQ(a.lastSlap, 11.0);
    // Inside the cooldown the sum keeps what the CUSUM step made of it.
    const double mag = newestMagnitude(*held.detector);
    EXPECT_EQ(b.cusum, (mag - lastImpactBefore) + cusumBefore - SlapDetector::cusumSlack);
    EXPECT_GT(b.cusum, SlapDetector::cusumTrip);
    EXPECT_EQ(b.lastSlap, 10.0);
    EXPECT_EQ(b.lastImpact, mag);
}

TEST(SlapDetector, AMagnitudeOfExactlyTheThresholdCastsNoPeakVote)
{
    // After 20 quiet samples a jolt of about 0.25 g wins the STA/LTA, kurtosis and outlier
    // votes but not CUSUM (0.25 - 0.03 < 0.5): the peak vote decides. Find, on the detector
    // itself, the jolt whose magnitude is exactly 0.25.
    auto magnitudeFor = [](double jolt) {
        Rig rig;
        rig.restSamples(20);
        rig.jolt(jolt);
        return newestMagnitude(*rig.detector);
    };
    double low = 0.2, high = 0.3;
    while (std::nextafter(low, high) < high) {
        const double mid = low + (high - low) / 2;
        (magnitudeFor(mid) < SlapDetector::peakG ? low : high) = mid;
    }
    // `high` is the smallest jolt whose magnitude reaches 0.25.
    if (magnitudeFor(high) != SlapDetector::peakG)
        GTEST_SKIP() << "no jolt lands exactly on 0.25 here";
    double over = high;
    while (magnitudeFor(over) == SlapDetector::peakG)
        over = std::nextafter(over, 1.0);

    for (double jolt : {high, over}) {
        Rig rig;
        rig.restSamples(20);
        rig.jolt(jolt);
        EXPECT_EQ(rig.reportsAfterRunning(), jolt == over ? 1 : 0) << newestMagnitude(*rig.detector);
    }
}

TEST(SlapDetector, SustainedShakingReportsAgainAsSoonAsTheCooldownIsOver)
{
    // A jolt every 10 samples (20 a second) for three seconds, 5 ms a sample.
    Rig rig(50.0);
    std::vector<Date> times;
    rig.detector = SlapDetector::create(rig.loop, rig.clock, [&] { times.push_back(rig.clock.now()); });
    rig.restSamples(30);
    for (int i = 0; i < 600; ++i) {
        if (i % 10 == 0)
            rig.jolt(1.5);
        else
            rig.restSamples(1);
        rig.loop.advance(0.005);
    }
    ASSERT_GE(times.size(), 3u);
    for (std::size_t i = 1; i < times.size(); ++i) {
        SCOPED_TRACE(i);
        const double gap = times[i] - times[i - 1];
        EXPECT_GT(gap, SlapDetector::cooldown);
        EXPECT_LE(gap, SlapDetector::cooldown + 0.05 + 1e-9); // the first jolt past the cooldown
    }
}

TEST(SlapDetector, RingWrapsAt128)
{
    Rig rig;
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 0.01);
    for (int i = 0; i < 128; ++i)
        rig.detector->handleSample(noise(random), noise(random), -1.0 + noise(random));
    EXPECT_EQ(rig.detector->state().head, 0);
    EXPECT_EQ(rig.detector->state().windowFilled, 128);
    const double last = rig.detector->state().window[127];

    rig.detector->handleSample(0.0, 0.0, -1.0);
    EXPECT_EQ(rig.detector->state().head, 1);
    EXPECT_EQ(rig.detector->state().windowFilled, 128);
    EXPECT_EQ(rig.detector->state().window[127], last);
    EXPECT_EQ(rig.detector->state().window[0], newestMagnitude(*rig.detector));
}

TEST(SlapDetector, StatisticsReadTheNewestMagnitudesAcrossTheWrap)
{
    // Reference versions of the two statistics over the test's own record of the magnitudes,
    // with a full sort for the medians.
    auto kurtosis = [](const std::deque<double>& newestFirst) {
        const std::size_t n = std::min<std::size_t>(newestFirst.size(), 24);
        if (newestFirst.size() < 8)
            return 0.0;
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i)
            sum += newestFirst[i];
        const double mean = sum / static_cast<double>(n);
        double s2 = 0, s4 = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double d = newestFirst[i] - mean;
            s2 += d * d;
            s4 += d * d * d * d;
        }
        const double m2 = s2 / static_cast<double>(n), m4 = s4 / static_cast<double>(n);
        return m2 > 1e-12 ? m4 / (m2 * m2) : 0.0;
    };
    auto sortedMedian = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) * 0.5;
    };
    // The magnitude above which the outlier vote is cast.
    auto outlierThreshold = [&](const std::deque<double>& newestFirst) {
        const std::size_t n = std::min<std::size_t>(newestFirst.size(), 64);
        std::vector<double> values(newestFirst.begin(), newestFirst.begin() + static_cast<long>(n));
        const double med = sortedMedian(values);
        for (double& v : values)
            v = std::fabs(v - med);
        const double mad = sortedMedian(values);
        return med + 12.0 * std::max(mad, 0.0001);
    };

    Rig rig;
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 0.02);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::deque<double> mags;
    for (int i = 0; i < 400; ++i) {
        const double kick = chance(random) < 0.05 ? 0.4 : 0.0;
        rig.detector->handleSample(noise(random), noise(random), -1.0 + kick + noise(random));
        mags.push_front(newestMagnitude(*rig.detector));
        EXPECT_DOUBLE_EQ(rig.detector->recentKurtosis(), kurtosis(mags)) << "sample " << i;
        if (mags.size() < 16) {
            EXPECT_FALSE(rig.detector->isMadOutlier(1e9));
            continue;
        }
        // Probing on both sides of the exact threshold pins the median and the deviation.
        const double threshold = outlierThreshold(mags);
        EXPECT_FALSE(rig.detector->isMadOutlier(threshold)) << "sample " << i;
        EXPECT_TRUE(rig.detector->isMadOutlier(std::nextafter(threshold, 1e9))) << "sample " << i;
    }
}

TEST(SlapDetector, MedianOfOddAndEvenCounts)
{
    struct Case {
        std::vector<double> values;
        double median;
    } cases[] = {
        {{1, 2, 3, 4}, 2.5}, {{4, 1, 3, 2}, 2.5}, {{3, 1, 2}, 2.0}, {{5}, 5.0}, {{2, 2, 9, 2}, 2.0}, {{-1, 7}, 3.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SlapDetector::median(c.values), c.median);
}

TEST(SlapDetector, IdenticalMagnitudesUseTheFloors)
{
    // Samples equal to the gravity estimate have magnitude 0.
    Rig rig;
    rig.restSamples(100); // past 64: equal values also leave the outlier window
    EXPECT_EQ(rig.detector->recentKurtosis(), 0.0);
    const double threshold = 0.0 + SlapDetector::madK * SlapDetector::madFloor;
    EXPECT_FALSE(rig.detector->isMadOutlier(threshold));
    EXPECT_TRUE(rig.detector->isMadOutlier(std::nextafter(threshold, 1.0)));
    EXPECT_EQ(rig.reportsAfterRunning(), 0);
}

TEST(SlapDetector, DisabledLeavesEveryFieldAndResumesWhereItStopped)
{
    Rig rig, twin;
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 0.05);
    std::vector<std::array<double, 3>> samples(60);
    for (auto& s : samples)
        s = {noise(random), noise(random), -1.0 + noise(random)};
    for (int i = 0; i < 30; ++i) {
        rig.detector->handleSample(samples[i][0], samples[i][1], samples[i][2]);
        twin.detector->handleSample(samples[i][0], samples[i][1], samples[i][2]);
    }

    const SlapDetector::State before = rig.detector->state();
    rig.detector->setEnabled(false);
    EXPECT_FALSE(rig.detector->enabled());
    for (int i = 0; i < 50; ++i)
        rig.jolt(i % 2 ? 5.0 : -5.0);
    EXPECT_TRUE(rig.detector->state() == before);
    EXPECT_EQ(rig.loop.pendingCount(), 0u);

    rig.detector->setEnabled(true);
    for (int i = 30; i < 60; ++i) {
        rig.detector->handleSample(samples[i][0], samples[i][1], samples[i][2]);
        twin.detector->handleSample(samples[i][0], samples[i][1], samples[i][2]);
    }
    EXPECT_TRUE(rig.detector->state() == twin.detector->state());
    for (double probe : {0.0, 0.05, 0.2, 1.0})
        EXPECT_EQ(rig.detector->isMadOutlier(probe), twin.detector->isMadOutlier(probe)) << probe;
}

TEST(SlapDetector, ABrokenReadingIsDroppedAndDetectionCarriesOn)
{
    // One NaN taken in would make the gravity estimate NaN, and every later vote false.
    Rig rig;
    rig.restSamples(20);
    const SlapDetector::State before = rig.detector->state();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double broken[][3] = {{nan, 0, -1}, {0, inf, -1}, {0, 0, -inf}, {1e6, 0, -1}, {0, 0, -1000.5}};
    for (const auto& b : broken)
        rig.detector->handleSample(b[0], b[1], b[2]);
    EXPECT_TRUE(rig.detector->state() == before);

    rig.jolt(3.0);
    EXPECT_EQ(rig.reportsAfterRunning(), 1);
    rig.detector->handleSample(0, 0, -1000.0); // the largest reading taken
    EXPECT_EQ(rig.detector->state().windowFilled, 22);
}

TEST(SlapDetector, TheCallbackRunsLaterOnTheMainLoopAndNotForAGoneDetector)
{
    Rig rig;
    rig.restSamples(7);
    rig.jolt(3.0);
    EXPECT_EQ(rig.reports, 0); // handed over, not called in place
    EXPECT_EQ(rig.loop.pendingCount(), 1u);
    EXPECT_EQ(rig.reportsAfterRunning(), 1);

    rig.restSamples(40);
    rig.clock.advance(5.0);
    rig.jolt(3.0);
    ASSERT_EQ(rig.loop.pendingCount(), 1u);
    rig.detector.reset();
    EXPECT_EQ(rig.reportsAfterRunning(), 1);
}
