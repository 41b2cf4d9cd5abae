/*
 * Reads a Linux IIO accelerometer and delivers samples in g. attach first tries the kernel buffer,
 * where whole scans arrive on the device node, and otherwise polls the raw sysfs files on a timer.
 * Either way one descriptor, fd, sits on the run loop, and its callback converts through toG
 * before calling the handler. The current mode records which way is in use, and detach relies on
 * it to undo the setup.
 */
#include "hid/IioAccelerometer.h"

#include "hid/SysfsAttribute.h"

#include <fcntl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>

namespace ampette::hid {

namespace fs = std::filesystem;

namespace {

constexpr double standardGravity = 9.80665;
constexpr const char* axisNames[3] = {"x", "y", "z"};

// The order of names is the order of preference. Passing an error code makes a failed lookup count
// as absent instead of throwing.
fs::path firstExisting(const fs::path& dir, std::initializer_list<const char*> names)
{
    std::error_code error;
    for (const char* name : names) {
        if (fs::exists(dir / name, error))
            return dir / name;
    }
    return {};
}

// Resetting to -1 lets cleanup run twice without closing a number that another file may have been
// given since.
void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

IioAccelerometer::IioAccelerometer(AccelerometerInfo info) : info(std::move(info)) {}

// The loop's callbacks hold a bare `this`, so they must be off the loop before the object goes.
IioAccelerometer::~IioAccelerometer() { detach(); }

// Picks the slowest listed rate that is at least the wanted one, else the fastest: from "12.5 25
// 50 100", 30 gives 50 and 400 gives 100. A bracketed range only clamps, ignoring its step: "[1 1
// 200]" turns 250 into 200. Text without usable numbers leaves the wanted rate as it is.
double IioAccelerometer::chooseFrequency(double wantedHz, const std::optional<std::string>& available)
{
    if (!available || available->empty())
        return wantedHz;
    std::string text = *available;
    const bool range = text.front() == '[';
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '[' || c == ']'; }, ' ');
    std::vector<double> values;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        if (auto v = SysfsAttribute::parseNumber(word); v && *v > 0)
            values.push_back(*v);
    }
    if (values.empty())
        return wantedHz;
    if (range) {
        if (values.size() != 3)
            return wantedHz;
        // "[min step max]"; a driver that gives the ends the other way round still means the
        // rates between them.
        const auto [low, high] = std::minmax(values[0], values[2]);
        return std::clamp(wantedHz, low, high);
    }
    std::sort(values.begin(), values.end());
    const auto it = std::lower_bound(values.begin(), values.end(), wantedHz);
    return it == values.end() ? values.back() : *it;
}

bool IioAccelerometer::setReportInterval(std::int64_t microseconds)
{
    if (microseconds <= 0)
        return false;
    // Kept even if the device refuses the rate, since pollInterval uses it for the timer.
    intervalUS = microseconds;
    if (current == Mode::Polled)
        armTimer();
    const fs::path file = firstExisting(info.sysfsDir, {"in_accel_sampling_frequency", "sampling_frequency"});
    // With no rate attribute, only the polling timer can follow the interval.
    if (file.empty())
        return current == Mode::Polled;
    const fs::path list = firstExisting(
        info.sysfsDir, {"in_accel_sampling_frequency_available", "sampling_frequency_available"});
    const double hz = chooseFrequency(1e6 / static_cast<double>(microseconds),
                                      list.empty() ? std::nullopt : SysfsAttribute::read(list));
    return SysfsAttribute::write(file, SysfsAttribute::formatNumber(hz));
}

// The offset is added before scaling, and the mount matrix then turns sensor axes into device
// axes. At rest a sensor reports the upward push against gravity, hence the minus: raw 1000 at
// scale 0.00980665 is 1 g, delivered as -1 with an identity matrix.
Sample IioAccelerometer::toG(const std::array<double, 3>& raw) const
{
    std::array<double, 3> sensor{};
    for (std::size_t i = 0; i < 3; ++i)
        sensor[i] = (raw[i] + info.offset[i]) * info.scale[i] / standardGravity;
    Sample device{};
    const auto& m = info.mountMatrix;
    for (std::size_t row = 0; row < 3; ++row)
        device[row] = -(m[row * 3] * sensor[0] + m[row * 3 + 1] * sensor[1] + m[row * 3 + 2] * sensor[2]);
    return device;
}

bool IioAccelerometer::attach(const std::shared_ptr<RunLoop>& runLoop, SampleHandler handler)
{
    if (current != Mode::Detached || !runLoop)
        return false;
    onSample = std::move(handler);
    if (attachBuffered(runLoop) || attachPolled(runLoop)) {
        loop = runLoop;
        return true;
    }
    onSample = nullptr;
    return false;
}

