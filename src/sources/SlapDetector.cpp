#include "sources/SlapDetector.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ampette {

namespace {

// Median of values it may reorder; n >= 1.
double medianInPlace(double* values, std::size_t n)
{
    const std::size_t mid = n / 2;
    std::nth_element(values, values + mid, values + n);
    if (n % 2 == 1)
        return values[mid];
    // After nth_element everything before mid is no larger than values[mid]; the largest of them
    // is the element a full sort would put at mid - 1.
    const double lower = *std::max_element(values, values + mid);
    return (lower + values[mid]) * 0.5;
}

} // namespace

std::shared_ptr<SlapDetector> SlapDetector::create(MainLoop& mainLoop, Clock& clock, std::function<void()> onSlap)
{
    return std::shared_ptr<SlapDetector>(new SlapDetector(mainLoop, clock, std::move(onSlap)));
}

SlapDetector::SlapDetector(MainLoop& mainLoop, Clock& clock, std::function<void()> onSlap)
    : onSlap(std::move(onSlap)), mainLoop(mainLoop), clock(clock)
{
}

SlapDetector::~SlapDetector()
{
    // Only reached once the sensor thread, which holds the detector, has let go of it: the
    // client is no longer in use.
    if (client && clientSyms)
        clientSyms->clientRelease(client);
}

bool SlapDetector::enabled() const
{
    std::lock_guard lock(enabledLock);
    return enabledState;
}

void SlapDetector::setEnabled(bool value)
{
    std::lock_guard lock(enabledLock);
    enabledState = value;
}

void SlapDetector::handleSample(double x, double y, double z)
{
    if (!enabled())
        return;
    const double s[3] = {x, y, z};
    for (double v : s) {
        if (!(std::fabs(v) <= maxReadingG)) // NaN fails this too
            return;
    }

    State& p = processing;
    for (std::size_t i = 0; i < 3; ++i)
        p.gravity[i] = p.gravity[i] + (s[i] - p.gravity[i]) * gravityAlpha;
    const double dx = x - p.gravity[0];
    const double dy = y - p.gravity[1];
    const double dz = z - p.gravity[2];
    const double mag = std::sqrt(dx * dx + dy * dy + dz * dz);

    keepSorted(mag);
    p.window[static_cast<std::size_t>(p.head)] = mag;
    p.head = (p.head + 1) % static_cast<std::int64_t>(windowSize);
    p.windowFilled = std::min<std::int64_t>(p.windowFilled + 1, static_cast<std::int64_t>(windowSize));

    const double e = mag * mag;
    p.sta = p.sta + (e - p.sta) * staAlpha;
    p.lta = p.lta + (e - p.lta) * ltaAlpha;

    int votes = 0;
    const double ratio = p.sta / std::max(p.lta, ltaFloor);
    if (ratio > staLtaRatio && mag > staLtaMinMagnitude)
        ++votes;

    const double rise = (mag - p.lastImpact) + p.cusum - cusumSlack;
    p.cusum = rise < 0.0 ? 0.0 : rise;
    p.lastImpact = mag;
    if (p.cusum > cusumTrip)
        ++votes;

    if (recentKurtosis() > kurtosisTrip)
        ++votes;
    if (isMadOutlier(mag))
        ++votes;
    if (mag > peakG)
        ++votes;

    if (votes < votesNeeded)
        return;

    const Date now = clock.now();
    if (now - p.lastSlap > cooldown) {
        p.lastSlap = now;
        p.cusum = 0.0;
        mainLoop.async([weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->deliverSlap();
        });
    }
}

