#pragma once

#include "hid/Accelerometer.h"

#include <linux/input.h>

#include <array>

namespace ampette::hid {

// Turns an accelerometer's input events into samples: the axes' latest values at each
// SYN_REPORT, divided by the units per g. After the kernel dropped events, the values are
// stale until resync() gives fresh ones.
class EvdevDecoder {
public:
    EvdevDecoder(std::array<int, 3> initial, double unitsPerG);

    void feed(const input_event& event, const SampleHandler& onSample);

    bool needsResync() const { return resyncWanted; }
    void resync(const std::array<int, 3>& values);

private:
    std::array<int, 3> current;
    double unitsPerG;
    bool dropping = false;
    bool resyncWanted = false;
};

} // namespace ampette::hid
