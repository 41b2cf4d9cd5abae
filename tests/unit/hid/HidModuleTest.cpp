// The built module through its C interface, on recorded trees whose device nodes are FIFOs.
#include "HidTestSupport.h"
#include "hid/ampette_hid.h"

#include <dlfcn.h>
#include <linux/input.h>

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using ampette::test::FixtureTree;
using ampette::test::openWriterWhenRead;

namespace {

// Opens the built library at run time and looks its functions up by name, so the tests go through
// the exported symbols. Check both handle and complete before any call: if the library does not
// open, the constructor returns early with complete still true and the function pointers unset.
struct Module {
    Module() : handle(dlopen(AMPETTE_HID_MODULE, RTLD_NOW))
    {
        if (!handle)
            return;
        load(createWithRoots, "AmpetteHIDEventSystemClientCreateWithRoots");
        load(setMatching, "IOHIDEventSystemClientSetMatching");
        load(copyServices, "IOHIDEventSystemClientCopyServices");
        load(setProperty, "IOHIDServiceClientSetProperty");
        load(schedule, "IOHIDEventSystemClientScheduleWithRunLoop");
        load(registerBlock, "IOHIDEventSystemClientRegisterEventBlock");
        load(getType, "IOHIDEventGetType");
        load(getFloat, "IOHIDEventGetFloatValue");
        load(runLoopGetCurrent, "AmpetteHIDRunLoopGetCurrent");
        load(runLoopRun, "AmpetteHIDRunLoopRun");
        load(count, "AmpetteHIDServiceArrayGetCount");
        load(at, "AmpetteHIDServiceArrayGetValueAtIndex");
        load(releaseArray, "AmpetteHIDServiceArrayRelease");
        load(releaseClient, "AmpetteHIDClientRelease");
    }
    template <typename F>
    void load(F& f, const char* name)
    {
        // The pointer's type comes from the header but the symbol from a string, so the compiler
        // cannot notice a member paired with the wrong name.
        f = reinterpret_cast<F>(dlsym(handle, name));
        // One missing symbol keeps complete false for good, while the remaining ones are still
        // looked up.
        complete = complete && f;
    }

    void* handle;
    bool complete = true;
    decltype(&AmpetteHIDEventSystemClientCreateWithRoots) createWithRoots;
    decltype(&IOHIDEventSystemClientSetMatching) setMatching;
    decltype(&IOHIDEventSystemClientCopyServices) copyServices;
    decltype(&IOHIDServiceClientSetProperty) setProperty;
    decltype(&IOHIDEventSystemClientScheduleWithRunLoop) schedule;
    decltype(&IOHIDEventSystemClientRegisterEventBlock) registerBlock;
    decltype(&IOHIDEventGetType) getType;
    decltype(&IOHIDEventGetFloatValue) getFloat;
    decltype(&AmpetteHIDRunLoopGetCurrent) runLoopGetCurrent;
    decltype(&AmpetteHIDRunLoopRun) runLoopRun;
    decltype(&AmpetteHIDServiceArrayGetCount) count;
    decltype(&AmpetteHIDServiceArrayGetValueAtIndex) at;
    decltype(&AmpetteHIDServiceArrayRelease) releaseArray;
    decltype(&AmpetteHIDClientRelease) releaseClient;
};

// What the event callback saw, read back through the module's own accessors.
struct Received {
    const Module* module = nullptr;
    // Events arrive on the run loop's thread. The tests read these fields without the lock, which
    // is sound only after that thread has been joined.
    std::mutex mutex;
    std::vector<std::array<double, 3>> samples;
    std::vector<AmpetteHIDService*> services;
    std::vector<std::int32_t> types;
    int target = 0;