void SlapDetector::keepSorted(double mag)
{
    double* const a = sorted.data();
    const auto n = static_cast<std::size_t>(sortedCount);
    const std::size_t to = static_cast<std::size_t>(std::lower_bound(a, a + n, mag) - a);
    if (sortedCount < outlierWindow) {
        std::copy_backward(a + to, a + n, a + n + 1);
        a[to] = mag;
        ++sortedCount;
        return;
    }
    // The full window drops its oldest: the 64th newest before this sample.
    const double leaving = newest(outlierWindow - 1);
    std::size_t from = static_cast<std::size_t>(std::lower_bound(a, a + n, leaving) - a);
    if (from == n) // cannot happen while the window and the ring agree; never write past the end
        from = n - 1;
    if (to > from) {
        std::copy(a + from + 1, a + to, a + from);
        a[to - 1] = mag;
    } else {
        std::copy_backward(a + to, a + from, a + from + 1);
        a[to] = mag;
    }
}

double SlapDetector::recentKurtosis() const
{
    if (processing.windowFilled < kurtosisMinimum)
        return 0.0;
    const std::int64_t n = std::min(processing.windowFilled, kurtosisWindow);
    double sum = 0.0;
    for (std::int64_t i = 0; i < n; ++i)
        sum += newest(i);
    const double mean = sum / static_cast<double>(n);
    double s2 = 0.0;
    double s4 = 0.0;
    for (std::int64_t i = 0; i < n; ++i) {
        const double d = newest(i) - mean;
        const double d2 = d * d;
        s2 += d2;
        s4 += d2 * d2;
    }
    const double m2 = s2 / static_cast<double>(n);
    const double m4 = s4 / static_cast<double>(n);
    return m2 > varianceFloor ? m4 / (m2 * m2) : 0.0;
}

bool SlapDetector::isMadOutlier(double mag) const
{
    if (processing.windowFilled < outlierMinimum)
        return false;
    // `sorted` holds the min(windowFilled, 64) newest magnitudes in order, so the median is at
    // hand, and the deviations from it come in order walking outward from it on both sides.
    const double* const a = sorted.data();
    const auto n = static_cast<std::size_t>(sortedCount);
    const std::size_t mid = n / 2;
    const double med = n % 2 ? a[mid] : (a[mid - 1] + a[mid]) * 0.5;

    // Below the median the deviations grow walking down, above it walking up: two ascending
    // runs. Split them so that `mid` deviations come before the cut; the one after the cut is
    // the median's for an odd count, and it and the one before for an even count.
    const std::size_t split = static_cast<std::size_t>(std::lower_bound(a, a + n, med) - a);
    const std::size_t below = split;    // lower(j) = |a[split - 1 - j] - med|
    const std::size_t above = n - split; // upper(j) = |a[split + j] - med|
    auto lower = [&](std::size_t j) { return std::fabs(a[split - 1 - j] - med); };
    auto upper = [&](std::size_t j) { return std::fabs(a[split + j] - med); };
    constexpr double none = std::numeric_limits<double>::infinity();
    std::size_t lo = mid > above ? mid - above : 0;
    std::size_t hi = std::min(mid, below);
    std::size_t fromLower = lo;
    while (lo <= hi) {
        fromLower = lo + (hi - lo) / 2;
        const std::size_t fromUpper = mid - fromLower;
        if (fromLower > 0 && fromUpper < above && lower(fromLower - 1) > upper(fromUpper)) {
            hi = fromLower - 1;
        } else if (fromUpper > 0 && fromLower < below && upper(fromUpper - 1) > lower(fromLower)) {
            lo = fromLower + 1;
        } else {
            break;
        }
    }
    const std::size_t fromUpper = mid - fromLower;
    const double current = std::min(fromLower < below ? lower(fromLower) : none,
                                     fromUpper < above ? upper(fromUpper) : none);
    const double previous = std::max(fromLower > 0 ? lower(fromLower - 1) : -none,
                                     fromUpper > 0 ? upper(fromUpper - 1) : -none);
    const double mad = n % 2 ? current : (previous + current) * 0.5;
    return mag > med + madK * std::max(mad, madFloor);
}

