#pragma once

#include "hid/RunLoop.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace ampette::hid {

struct AccelerometerInfo;

// x, y and z in g, gravity pointing down.
using Sample = std::array<double, 3>;
using SampleHandler = std::function<void(const Sample&)>;

// One accelerometer device, read on a run loop.
class Accelerometer {
public:
    virtual ~Accelerometer() = default;

    // Asks the device for one sample every `microseconds`; whether it took it.
    virtual bool setReportInterval(std::int64_t microseconds) = 0;
    // Starts delivering samples on the loop's thread; false when the device cannot be read.
    virtual bool attach(const std::shared_ptr<RunLoop>& loop, SampleHandler onSample) = 0;
    virtual void detach() = 0;

    static std::unique_ptr<Accelerometer> open(const AccelerometerInfo& info);
};

} // namespace ampette::hid