    // Static, because the C interface takes a plain function pointer; the object itself travels in
    // context.
    static void invoke(void* context, void* target, void*, AmpetteHIDService* service, AmpetteHIDEvent* event)
    {
        auto* self = static_cast<Received*>(context);
        std::lock_guard lock(self->mutex);
        const Module& m = *self->module;
        self->types.push_back(m.getType(event));
        self->services.push_back(service);
        // A field number carries the event type in its upper bits and the axis below it, so base,
        // base | 1 and base | 2 are x, y and z.
        constexpr std::uint32_t base = AMPETTE_HID_ACCELEROMETER_FIELD_BASE;
        constexpr std::uint32_t otherTypeBase = (AMPETTE_HID_EVENT_TYPE_ACCELEROMETER - 1)
                                                << AMPETTE_HID_FIELD_TYPE_SHIFT;
        self->samples.push_back({m.getFloat(event, base), m.getFloat(event, base | 1), m.getFloat(event, base | 2)});
        // Index 3 and a field of the neighbouring type must both read as zero. Otherwise the extra
        // -1 makes types differ from the list a test expects.
        if (m.getFloat(event, base | 3) != 0.0 || m.getFloat(event, otherTypeBase) != 0.0)
            self->types.push_back(-1); // a field the event does not have gave a value
        // Counts the events that brought back the address of this very field, so two events
        // registered with it leave 2. With a null target it stays 0.
        self->target += target == &self->target;
    }
};

const AmpetteHIDMatchingEntry accelerometer[] = {
    {AMPETTE_HID_PRIMARY_USAGE_PAGE_KEY, AMPETTE_HID_USAGE_PAGE_VENDOR},
    {AMPETTE_HID_PRIMARY_USAGE_KEY, AMPETTE_HID_USAGE_ACCELEROMETER},
};

// Schedules the client on a new thread's run loop and runs it there until nothing is left.
std::thread runOnThread(const Module& m, AmpetteHIDClient* client)
{
    // The schedule call belongs inside the new thread, as runLoopGetCurrent returns the loop of
    // the thread that calls it. The module is captured by reference, so the caller must join
    // before it goes out of scope.
    return std::thread([&m, client] {
        m.schedule(client, m.runLoopGetCurrent(), AMPETTE_HID_RUN_LOOP_DEFAULT_MODE);
        m.runLoopRun();
    });
}

void writeAll(int fd, const void* data, std::size_t size)
{
    // Writes this small reach a FIFO in one piece on Linux, so a short count is a failure and not
    // a reason to loop. The assertion leaves only this helper; the caller carries on.
    ASSERT_EQ(write(fd, data, size), static_cast<ssize_t>(size));
}

} // namespace

TEST(HidModule, MatchingSelectsTheAccelerometerServices)
{
    Module m;
    ASSERT_TRUE(m.handle && m.complete) << dlerror();
    FixtureTree tree("convertible");
    AmpetteHIDClient* client = m.createWithRoots(tree.sys().c_str(), tree.dev().c_str());
    ASSERT_NE(client, nullptr);

    struct Case {
        std::vector<AmpetteHIDMatchingEntry> entries;
        bool useNull;
        long services;
    } cases[] = {
        {{accelerometer[0], accelerometer[1]}, false, 1},
        {{}, true, 1},
        {{accelerometer[0], {AMPETTE_HID_PRIMARY_USAGE_KEY, AMPETTE_HID_USAGE_ACCELEROMETER + 1}}, false, 0},
        {{{"Transport", 1}}, false, 0},
    };
    // One client serves all the cases, so each new matching has to take the place of the one
    // before it.
    for (const auto& c : cases) {
        const AmpetteHIDMatching matching{c.entries.data(), static_cast<long>(c.entries.size())};
        m.setMatching(client, c.useNull ? nullptr : &matching);
        AmpetteHIDServiceArray* services = m.copyServices(client);
        ASSERT_NE(services, nullptr);
        EXPECT_EQ(m.count(services), c.services);
        EXPECT_EQ(m.at(services, c.services), nullptr); // past the end
        // The caller owns each copied array and releases it separately from the client.
        m.releaseArray(services);
    }
    m.releaseClient(client);

    FixtureTree none("");
    client = m.createWithRoots(none.sys().c_str(), none.dev().c_str());
    // With no service to report there is still an array, with a count of 0, and it needs releasing
    // like any other.
    AmpetteHIDServiceArray* services = m.copyServices(client);
    EXPECT_EQ(m.count(services), 0);
    m.releaseArray(services);
    m.releaseClient(client);
}