double SlapDetector::median(std::span<const double> values)
{
    if (values.empty())
        return 0.0;
    if (values.size() <= windowSize) {
        std::array<double, windowSize> copy;
        std::copy(values.begin(), values.end(), copy.begin());
        return medianInPlace(copy.data(), values.size());
    }
    std::vector<double> copy(values.begin(), values.end());
    return medianInPlace(copy.data(), copy.size());
}

void SlapDetector::deliverSlap()
{
    if (onSlap)
        onSlap();
}

void SlapDetector::start()
{
    if (client)
        return;
    const auto syms = SPUAccelerometer::hidFunctions();
    if (!syms) {
        isAvailable = false;
        return;
    }
    AmpetteHIDClient* created = syms->create(nullptr);
    if (!created) {
        isAvailable = false;
        return;
    }

    const auto& matching = SPUAccelerometer::accelerometerMatching();
    std::vector<AmpetteHIDMatchingEntry> entries;
    for (const auto& [key, value] : matching)
        entries.push_back({key.c_str(), value});
    const AmpetteHIDMatching dictionary{entries.data(), static_cast<long>(entries.size())};
    syms->setMatching(created, &dictionary);

    AmpetteHIDServiceArray* services = syms->copyServices(created);
    if (!services || syms->arrayGetCount(services) <= 0) {
        if (services)
            syms->arrayRelease(services);
        syms->clientRelease(created);
        isAvailable = false;
        return;
    }
    syms->arrayRelease(services);

    client = created;
    clientSyms = *syms;
    isAvailable = true;

    thread = SensorThread::start(threadName, threadStackSize,
                                 [weak = weak_from_this(), table = *syms] { runSensorLoop(weak, table); });
}

void SlapDetector::runSensorLoop(const std::weak_ptr<SlapDetector>& detector, const SPUAccelerometer::Syms& syms)
{
    const std::shared_ptr<SlapDetector> self = detector.lock();
    if (!self || !self->client)
        return;
    AmpetteHIDClient* client = self->client;

    if (AmpetteHIDServiceArray* services = syms.copyServices(client)) {
        const long count = syms.arrayGetCount(services);
        for (long i = 0; i < count; ++i)
            syms.serviceSetProp(syms.arrayGetValueAtIndex(services, i), AMPETTE_HID_REPORT_INTERVAL_KEY, reportIntervalUS);
        syms.arrayRelease(services);
    }

    // The callback's state lives in this frame, which outlasts the run loop it is called from.
    struct EventCallback {
        SPUAccelerometer::Syms syms;
        std::int32_t eventType;
        std::uint32_t fieldBase;
        SPUAccelerometer::SampleCallback onSample;

        static void invoke(void* context, void* target, void* refcon, AmpetteHIDService* service,
                           AmpetteHIDEvent* event)
        {
            const auto* callback = static_cast<const EventCallback*>(context);
            SPUAccelerometer::handleHIDEvent(target, refcon, service, event, callback->syms, callback->eventType,
                                             callback->fieldBase, callback->onSample);
        }
    };
    EventCallback callback{syms, accelEventType, accelFieldBase,
                           [weak = detector](double x, double y, double z) { handleSampleForwarder(weak, x, y, z); }};
    const AmpetteHIDEventBlock block{&EventCallback::invoke, &callback};
    syms.registerBlock(client, &block, nullptr, nullptr);
    syms.schedule(client, syms.runLoopGetCurrent(), AMPETTE_HID_RUN_LOOP_DEFAULT_MODE);
    syms.runLoopRun();
    // The loop has returned and this frame goes: leave the client nothing of it to call.
    static const AmpetteHIDEventBlock nothing{[](void*, void*, void*, AmpetteHIDService*, AmpetteHIDEvent*) {}, nullptr};
    syms.registerBlock(client, &nothing, nullptr, nullptr);
}

void SlapDetector::handleSampleForwarder(const std::weak_ptr<SlapDetector>& detector, double x, double y, double z)
{
    if (auto self = detector.lock())
        self->handleSample(x, y, z);
}

} // namespace ampette
