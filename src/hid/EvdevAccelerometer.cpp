/*
 * Streams samples from an input event node. attach() opens the node, takes its starting values and
 * scale and registers with the run loop; each wake-up then drains the node through the decoder to
 * the sample handler. After lost events the axes are queried again, and a drain that ends in
 * anything but Drained detaches.
 */
#include "hid/EvdevAccelerometer.h"

#include "hid/SysfsAttribute.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ampette::hid {

namespace {

constexpr int axes[3] = {ABS_X, ABS_Y, ABS_Z};

// The axes' current values and the x axis's resolution, where the node answers the ioctl.
bool queryAxes(int fd, std::array<int, 3>& values, int& resolution)
{
    // One answering axis is enough for true; an axis that fails keeps the value the caller put
    // there.
    bool any = false;
    for (std::size_t i = 0; i < 3; ++i) {
        input_absinfo abs{};
        if (::ioctl(fd, EVIOCGABS(axes[i]), &abs) == 0) {
            values[i] = abs.value;
            if (i == 0)
                resolution = abs.resolution;
            any = true;
        }
    }
    return any;
}

} // namespace

EvdevAccelerometer::EvdevAccelerometer(AccelerometerInfo info) : info(std::move(info)) {}

EvdevAccelerometer::~EvdevAccelerometer() { detach(); }

bool EvdevAccelerometer::setReportInterval(std::int64_t microseconds)
{
    if (microseconds <= 0)
        return false;
    // Polled input drivers take their period in milliseconds, within their own limits.
    const auto poll = info.sysfsDir / "poll";
    // 10000 us gives 10 ms; 400 us rounds to 0 and is raised to 1.
    auto ms = std::max<long long>(1, std::llround(static_cast<double>(microseconds) / 1000.0));
    if (auto low = SysfsAttribute::readInteger(info.sysfsDir / "min"))
        ms = std::max(ms, *low);
    // A maximum of 0 or less counts as no limit. Applied last, the maximum wins over the minimum.
    if (auto high = SysfsAttribute::readInteger(info.sysfsDir / "max"); high && *high > 0)
        ms = std::min(ms, *high);
    return SysfsAttribute::write(poll, std::to_string(ms));
}

bool EvdevAccelerometer::attach(const std::shared_ptr<RunLoop>& runLoop, SampleHandler handler)
{
    if (fd >= 0 || !runLoop)
        return false;
    fd = ::open(info.devNode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::array<int, 3> values{};
    int resolution = 0;
    queryAxes(fd, values, resolution);
    // The driver's resolution goes before the fallback. At 256 units per g, a raw 256 becomes -1
    // g, as the decoder gets the negated scale.
    const double unitsPerG = resolution > 0 ? resolution : info.fallbackUnitsPerG;
    if (!(unitsPerG > 0)) {
        // Without a scale the values mean nothing in g.
        ::close(fd);
        fd = -1;
        return false;
    }
    // Gravity pointing down, as for every sensor here.
    decoder.emplace(values, -unitsPerG);
    onSample = std::move(handler);
    onRecord = [this](const std::uint8_t* record) {
        input_event event;
        // Copied out because the record is only a position in a byte buffer.
        std::memcpy(&event, record, sizeof event);
        decoder->feed(event, onSample);
    };
    sourceId = runLoop->add(fd, [this](short) { readEvents(); });
    loop = runLoop;
    return true;
}

void EvdevAccelerometer::readEvents()
{
    const auto status = reader.drain(fd, onRecord);
    // Must come before detach(), which destroys the decoder and closes the node. If the query
    // fails, the request stands and the next wake-up tries again.
    if (decoder->needsResync()) {
        std::array<int, 3> values{};
        int resolution = 0;
        if (queryAxes(fd, values, resolution))
            decoder->resync(values);
    }
    if (status != DescriptorReader::Status::Drained)
        detach();
}

void EvdevAccelerometer::detach()
{
    if (fd < 0)
        return;
    // Unregistered before the close, so the loop never polls a closed or reused descriptor number.
    if (auto runLoop = loop.lock())
        runLoop->remove(sourceId);
    ::close(fd);
    fd = -1;
    decoder.reset();
}

} // namespace ampette::hid
