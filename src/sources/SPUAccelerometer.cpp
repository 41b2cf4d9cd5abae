/*
 * Loads the accelerometer module at run time and turns its raw events into x, y and z samples. The
 * module's functions are resolved by name into one table, kept behind a mutex for the whole
 * process, and hidFunctions() hands out copies of it. Callers pass such a copy to handleHIDEvent,
 * which reads events through it.
 */
#include "sources/SPUAccelerometer.h"

#include <dlfcn.h>

#include <mutex>
#include <system_error>

namespace ampette::SPUAccelerometer {

namespace {

// The cast takes its type from the field passed in, so each field of Syms must be declared with
// the signature of the module's function of that name.
template <typename F>
bool lookUp(void* handle, const char* name, F& slot)
{
    void* address = dlsym(handle, name);
    if (!address)
        return false;
    slot = reinterpret_cast<F>(address);
    return true;
}

std::optional<Syms> load(const std::filesystem::path& path)
{
    // Mode 2: every symbol resolved at once. The library is never closed.
    static_assert(RTLD_NOW == 2);
    void* handle = dlopen(path.c_str(), RTLD_NOW);
    if (!handle)
        return std::nullopt;
    Syms syms{};
    // The chain stops at the first missing name, and the partly filled table is then dropped.
    const bool complete = lookUp(handle, "IOHIDEventSystemClientCreate", syms.create)
        && lookUp(handle, "IOHIDEventSystemClientSetMatching", syms.setMatching)
        && lookUp(handle, "IOHIDEventSystemClientCopyServices", syms.copyServices)
        && lookUp(handle, "IOHIDServiceClientSetProperty", syms.serviceSetProp)
        && lookUp(handle, "IOHIDEventSystemClientScheduleWithRunLoop", syms.schedule)
        && lookUp(handle, "IOHIDEventSystemClientRegisterEventBlock", syms.registerBlock)
        && lookUp(handle, "IOHIDEventGetType", syms.eventGetType)
        && lookUp(handle, "IOHIDEventGetFloatValue", syms.eventGetFloat)
        && lookUp(handle, "AmpetteHIDRunLoopGetCurrent", syms.runLoopGetCurrent)
        && lookUp(handle, "AmpetteHIDRunLoopRun", syms.runLoopRun)
        && lookUp(handle, "AmpetteHIDServiceArrayGetCount", syms.arrayGetCount)
        && lookUp(handle, "AmpetteHIDServiceArrayGetValueAtIndex", syms.arrayGetValueAtIndex)
        && lookUp(handle, "AmpetteHIDServiceArrayRelease", syms.arrayRelease)
        && lookUp(handle, "AmpetteHIDClientRelease", syms.clientRelease);
    if (!complete)
        return std::nullopt;
    return syms;
}

struct Table {
    std::mutex mutex;
    // Kept apart from `syms` to tell a load that failed from one not yet tried.
    bool loaded = false;
    std::optional<Syms> syms;
    std::optional<std::filesystem::path> modulePath;
};

Table& table()
{
    static Table instance;
    return instance;
}

} // namespace

// For /opt/app/bin/run this gives /opt/app/bin/../lib/ampette/ampette-hid.so. The path is empty
// when the link can't be read, which hidFunctions() takes as no module.
std::filesystem::path defaultModulePath()
{
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    return exe.parent_path() / ".." / "lib" / "ampette" / "ampette-hid.so";
}

std::optional<Syms> hidFunctions()
{
    Table& t = table();
    // Held during the load as well, so that threads arriving together wait for a single load and
    // share its result.
    std::lock_guard lock(t.mutex);
    if (!t.loaded) {
        const auto path = t.modulePath ? *t.modulePath : defaultModulePath();
        t.syms = path.empty() ? std::nullopt : load(path);
        // Set after a failure too: a missing module is not looked for again until the table is
        // reset.
        t.loaded = true;
    }
    return t.syms;
}

void resetHIDFunctionsForTesting(std::optional<std::filesystem::path> modulePath)
{
    Table& t = table();
    std::lock_guard lock(t.mutex);
    t.loaded = false;
    // Copies handed out earlier keep working, because the library they point into stays open.
    t.syms.reset();
    t.modulePath = std::move(modulePath);
}

const std::map<std::string, std::int64_t>& accelerometerMatching()
{
    // Lives until the process ends, so callers may keep pointers to the key strings, as
    // SlapDetector::start does while it builds its entries.
    static const std::map<std::string, std::int64_t> matching{
        {AMPETTE_HID_PRIMARY_USAGE_PAGE_KEY, AMPETTE_HID_USAGE_PAGE_VENDOR},
        {AMPETTE_HID_PRIMARY_USAGE_KEY, AMPETTE_HID_USAGE_ACCELEROMETER},
    };
    return matching;
}

void handleHIDEvent(void* /*target*/, void* /*refcon*/, AmpetteHIDService* /*service*/, AmpetteHIDEvent* event,
                    const Syms& syms, std::int32_t eventType, std::uint32_t fieldBase,
                    const SampleCallback& onSample)
{
    if (!event)
        return;
    if (syms.eventGetType(event) != eventType)
        return;
    const double x = syms.eventGetFloat(event, fieldBase);
    // The low two bits of the field number choose the axis: 0 for x, 1 for y, 2 for z. This needs
    // a `fieldBase` with both bits clear; a base of 0x10 would give 0x10, 0x11 and 0x12.
    const double y = syms.eventGetFloat(event, fieldBase | 1);
    const double z = syms.eventGetFloat(event, fieldBase | 2);
    onSample(x, y, z);
}

} // namespace ampette::SPUAccelerometer