TEST(HidModule, ABufferedIioSensorDeliversItsScansAsEvents)
{
    Module m;
    ASSERT_TRUE(m.handle && m.complete) << dlerror();
    FixtureTree tree("convertible");
    const auto node = tree.makeNode("iio:device1");
    const std::filesystem::path dir = "sys/bus/iio/devices/iio:device1";

    AmpetteHIDClient* client = m.createWithRoots(tree.sys().c_str(), tree.dev().c_str());
    const AmpetteHIDMatching matching{accelerometer, 2};
    m.setMatching(client, &matching);
    AmpetteHIDServiceArray* services = m.copyServices(client);
    ASSERT_EQ(m.count(services), 1);
    AmpetteHIDService* service = m.at(services, 0);
    // The interval is in microseconds: 5000 is 5 ms, or 200 reports a second, which is the rate
    // looked for below.
    EXPECT_TRUE(m.setProperty(service, AMPETTE_HID_REPORT_INTERVAL_KEY, 5000));
    // A key the module does not know is refused, not silently accepted.
    EXPECT_FALSE(m.setProperty(service, "Colour", 5));
    m.releaseArray(services);
    EXPECT_EQ(tree.read(dir / "sampling_frequency"), "250"); // the first offered rate of at least 200

    Received received;
    received.module = &m;
    // The block points at received, so both must stay in scope until the thread has been joined.
    const AmpetteHIDEventBlock block{&Received::invoke, &received};
    m.registerBlock(client, &block, &received.target, nullptr);
    std::thread thread = runOnThread(m, client);

    // A FIFO's write end needs a reader at the other end, here the module, so the run loop is
    // started first.
    const int writer = openWriterWhenRead(node);
    ASSERT_GE(writer, 0);
    // Scans of x, y, z (12 bits in 16, shifted by 4) and the 8-byte timestamp.
    const std::int16_t raws[2][3] = {{-12, 40, 512}, {100, -2048, 2047}};
    for (const auto& r : raws) {
        // Three 2-byte samples take 6 bytes, 2 bytes of padding follow, and the timestamp fills
        // the last 8. Padding and timestamp stay zero.
        std::uint8_t scan[16] = {};
        for (int i = 0; i < 3; ++i) {
            // Multiplying by 16 is the shift by 4 done on a signed value. For -12 it gives -192,
            // stored as 0xFF40 and sent low byte first as 0x40, 0xFF. The extremes -2048 and 2047
            // still fit in 16 bits.
            const auto stored = static_cast<std::uint16_t>(r[i] * 16);
            scan[2 * i] = static_cast<std::uint8_t>(stored & 0xFF);
            scan[2 * i + 1] = static_cast<std::uint8_t>(stored >> 8);
        }
        writeAll(writer, scan, sizeof scan);
    }
    close(writer); // the device goes: the loop has nothing left and returns
    thread.join();

    EXPECT_EQ(tree.read(dir / "scan_elements/in_accel_x_en"), "1");
    EXPECT_EQ(tree.read(dir / "scan_elements/in_accel_z_en"), "1");
    EXPECT_EQ(tree.read(dir / "trigger/current_trigger"), "bmc150_accel-dev1");
    EXPECT_EQ(tree.read(dir / "buffer/enable"), "0"); // enabled while read, off once gone
    EXPECT_EQ(tree.read(dir / "buffer/length"), "128");

    // Fatal, since the checks below index both samples.
    ASSERT_EQ(received.samples.size(), 2u);
    EXPECT_EQ(received.types,
              (std::vector<std::int32_t>{AMPETTE_HID_EVENT_TYPE_ACCELEROMETER, AMPETTE_HID_EVENT_TYPE_ACCELEROMETER}));
    EXPECT_EQ(received.services, (std::vector<AmpetteHIDService*>{service, service}));
    EXPECT_EQ(received.target, 2);
    // Metres per second squared for one count, divided by standard gravity, gives g per count:
    // about 0.00195, so the 512 in the first scan is close to 1 g.
    const double unit = 0.019163 / 9.80665;
    // Mount matrix: device x = sensor y, device y = -sensor x; gravity pointing down.
    EXPECT_NEAR(received.samples[0][0], -40 * unit, 1e-12);
    EXPECT_NEAR(received.samples[0][1], -12 * unit, 1e-12);
    EXPECT_NEAR(received.samples[0][2], -512 * unit, 1e-12);
    // Traced for the second scan: the sensor's (100, -2048, 2047) becomes (-2048, -100, 2047)
    // through the mount matrix, and turning the sign gives (2048, 100, -2047).
    EXPECT_NEAR(received.samples[1][0], 2048 * unit, 1e-12);
    EXPECT_NEAR(received.samples[1][1], 100 * unit, 1e-12);
    EXPECT_NEAR(received.samples[1][2], -2047 * unit, 1e-12);
    m.releaseClient(client);
}

