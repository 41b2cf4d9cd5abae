#include "ManualMainLoop.h"
#include "sources/SPUAccelerometer.h"
#include "sources/SlapDetector.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace ampette;
using ampette::test::ManualClock;
using ampette::test::ManualMainLoop;

namespace {

// Cut to the length that a comm file can hold; the full name has 16 characters, so
// sensorThreadExists would never find it uncut.
const std::string kernelThreadName = std::string(SlapDetector::threadName).substr(0, 15);

std::vector<std::string> threadNames()
{
    std::vector<std::string> names;
    std::error_code error;
    // Threads can end during the walk. The error_code forms turn a failed step into the end of the
    // loop instead of an exception.
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error)) {
        std::ifstream comm(it->path() / "comm");
        std::string name;
        // A thread that ends between the listing and the opening leaves nothing to read, and so
        // adds no name.
        if (std::getline(comm, name))
            names.push_back(name);
    }
    return names;
}

bool sensorThreadExists()
{
    const auto names = threadNames();
    return std::find(names.begin(), names.end(), kernelThreadName) != names.end();
}

// Polls in real time, not on the ManualClock, because it waits for work done by other threads. The
// condition is tested before the deadline, so one that already holds succeeds whatever the
// timeout.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string tracePath(const char* name)
{
    return (std::filesystem::path(AMPETTE_TEST_DATA) / "slap" / name).string();
}

// The stand-in module's own controls, reached through the handle the loader shares with the
// detector's table.
struct FakeModule {
    // Nothing here closes the handle, so the module stays loaded from one test to the next.
    explicit FakeModule(const char* path) : handle(dlopen(path, RTLD_NOW))
    {
        if (!handle)
            return;
        configure = reinterpret_cast<decltype(configure)>(dlsym(handle, "ampette_fake_hid_configure"));
        finish = reinterpret_cast<decltype(finish)>(dlsym(handle, "ampette_fake_hid_finish"));
        stat = reinterpret_cast<decltype(stat)>(dlsym(handle, "ampette_fake_hid_stat"));
    }
    bool ready() const { return handle && configure && finish && stat; }

    void* handle;
    // The tests pass hold as true where the sensor thread must still exist after the slap, and as
    // false where they wait for runLoopsRunning to fall to 0.
    void (*configure)(const char* trace, int services, double rate, bool hold, bool otherEvents) = nullptr;
    void (*finish)() = nullptr;
    long (*stat)(const char* name) = nullptr;
};

class SlapSensor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fake.ready()) << dlerror();
        SPUAccelerometer::resetHIDFunctionsForTesting(std::filesystem::path(AMPETTE_FAKE_HID));
        // The module outlives each test, so its count is taken here as a baseline and
        // clientsCreated() reports only the difference.
        createdBefore = fake.stat("clientsCreated");
        // The detector is created but not started, which leaves each test room to configure the
        // module first. The callback fills a vector without a lock, which relies on slaps being
        // reported on the main thread.
        detector = SlapDetector::create(loop, clock, [this] {
            slapThreads.push_back(std::this_thread::get_id());
        });
    }

    void TearDown() override
    {
        // The thread holds the detector until its run loop returns; then the detector goes and
        // releases the client.
        fake.finish();
        detector.reset();
        EXPECT_TRUE(waitFor([&] { return fake.stat("clientsLive") == 0; }));
        // A leftover thread would be found by its name in the next test of the same process, and
        // would break the one that expects no sensor thread.
        EXPECT_TRUE(waitFor([] { return !sensorThreadExists(); }));
        SPUAccelerometer::resetHIDFunctionsForTesting();
    }

    long clientsCreated() const { return fake.stat("clientsCreated") - createdBefore; }

    FakeModule fake{AMPETTE_FAKE_HID};
    ManualClock clock;
    // Built from the clock, so the clock has to be declared above it.
    ManualMainLoop loop{clock};
    std::shared_ptr<SlapDetector> detector;
    std::vector<std::thread::id> slapThreads;
    long createdBefore = 0;
};

} // namespace

