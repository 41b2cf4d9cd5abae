// The sensor thread's cost at 200 samples a second, through the accelerometer module's device
// code on a recorded IIO tree, with every sample going on to the slap detector as in the program:
//   polled:   the raw sysfs values read on the module's own timer (no device node),
//   buffered: 16-byte scans written into a FIFO standing for /dev/iio:deviceN, one every 5 ms.
// One iteration is one second of samples; its time is the sensor thread's CPU time over that
// second (from the thread's scheduler clock, so other load on the machine does not count), so
// "Time" reads directly as the thread's share of a core: 10 ms is 1 %. A bare thread woken by a
// 5 ms timer gives the floor any 200-a-second reader pays on the machine.
#include "HidTestSupport.h"
#include "ManualMainLoop.h"
#include "hid/Accelerometer.h"
#include "hid/AccelerometerDiscovery.h"
#include "hid/RunLoop.h"
#include "sources/SlapDetector.h"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {

using ampette::hid::Accelerometer;
using ampette::hid::RunLoop;
using ampette::test::FixtureTree;

constexpr long samplesPerSecond = 200;
constexpr long periodNs = 1'000'000'000 / samplesPerSecond;

double seconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void sleepUntil(timespec& at, long addNs)
{
    at.tv_nsec += addNs;
    at.tv_sec += at.tv_nsec / 1'000'000'000;
    at.tv_nsec %= 1'000'000'000;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

// The convertible's base sensor, opened the way the program opens it, delivering into a real
// detector on a thread of its own.
class SensorUnderTest {
public:
    explicit SensorUnderTest(bool buffered)
        : tree("convertible"), loop(std::make_shared<RunLoop>()),
          detector(ampette::SlapDetector::create(mainLoop, clock, [] {}))
    {
        if (buffered)
            node = tree.makeNode("iio:device1");
        const auto infos = ampette::hid::discoverAccelerometers(tree.sys(), tree.dev());
        if (infos.size() != 1)
            return;
        sensor = Accelerometer::open(infos[0]);
        sensor->setReportInterval(ampette::SlapDetector::reportIntervalUS);
        attached = sensor->attach(loop, [this](const ampette::hid::Sample& s) {
            detector->handleSample(s[0], s[1], s[2]);
            samples.fetch_add(1, std::memory_order_relaxed);
        });
        if (!attached)
            return;
        if (buffered && (writer = ampette::test::openWriterWhenRead(node)) < 0)
            return;
        thread = std::thread([this] { loop->run(); });
        running = pthread_getcpuclockid(thread.native_handle(), &threadClock) == 0;
    }
    ~SensorUnderTest()
    {
        loop->stop();
        if (thread.joinable())
            thread.join();
        if (sensor)
            sensor->detach();
        if (writer >= 0)
            ::close(writer);
    }

    bool ready() const { return running; }
    clockid_t cpuClock() const { return threadClock; }
    long delivered() const { return samples.load(std::memory_order_relaxed); }

    // One scan of x, y, z (12 bits stored in 16, shifted by 4) and the 8-byte timestamp.
    bool writeScan(std::int64_t timestampNs)
    {
        std::uint8_t scan[16] = {};
        const std::int16_t raw[3] = {-12, 40, 512};
        for (int i = 0; i < 3; ++i) {
            const auto stored = static_cast<std::uint16_t>(raw[i] * 16);
            scan[2 * i] = static_cast<std::uint8_t>(stored & 0xFF);
            scan[2 * i + 1] = static_cast<std::uint8_t>(stored >> 8);
        }
        std::memcpy(scan + 8, &timestampNs, sizeof timestampNs);
        return ::write(writer, scan, sizeof scan) == static_cast<ssize_t>(sizeof scan);
    }

private:
    FixtureTree tree;
    ampette::test::ManualClock clock;
    ampette::test::ManualMainLoop mainLoop{clock};
    std::shared_ptr<RunLoop> loop;
    std::shared_ptr<ampette::SlapDetector> detector;
    std::unique_ptr<Accelerometer> sensor;
    std::filesystem::path node;
    std::atomic<long> samples{0};
    std::thread thread;
    clockid_t threadClock{};
    int writer = -1;
    bool attached = false;
    bool running = false;
};

// Runs the benchmark's iterations, `second` filling each with one second of samples, and sets
// each iteration's time to the CPU time `cpuClock` gained over it; `delivered` counts samples.
template <typename Second>
void timeThread(benchmark::State& state, clockid_t cpuClock, Second second,
                const std::function<long()>& delivered = {})
{
    timespec at{};
    clock_gettime(CLOCK_MONOTONIC, &at);
    sleepUntil(at, 100'000'000); // past the first ticks
    const double wall0 = seconds(CLOCK_MONOTONIC);
    const long samples0 = delivered ? delivered() : 0;
    double cpuTotal = 0;
    for (auto _ : state) {
        const double cpu0 = seconds(cpuClock);
        if (!second(at))
            return;
        const double cpu = seconds(cpuClock) - cpu0;
        cpuTotal += cpu;
        state.SetIterationTime(cpu);
    }
    const double wall = seconds(CLOCK_MONOTONIC) - wall0;
    const double share = cpuTotal / wall;
    if (delivered)
        state.counters["samples/s"] = static_cast<double>(delivered() - samples0) / wall;
    state.counters["core%"] = share * 100.0;
    state.counters["us/sample"] = share * 1e6 / samplesPerSecond;
}

void measure(benchmark::State& state, bool buffered)
{
    SensorUnderTest sensor(buffered);
    if (!sensor.ready()) {
        state.SkipWithError("the fixture sensor could not be opened");
        return;
    }
    const auto second = [&](timespec& at) {
        if (!buffered) {
            sleepUntil(at, 1'000'000'000);
            return true;
        }
        for (long i = 0; i < samplesPerSecond; ++i) {
            sleepUntil(at, periodNs);
            if (!sensor.writeScan(static_cast<std::int64_t>(at.tv_sec) * 1'000'000'000 + at.tv_nsec)) {
                state.SkipWithError("writing a scan failed");
                return false;
            }
        }
        // Lets the last scan be read before the thread's clock is read.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    };
    timeThread(state, sensor.cpuClock(), second, [&] { return sensor.delivered(); });
}

void BM_polledSysfs(benchmark::State& state) { measure(state, false); }
void BM_bufferedNode(benchmark::State& state) { measure(state, true); }

// The floor on this machine: a thread that only wakes on a 5 ms timer and reads it.
void BM_bareTimerThread(benchmark::State& state)
{
    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    itimerspec period{};
    period.it_interval.tv_nsec = periodNs;
    period.it_value = period.it_interval;
    std::atomic<bool> stop{false};
    std::thread thread([&] {
        std::uint64_t expirations = 0;
        while (!stop.load() && ::read(timer, &expirations, sizeof expirations) > 0) {
        }
    });
    clockid_t cpuClock{};
    pthread_getcpuclockid(thread.native_handle(), &cpuClock);
    timerfd_settime(timer, 0, &period, nullptr);
    timeThread(state, cpuClock, [](timespec& at) {
        sleepUntil(at, 1'000'000'000);
        return true;
    });
    stop = true;
    thread.join();
    ::close(timer);
}

// Five seconds of samples a run, three runs: min and median beside the mean.
#define SENSOR_BENCHMARK(name)                                                                            \
    BENCHMARK(name)                                                                                       \
        ->UseManualTime()                                                                                 \
        ->Unit(benchmark::kMillisecond)                                                                   \
        ->Iterations(5)                                                                                   \
        ->Repetitions(3)                                                                                  \
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })

SENSOR_BENCHMARK(BM_polledSysfs);
SENSOR_BENCHMARK(BM_bufferedNode);
SENSOR_BENCHMARK(BM_bareTimerThread);

} // namespace
