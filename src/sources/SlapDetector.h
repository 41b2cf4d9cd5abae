#pragma once

#include "platform/Clock.h"
#include "platform/MainLoop.h"
#include "sources/SPUAccelerometer.h"
#include "sources/SensorThread.h"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

namespace ampette {

// Turns the motion sensor's acceleration samples (g, about 200 a second) into slap reports. Five
// tests vote on every sample; four votes outside the cooldown make a report, which runs the slap
// callback on the main thread.
//
// The processing state belongs to the thread that calls handleSample (the sensor thread); only
// the enabled flag is shared, under its lock.
class SlapDetector : public std::enable_shared_from_this<SlapDetector> {
public:
    static std::shared_ptr<SlapDetector> create(MainLoop& mainLoop, Clock& clock, std::function<void()> onSlap);
    ~SlapDetector();
    SlapDetector(const SlapDetector&) = delete;
    SlapDetector& operator=(const SlapDetector&) = delete;

    // Reaches the sensor and starts the sensor thread. Call on the main thread.
    void start();

    bool enabled() const;
    void setEnabled(bool value);

    // One sample, in g. Allocates nothing.
    void handleSample(double x, double y, double z);

    double recentKurtosis() const;
    bool isMadOutlier(double mag) const;
    // Median of one or more values.
    static double median(std::span<const double> values);

    // Calls onSlap; runs on the main thread.
    void deliverSlap();

    // Body of the sensor thread.
    static void runSensorLoop(const std::weak_ptr<SlapDetector>& detector, const SPUAccelerometer::Syms& syms);
    // The sample callback of the sensor thread.
    static void handleSampleForwarder(const std::weak_ptr<SlapDetector>& detector, double x, double y, double z);

    static constexpr std::int64_t reportIntervalUS = 5000;
    static constexpr std::int32_t accelEventType = AMPETTE_HID_EVENT_TYPE_ACCELEROMETER;
    static constexpr double gravityAlpha = 0.02;
    static constexpr double staAlpha = 0.3;
    static constexpr double ltaAlpha = 0.01;
    static constexpr double peakG = 0.25;
    static constexpr double staLtaRatio = 10.0;
    static constexpr double cusumSlack = 0.03;
    static constexpr double cusumTrip = 0.5;
    static constexpr double kurtosisTrip = 6.0;
    static constexpr double madK = 12.0;
    static constexpr std::int64_t votesNeeded = 4;
    static constexpr double cooldown = 0.8;

    static constexpr std::size_t windowSize = 128;
    static constexpr double staLtaMinMagnitude = 0.125;
    static constexpr double ltaFloor = 1e-9;
    static constexpr std::int64_t kurtosisWindow = 24;
    static constexpr std::int64_t kurtosisMinimum = 8;
    static constexpr double varianceFloor = 1e-12;
    static constexpr std::int64_t outlierWindow = 64;
    static constexpr std::int64_t outlierMinimum = 16;
    static constexpr double madFloor = 0.0001;
    // Beyond any chassis sensor's range: such a reading, or one that is not a number, is a fault,
    // and taking it in would leave the gravity estimate and the averages infinite or NaN for good.
    static constexpr double maxReadingG = 1000.0;

    static constexpr const char* threadName = "com.ampette.slap";
    static constexpr std::size_t threadStackSize = 262144;
    static constexpr std::uint32_t accelFieldBase = AMPETTE_HID_ACCELEROMETER_FIELD_BASE;

    // The processing state.
    struct State {
        std::array<double, 3> gravity{0.0, 0.0, -1.0};
        std::array<double, windowSize> window{}; // ring of the latest magnitudes
        std::int64_t windowFilled = 0;
        std::int64_t head = 0; // index of the next write
        double sta = 0.0;
        double lta = 0.000001;
        double cusum = 0.0;
        double lastImpact = 0.0;
        Date lastSlap = std::numeric_limits<Date>::lowest(); // the distant past

        bool operator==(const State&) const = default;
    };
    const State& state() const { return processing; }

    const std::function<void()> onSlap;
    // Written by start, on the main thread, before the sensor thread exists.
    bool isAvailable = false;
    AmpetteHIDClient* client = nullptr;
    std::unique_ptr<SensorThread> thread;

private:
    SlapDetector(MainLoop& mainLoop, Clock& clock, std::function<void()> onSlap);

    // The i-th newest magnitude, i from 0.
    double newest(std::int64_t i) const
    {
        return processing.window[static_cast<std::size_t>((processing.head - 1 - i) & (windowSize - 1))];
    }
    // Keeps `sorted` holding the outlierWindow newest magnitudes in ascending order as `mag`
    // joins the ring (before the ring takes it).
    void keepSorted(double mag);

    mutable std::mutex enabledLock;
    bool enabledState = true;
    State processing;
    std::array<double, outlierWindow> sorted{};
    std::int64_t sortedCount = 0;

    MainLoop& mainLoop;
    Clock& clock;
    // The table the client came from, to release it with.
    std::optional<SPUAccelerometer::Syms> clientSyms;
};

} // namespace ampette