TEST_F(SlapSensor, TheSensorThreadCarriesASlapToTheMainThread)
{
    fake.configure(tracePath("single-slap-firm.trace").c_str(), 1, 0, true, false);
    detector->start();

    EXPECT_TRUE(detector->isAvailable);
    EXPECT_NE(detector->client, nullptr);
    ASSERT_NE(detector->thread, nullptr);
    EXPECT_EQ(detector->thread->name(), "com.ampette.slap");
    EXPECT_EQ(detector->thread->stackSize(), 262144u);

    // Repeated to give the writes a chance to overlap the reads; a thread sanitizer build would
    // report an unsynchronised access.
    for (int i = 0; i < 100; ++i)
        detector->setEnabled(true); // written here while the sensor thread reads it

    // The slap waits for the loop to run, and the loop runs only inside this call, which is why
    // the recorded thread is this one. Comparing the whole vector below also checks that one slap,
    // not several, had arrived by then.
    ASSERT_TRUE(loop.runUntil([&] { return !slapThreads.empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(slapThreads, std::vector<std::thread::id>{std::this_thread::get_id()});

    // The kernel keeps 15 bytes of the name.
    EXPECT_TRUE(sensorThreadExists());
    EXPECT_EQ(kernelThreadName, "com.ampette.sla");
#if defined(__SANITIZE_THREAD__)
    EXPECT_GE(fake.stat("stackSize"), 262144); // the sanitizer adds room of its own to each stack
#else
    EXPECT_EQ(fake.stat("stackSize"), 262144);
#endif
    EXPECT_EQ(fake.stat("reportInterval0"), SlapDetector::reportIntervalUS);
    // The slap can be reported while samples are still coming, so the count is awaited rather than
    // read once.
    EXPECT_TRUE(waitFor([&] { return fake.stat("eventsDelivered") >= 600; }));
    EXPECT_EQ(clientsCreated(), 1);

    // A second start changes nothing.
    auto* thread = detector->thread.get();
    detector->start();
    EXPECT_EQ(detector->thread.get(), thread);
    EXPECT_EQ(clientsCreated(), 1);
}

// With no service to read, start() creates a client, finds nothing and releases it before it
// returns. That is why the counters are checked at once, without waitFor.
TEST_F(SlapSensor, NoAccelerometerMeansNoThreadAndNoSlap)
{
    fake.configure(tracePath("single-slap-firm.trace").c_str(), 0, 0, false, false);
    detector->start();
    EXPECT_FALSE(detector->isAvailable);
    EXPECT_EQ(detector->client, nullptr);
    EXPECT_EQ(detector->thread, nullptr);
    EXPECT_EQ(clientsCreated(), 1);
    EXPECT_EQ(fake.stat("clientsLive"), 0); // released again
    EXPECT_FALSE(sensorThreadExists());
    EXPECT_EQ(fake.stat("runLoopsRunning"), 0);
    // Gives anything queued or timed on the loop its chance to run, so that the empty list means
    // something.
    loop.advance(5.0);
    EXPECT_TRUE(slapThreads.empty());
}

TEST_F(SlapSensor, AModuleWithoutOneFunctionGivesNoTable)
{
    SPUAccelerometer::resetHIDFunctionsForTesting(std::filesystem::path(AMPETTE_FAKE_HID_INCOMPLETE));
    EXPECT_FALSE(SPUAccelerometer::hidFunctions().has_value());
    // This library has counters of its own, apart from the fixture's module. Its controls all
    // load; what it lacks is a function that hidFunctions() requires, so start() gives up before
    // it creates a client.
    FakeModule incomplete(AMPETTE_FAKE_HID_INCOMPLETE);
    ASSERT_TRUE(incomplete.ready());
    incomplete.configure(tracePath("single-slap-firm.trace").c_str(), 1, 0, false, false);
    detector->start();
    EXPECT_FALSE(detector->isAvailable);
    EXPECT_EQ(detector->thread, nullptr);
    EXPECT_EQ(incomplete.stat("clientsCreated"), 0);

    SPUAccelerometer::resetHIDFunctionsForTesting(std::filesystem::path(AMPETTE_BINARY_DIR) / "no-such-module.so");
    EXPECT_FALSE(SPUAccelerometer::hidFunctions().has_value());
}

TEST_F(SlapSensor, OnlyAccelerometerEventsOfEveryServiceReachTheDetector)
{
    // Between the samples of a quiet scene, the stand-in slips in events of another type with
    // 40 g on every field, and absent events; two services take turns.
    fake.configure(tracePath("typing.trace").c_str(), 2, 0, false, true);
    detector->start();
    ASSERT_TRUE(detector->isAvailable);
    // Both halves are needed: no run loop is running before the thread gets going either, and the
    // event count alone could be met with samples still to come.
    EXPECT_TRUE(waitFor([&] { return fake.stat("eventsDelivered") >= 1000 && fake.stat("runLoopsRunning") == 0; }));
    // A wrongly detected slap would be waiting in the loop; without this call the list would be
    // empty in any case.
    loop.runPending();
    EXPECT_TRUE(slapThreads.empty());
    EXPECT_EQ(fake.stat("reportInterval0"), 5000);
    EXPECT_EQ(fake.stat("reportInterval1"), 5000);
}

TEST_F(SlapSensor, WithTheFlagOffSamplesArriveAndAreIgnored)
{
    detector->setEnabled(false);
    fake.configure(tracePath("single-slap-hard.trace").c_str(), 1, 0, false, false);
    detector->start();
    ASSERT_TRUE(detector->isAvailable);
    // Events are still delivered with the flag off, so the flag stops the detection and not the
    // sensor thread.
    EXPECT_TRUE(waitFor([&] { return fake.stat("eventsDelivered") >= 600 && fake.stat("runLoopsRunning") == 0; }));
    loop.runPending();
    EXPECT_TRUE(slapThreads.empty());
}

TEST(SlapSensorModule, TheBuiltModuleLoadsFromItsPlaceBesideTheProgram)
{
    // Test programs sit one folder below the build tree's top, as the program does in bin/.
    SPUAccelerometer::resetHIDFunctionsForTesting();
    const auto path = SPUAccelerometer::defaultModulePath();
    EXPECT_EQ(path.filename(), "ampette-hid.so");
    EXPECT_EQ(path.parent_path().filename(), "ampette");
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_TRUE(SPUAccelerometer::hidFunctions().has_value());
    SPUAccelerometer::resetHIDFunctionsForTesting();
}

namespace {

// Passed off as an AmpetteHIDEvent; only the functions in plainEventSyms look inside, and they
// cast it back.
struct PlainEvent {
    std::int32_t type;
    double values[3];
};

// At namespace scope because the lambdas below capture nothing.
std::vector<std::uint32_t> fieldsAsked;

SPUAccelerometer::Syms plainEventSyms()
{
    SPUAccelerometer::Syms syms{};
    syms.eventGetType = [](const AmpetteHIDEvent* e) { return reinterpret_cast<const PlainEvent*>(e)->type; };
    syms.eventGetFloat = [](const AmpetteHIDEvent* e, std::uint32_t field) {
        fieldsAsked.push_back(field);
        // The low four bits choose the value and the high part adds the event type. Asking for
        // base | 1 on {0.25, -0.5, -1.0} gives the type minus 0.5, so a wrong type or index in the
        // field shows in the result.
        return reinterpret_cast<const PlainEvent*>(e)->values[field & 0xF] +
               static_cast<double>(field >> AMPETTE_HID_FIELD_TYPE_SHIFT);
    };
    return syms;
}

} // namespace

TEST(SlapSensorEvents, AnAccelerometerEventGivesItsThreeFieldsOthersNothing)
{
    const auto syms = plainEventSyms();
    std::vector<std::array<double, 3>> samples;
    const SPUAccelerometer::SampleCallback record = [&](double x, double y, double z) { samples.push_back({x, y, z}); };

    constexpr std::int32_t type = AMPETTE_HID_EVENT_TYPE_ACCELEROMETER;
    constexpr std::uint32_t base = AMPETTE_HID_ACCELEROMETER_FIELD_BASE;
    PlainEvent other{type - 1, {1, 2, 3}};
    // An absent event comes first, then one of another type. Neither may reach the callback, and
    // fieldsAsked staying empty shows that the type is checked before any value is read.
    SPUAccelerometer::handleHIDEvent(nullptr, nullptr, nullptr, nullptr, syms, type, base, record);
    SPUAccelerometer::handleHIDEvent(nullptr, nullptr, nullptr, reinterpret_cast<AmpetteHIDEvent*>(&other), syms, type,
                                     base, record);
    EXPECT_TRUE(samples.empty());
    EXPECT_TRUE(fieldsAsked.empty());

    // These fractions are exact in binary, so the sums can be compared with plain equality.
    PlainEvent accel{type, {0.25, -0.5, -1.0}};
    SPUAccelerometer::handleHIDEvent(nullptr, nullptr, nullptr, reinterpret_cast<AmpetteHIDEvent*>(&accel), syms, type,
                                     base, record);
    EXPECT_EQ(fieldsAsked, (std::vector<std::uint32_t>{base, base | 1, base | 2}));
    ASSERT_EQ(samples.size(), 1u);
    // Each value comes back with the event type the field named added to it.
    EXPECT_EQ(samples[0], (std::array<double, 3>{type + 0.25, type - 0.5, type - 1.0}));
}

TEST(SlapSensorEvents, TheForwarderDropsSamplesOnceTheDetectorIsGone)
{
    ManualClock clock;
    ManualMainLoop loop(clock);
    auto detector = SlapDetector::create(loop, clock, [] {});
    const std::weak_ptr<SlapDetector> weak = detector;
    SlapDetector::handleSampleForwarder(weak, 0.0, 0.0, -1.0);
    // One sample in the window proves that the forwarder reaches a living detector, which gives
    // the silent call after reset() its meaning.
    EXPECT_EQ(detector->state().windowFilled, 1);
    detector.reset();
    SlapDetector::handleSampleForwarder(weak, 0.0, 0.0, -1.0); // nothing to reach, nothing happens
    EXPECT_TRUE(weak.expired());
}
