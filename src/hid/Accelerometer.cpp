/*
 * Chooses the reader by info.kind: Iio gets IioAccelerometer, anything else EvdevAccelerometer.
 * The caller owns the result.
 */
#include "hid/Accelerometer.h"

#include "hid/EvdevAccelerometer.h"
#include "hid/IioAccelerometer.h"

namespace ampette::hid {

std::unique_ptr<Accelerometer> Accelerometer::open(const AccelerometerInfo& info)
{
    if (info.kind == AccelerometerInfo::Kind::Iio)
        return std::make_unique<IioAccelerometer>(info);
    return std::make_unique<EvdevAccelerometer>(info);
}

} // namespace ampette::hid