bool IioAccelerometer::attachBuffered(const std::shared_ptr<RunLoop>& runLoop)
{
    if (!info.bufferCapable)
        return false;
    // The node is exclusive: a second reader (a rotation service) gets EBUSY.
    fd = ::open(info.devNode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const fs::path dir = info.sysfsDir;
    const fs::path enable = dir / "buffer" / "enable";
    // The kernel refuses channel changes while the buffer runs, so one left on is stopped first.
    bool ok = SysfsAttribute::read(enable) != std::string("1") || SysfsAttribute::write(enable, "0");
    for (const char* axis : axisNames)
        ok = ok && SysfsAttribute::write(dir / "scan_elements" / (std::string("in_accel_") + axis + "_en"), "1");
    if (ok && !info.trigger.empty()) {
        const fs::path trigger = dir / "trigger" / "current_trigger";
        if (SysfsAttribute::read(trigger) == std::string())
            SysfsAttribute::write(trigger, info.trigger);
    }
    // The enabled channels determine a scan's layout, so it is read only after the axes are
    // switched on.
    if (ok)
        layout = IioScanLayout::fromScanElements(dir / "scan_elements");
    if (ok && layout) {
        SysfsAttribute::write(dir / "buffer" / "length", "128"); // room for bursts; the default may hold 2
        ok = SysfsAttribute::write(enable, "1");
    }
    // Closing the node leaves fd free for attachPolled, which stores its timer there.
    if (!ok || !layout) {
        layout.reset();
        closeFd(fd);
        return false;
    }
    reader.emplace(layout->scanBytes());
    onScan = [this](const std::uint8_t* scan) { onSample(toG(layout->decodeAccel(scan))); };
    sourceId = runLoop->add(fd, [this](short) { readBuffer(); });
    current = Mode::Buffered;
    return true;
}

// The raw files stay open between ticks. All three axes and the timer are required; if one fails,
// everything opened is closed again.
bool IioAccelerometer::attachPolled(const std::shared_ptr<RunLoop>& runLoop)
{
    for (std::size_t i = 0; i < 3; ++i) {
        const fs::path file = info.sysfsDir / (std::string("in_accel_") + axisNames[i] + "_raw");
        rawFds[i] = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    }
    fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    current = Mode::Polled;
    if (std::any_of(rawFds.begin(), rawFds.end(), [](int f) { return f < 0; }) || fd < 0 || !armTimer()) {
        current = Mode::Detached;
        for (int& raw : rawFds)
            closeFd(raw);
        closeFd(fd);
        return false;
    }
    sourceId = runLoop->add(fd, [this](short) { readRaw(); });
    return true;
}

// An interval that was asked for wins, then the device's own rate (50 Hz gives 20000), then the
// default. Rates below 1 Hz, zero included, are passed over.
std::int64_t IioAccelerometer::pollInterval() const
{
    if (intervalUS > 0)
        return intervalUS;
    const fs::path file = firstExisting(info.sysfsDir, {"in_accel_sampling_frequency", "sampling_frequency"});
    if (auto hz = file.empty() ? std::nullopt : SysfsAttribute::readNumber(file); hz && *hz >= 1.0)
        return static_cast<std::int64_t>(1e6 / *hz);
    return defaultPollIntervalUS;
}

bool IioAccelerometer::armTimer()
{
    // Polls at most once a millisecond. Seconds and nanoseconds are split because tv_nsec must
    // stay below a billion: 1500000 becomes 1 s and 500000000 ns. it_value must not be zero, which
    // would disarm the timer.
    const std::int64_t us = std::max<std::int64_t>(pollInterval(), 1000);
    itimerspec period{};
    period.it_interval.tv_sec = us / 1000000;
    period.it_interval.tv_nsec = (us % 1000000) * 1000;
    period.it_value = period.it_interval;
    return ::timerfd_settime(fd, 0, &period, nullptr) == 0;
}

void IioAccelerometer::readBuffer()
{
    const auto status = reader->drain(fd, onScan);
    if (status != DescriptorReader::Status::Drained)
        detach(); // the device went away
}

void IioAccelerometer::readRaw()
{
    // Reading the count clears the timer's readiness. Several missed ticks arrive as one count and
    // give one sample, with no catching up.
    std::uint64_t expirations = 0;
    if (::read(fd, &expirations, sizeof expirations) != static_cast<ssize_t>(sizeof expirations))
        return;
    std::array<double, 3> raw{};
    for (std::size_t i = 0; i < 3; ++i) {
        char text[32];
        // Reading from offset 0 makes sysfs produce a fresh value each time without reopening the
        // file.
        const ssize_t n = ::pread(rawFds[i], text, sizeof text - 1, 0);
        if (n < 0) {
            // These errors mean the device is gone. Any other failure drops the whole tick, so a
            // sample does not mix axes from different ticks.
            if (errno == ENODEV || errno == ENXIO || errno == ENOENT)
                detach();
            return; // a busy sensor: try again next tick
        }
        const auto value = SysfsAttribute::parseNumber(std::string_view(text, static_cast<std::size_t>(n)));
        if (!value)
            return;
        raw[i] = *value;
    }
    onSample(toG(raw));
}

void IioAccelerometer::detach()
{
    if (current == Mode::Detached)
        return;
    // The source leaves the loop before fd is closed, or the loop could watch a closed or reused
    // number. The loop may already be gone, and then there is nothing to remove.
    if (auto runLoop = loop.lock())
        runLoop->remove(sourceId);
    if (current == Mode::Buffered)
        SysfsAttribute::write(info.sysfsDir / "buffer" / "enable", "0");
    closeFd(fd);
    for (int& raw : rawFds)
        closeFd(raw);
    layout.reset();
    reader.reset();
    current = Mode::Detached;
}

} // namespace ampette::hid
