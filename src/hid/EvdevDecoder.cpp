/*
 * Folds axis events into the latest values and emits them as a sample at SYN_REPORT. After
 * SYN_DROPPED it ignores everything through the next SYN_REPORT, then asks its owner for a
 * resync().
 */
#include "hid/EvdevDecoder.h"

namespace ampette::hid {

EvdevDecoder::EvdevDecoder(std::array<int, 3> initial, double unitsPerG) : current(initial), unitsPerG(unitsPerG) {}

void EvdevDecoder::feed(const input_event& event, const SampleHandler& onSample)
{
    if (event.type == EV_SYN) {
        if (event.code == SYN_DROPPED) {
            dropping = true;
        } else if (event.code == SYN_REPORT) {
            if (dropping) {
                dropping = false;
                resyncWanted = true;
                return;
            }
            // With 256 units per g, a current x of 128 gives 0.5.
            onSample({current[0] / unitsPerG, current[1] / unitsPerG, current[2] / unitsPerG});
        }
        return;
    }
    if (event.type != EV_ABS || dropping)
        return;
    // Unchanged axes send no event, so their last value must be kept.
    if (event.code == ABS_X)
        current[0] = event.value;
    else if (event.code == ABS_Y)
        current[1] = event.value;
    else if (event.code == ABS_Z)
        current[2] = event.value;
}

void EvdevDecoder::resync(const std::array<int, 3>& values)
{
    current = values;
    resyncWanted = false;
}

} // namespace ampette::hid