TEST(HidModule, AnInputAccelerometerDeliversEachReport)
{
    Module m;
    ASSERT_TRUE(m.handle && m.complete) << dlerror();
    FixtureTree tree("hp-laptop");
    const auto node = tree.makeNode("input/event5");

    AmpetteHIDClient* client = m.createWithRoots(tree.sys().c_str(), tree.dev().c_str());
    // No matching was set on this client, and the device is listed all the same.
    AmpetteHIDServiceArray* services = m.copyServices(client);
    ASSERT_EQ(m.count(services), 1);
    EXPECT_TRUE(m.setProperty(m.at(services, 0), AMPETTE_HID_REPORT_INTERVAL_KEY, 5000));
    m.releaseArray(services);
    // The same 5000 microseconds as for the other sensor, written here as a period and not as a
    // rate.
    EXPECT_EQ(tree.read("sys/class/input/event5/device/poll"), "5"); // milliseconds

    Received received;
    received.module = &m;
    const AmpetteHIDEventBlock block{&Received::invoke, &received};
    m.registerBlock(client, &block, nullptr, nullptr);
    std::thread thread = runOnThread(m, client);

    const int writer = openWriterWhenRead(node);
    ASSERT_GE(writer, 0);
    auto event = [](unsigned short type, unsigned short code, int value) {
        input_event e{};
        e.type = type;
        e.code = code;
        e.value = value;
        return e;
    };
    // The FIFO answers no ioctl: no resolution, so the driver's milli-g apply.
    const input_event events[] = {event(EV_ABS, ABS_X, 20), event(EV_ABS, ABS_Y, -30), event(EV_ABS, ABS_Z, 1010),
                                  event(EV_SYN, SYN_REPORT, 0), event(EV_ABS, ABS_Z, 400), event(EV_SYN, SYN_REPORT, 0)};
    // Six events make two reports, each closed by SYN_REPORT. The second one carries only z, so x
    // and y must keep the values of the first.
    writeAll(writer, events, sizeof events);
    close(writer);
    thread.join();

    ASSERT_EQ(received.samples.size(), 2u);
    // Milli-g become g with the sign turned: 20 gives -0.02, -30 gives 0.03 and 1010 gives -1.01.
    EXPECT_EQ(received.samples[0], (std::array<double, 3>{-0.02, 0.03, -1.01}));
    EXPECT_EQ(received.samples[1], (std::array<double, 3>{-0.02, 0.03, -0.4}));
    m.releaseClient(client);
}

TEST(HidModule, WithNothingToWatchTheRunLoopReturnsAtOnce)
{
    Module m;
    ASSERT_TRUE(m.handle && m.complete) << dlerror();
    FixtureTree tree("hp-laptop"); // no node in dev/: the device cannot be opened
    AmpetteHIDClient* client = m.createWithRoots(tree.sys().c_str(), tree.dev().c_str());
    std::thread thread = runOnThread(m, client);
    // The join is the check itself: a run loop that kept waiting would hang the test here.
    thread.join();
    m.releaseClient(client);
}
