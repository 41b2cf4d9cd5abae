/*
 * Declares an accelerometer that passes samples from an event node to one handler while attached
 * to a run loop.
 */
#pragma once

#include "hid/Accelerometer.h"
#include "hid/AccelerometerDiscovery.h"
#include "hid/DescriptorReader.h"
#include "hid/EvdevDecoder.h"

#include <optional>

namespace ampette::hid {

// An input device that reports acceleration (INPUT_PROP_ACCELEROMETER), read from its event node.
class EvdevAccelerometer final : public Accelerometer {
public:
    explicit EvdevAccelerometer(AccelerometerInfo info);
    ~EvdevAccelerometer() override;

    bool setReportInterval(std::int64_t microseconds) override;
    bool attach(const std::shared_ptr<RunLoop>& loop, SampleHandler onSample) override;
    void detach() override;

private:
    void readEvents();

    AccelerometerInfo info;
    // Weak, so that the sensor does not keep its loop alive.
    std::weak_ptr<RunLoop> loop;
    int sourceId = 0;
    // -1 while detached; attach() and detach() both go by it.
    int fd = -1;
    // Filled by attach(), once the open node has given the scale.
    std::optional<EvdevDecoder> decoder;
    DescriptorReader reader{sizeof(input_event)};
    std::function<void(const std::uint8_t*)> onRecord;
    SampleHandler onSample;
};

} // namespace ampette::hid
