#pragma once

#include "hid/Accelerometer.h"
#include "hid/AccelerometerDiscovery.h"
#include "hid/DescriptorReader.h"
#include "hid/IioScanLayout.h"

#include <optional>
#include <string>

namespace ampette::hid {

// An IIO accelerometer: captured through its buffer (/dev/iio:deviceN) where the node and the
// buffer's controls may be used, else by reading its raw values on a timer.
class IioAccelerometer final : public Accelerometer {
public:
    enum class Mode { Detached, Buffered, Polled };

    explicit IioAccelerometer(AccelerometerInfo info);
    ~IioAccelerometer() override;

    bool setReportInterval(std::int64_t microseconds) override;
    bool attach(const std::shared_ptr<RunLoop>& loop, SampleHandler onSample) override;
    void detach() override;

    Mode mode() const { return current; }

    // Raw readings to g: scale, offset, mount matrix, gravity pointing down.
    Sample toG(const std::array<double, 3>& raw) const;

    // The rate to ask for, given the wanted one and the device's list ("12.5 25 50") or range
    // ("[1 1 200]"): the lowest listed rate at or above it, else the highest.
    static double chooseFrequency(double wantedHz, const std::optional<std::string>& available);

    static constexpr std::int64_t defaultPollIntervalUS = 10000;

private:
    bool attachBuffered(const std::shared_ptr<RunLoop>& loop);
    bool attachPolled(const std::shared_ptr<RunLoop>& loop);
    void readBuffer();
    void readRaw();
    bool armTimer();
    std::int64_t pollInterval() const;

    AccelerometerInfo info;
    Mode current = Mode::Detached;
    std::weak_ptr<RunLoop> loop;
    int sourceId = 0;
    int fd = -1; // the buffer's node, or the timer
    std::array<int, 3> rawFds{-1, -1, -1};
    std::optional<IioScanLayout> layout;
    std::optional<DescriptorReader> reader;
    std::function<void(const std::uint8_t*)> onScan;
    SampleHandler onSample;
    std::int64_t intervalUS = 0;
};

} // namespace ampette::hid
