// The exported C interface of the accelerometer module.
#include "hid/ampette_hid.h"

#include "hid/Accelerometer.h"
#include "hid/AccelerometerDiscovery.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// C linkage keeps the names unmangled for lookup at run time, and default visibility exports them
// even where the build hides symbols.
#define AMPETTE_HID_EXPORT extern "C" __attribute__((visibility("default")))

using ampette::hid::Accelerometer;
using ampette::hid::RunLoop;
using ampette::hid::Sample;

// Shared by the client and any service arrays copied from it, so a service, with its device, lives
// until the last of them lets go.
struct AmpetteHIDService {
    std::unique_ptr<Accelerometer> device;
    std::map<std::string, std::int64_t> properties;
};

struct AmpetteHIDServiceArray {
    std::vector<std::shared_ptr<AmpetteHIDService>> items;
};

struct AmpetteHIDEvent {
    std::int32_t type;
    double values[3];
};

struct AmpetteHIDRunLoop {
    std::shared_ptr<RunLoop> loop;
};

struct AmpetteHIDClient {
    std::vector<std::shared_ptr<AmpetteHIDService>> services;
    // Absent means no filter. An empty list also lets every service through, since matches() then
    // finds nothing to refuse.
    std::optional<std::vector<std::pair<std::string, std::int64_t>>> matching;
    AmpetteHIDEventBlock block{};
    void* target = nullptr;
    void* refcon = nullptr;
    // The services whose devices this client opened. The pointers are borrowed from `services`,
    // which keeps them alive; a non-empty list also marks the client as scheduled.
    std::vector<AmpetteHIDService*> attached;

    bool matches(const AmpetteHIDService& service) const
    {
        if (!matching)
            return true;
        for (const auto& [key, value] : *matching) {
            // Every entry has to be met exactly. A ReportInterval entry can match only after that
            // same value was set successfully, because the property does not exist before then.
            const auto it = service.properties.find(key);
            if (it == service.properties.end() || it->second != value)
                return false;
        }
        return true;
    }

    void deliver(AmpetteHIDService* service, const Sample& sample)
    {
        if (!block.invoke)
            return;
        // The event lives on this stack frame, so the callback may use the pointer only until it
        // returns and must copy out what it wants to keep.
        AmpetteHIDEvent event{AMPETTE_HID_EVENT_TYPE_ACCELEROMETER, {sample[0], sample[1], sample[2]}};
        block.invoke(block.context, target, refcon, service, &event);
    }

    ~AmpetteHIDClient()
    {
        // The sample handlers hold a plain pointer to this client, and a service array may keep a
        // device alive after it. Detaching here, before the members go, keeps a later sample from
        // reaching a dead client.
        for (auto* service : attached)
            service->device->detach();
    }
};

AMPETTE_HID_EXPORT AmpetteHIDClient* AmpetteHIDEventSystemClientCreateWithRoots(const char* sysfsRoot,
                                                                                const char* devRoot)
{
    // No exception may cross into a C caller, so failures become NULL, and the unique_ptr frees a
    // half-built client on the way out.
    try {
        auto client = std::make_unique<AmpetteHIDClient>();
        for (const auto& info : ampette::hid::discoverAccelerometers(sysfsRoot, devRoot)) {
            auto service = std::make_shared<AmpetteHIDService>();
            service->device = Accelerometer::open(info);
            service->properties = {{AMPETTE_HID_PRIMARY_USAGE_PAGE_KEY, AMPETTE_HID_USAGE_PAGE_VENDOR},
                                   {AMPETTE_HID_PRIMARY_USAGE_KEY, AMPETTE_HID_USAGE_ACCELEROMETER}};
            client->services.push_back(std::move(service));
        }
        return client.release();
    } catch (...) {
        return nullptr;
    }
}

AMPETTE_HID_EXPORT AmpetteHIDClient* IOHIDEventSystemClientCreate(const void* /*allocator*/)
{
    return AmpetteHIDEventSystemClientCreateWithRoots("/sys", "/dev");
}

AMPETTE_HID_EXPORT void IOHIDEventSystemClientSetMatching(AmpetteHIDClient* client, const AmpetteHIDMatching* matching)
{
    if (!client)
        return;
    try {
        if (!matching) {
            client->matching.reset();
            return;
        }
        // Built aside and moved in at the end, so running out of memory halfway leaves the old
        // filter whole. Keys are copied, so the caller may free its own; entries with a null key
        // are skipped.
        std::vector<std::pair<std::string, std::int64_t>> entries;
        for (long i = 0; i < matching->count; ++i) {
            const auto& entry = matching->entries[i];
            if (entry.key)
                entries.emplace_back(entry.key, entry.value);
        }
        client->matching = std::move(entries);
    } catch (...) {
        // Keeps the previous matching.
    }
}

AMPETTE_HID_EXPORT AmpetteHIDServiceArray* IOHIDEventSystemClientCopyServices(AmpetteHIDClient* client)
{
    if (!client)
        return nullptr;
    try {
        // The array holds a snapshot of the matches: changing the filter later does not alter it,
        // and its services stay valid after the client is released.
        auto array = std::make_unique<AmpetteHIDServiceArray>();
        for (const auto& service : client->services) {
            if (client->matches(*service))
                array->items.push_back(service);
        }
        return array.release();
    } catch (...) {
        return nullptr;
    }
}

AMPETTE_HID_EXPORT bool IOHIDServiceClientSetProperty(AmpetteHIDService* service, const char* key, int64_t value)
{
    if (!service || !key)
        return false;
    try {
        const std::string name(key);
        bool taken = false;
        // The report interval is the one key that can be set; for others the answer is false,
        // which keeps the usage properties fixed and the matching on them dependable.
        if (name == AMPETTE_HID_REPORT_INTERVAL_KEY)
            taken = service->device->setReportInterval(value);
        // Recorded only once the device has accepted it, and as the value asked for.
        if (taken)
            service->properties[name] = value;
        return taken;
    } catch (...) {
        return false;
    }
}

AMPETTE_HID_EXPORT void IOHIDEventSystemClientScheduleWithRunLoop(AmpetteHIDClient* client, AmpetteHIDRunLoop* runLoop,
                                                                  const char* /*mode*/)
{
    // A client that already has open services ignores further calls. If none opened, the list is
    // still empty and a later call tries again.
    if (!client || !runLoop || !client->attached.empty())
        return;
    try {
        for (const auto& service : client->services) {
            // The filter is applied here, as services are opened, so it has to be set before
            // scheduling to decide which ones deliver.
            if (!client->matches(*service))
                continue;
            AmpetteHIDService* raw = service.get();
            // The handler reads the block from the client at each sample, so a callback registered
            // after scheduling still takes effect. It captures the service as a plain pointer,
            // since a shared one would have the service kept alive by its own device's handler.
            const bool open = service->device->attach(
                runLoop->loop, [client, raw](const Sample& sample) { client->deliver(raw, sample); });
            if (open)
                client->attached.push_back(raw);
        }
    } catch (...) {
        // Whatever opened keeps running.
    }
}

AMPETTE_HID_EXPORT void IOHIDEventSystemClientRegisterEventBlock(AmpetteHIDClient* client,
                                                                 const AmpetteHIDEventBlock* block, void* target,
                                                                 void* refcon)
{
    if (!client)
        return;
    // A null block clears the callback, and deliver() then drops samples while the devices stay
    // open.
    client->block = block ? *block : AmpetteHIDEventBlock{};
    client->target = target;
    client->refcon = refcon;
}

AMPETTE_HID_EXPORT int32_t IOHIDEventGetType(const AmpetteHIDEvent* event) { return event ? event->type : 0; }

AMPETTE_HID_EXPORT double IOHIDEventGetFloatValue(const AmpetteHIDEvent* event, uint32_t field)
{
    if (!event)
        return 0.0;
    // Splits the field into type and axis. 851969 is (13 << 16) | 1, so type 13 and axis 1, the y
    // value; axis 3 or another type gives 0.
    const std::uint32_t type = field >> AMPETTE_HID_FIELD_TYPE_SHIFT;
    const std::uint32_t axis = field & ((1U << AMPETTE_HID_FIELD_TYPE_SHIFT) - 1);
    if (type != static_cast<std::uint32_t>(event->type) || axis >= 3)
        return 0.0;
    return event->values[axis];
}

AMPETTE_HID_EXPORT AmpetteHIDRunLoop* AmpetteHIDRunLoopGetCurrent(void)
{
    // One wrapper per thread, made on the first call. The caller borrows the pointer and must not
    // free it or use it after the thread ends.
    thread_local AmpetteHIDRunLoop current{RunLoop::current()};
    return &current;
}

AMPETTE_HID_EXPORT void AmpetteHIDRunLoopRun(void)
{
    try {
        RunLoop::current()->run();
    } catch (...) {
        // A failing handler ends the loop rather than the process.
    }
}

AMPETTE_HID_EXPORT long AmpetteHIDServiceArrayGetCount(const AmpetteHIDServiceArray* array)
{
    return array ? static_cast<long>(array->items.size()) : 0;
}

AMPETTE_HID_EXPORT AmpetteHIDService* AmpetteHIDServiceArrayGetValueAtIndex(const AmpetteHIDServiceArray* array,
                                                                           long index)
{
    if (!array || index < 0 || static_cast<std::size_t>(index) >= array->items.size())
        return nullptr;
    // The pointer is borrowed: it stays good while the array, or the client that lists the
    // service, exists.
    return array->items[static_cast<std::size_t>(index)].get();
}

// Drops only the array's share of its services, so those of a living client go on running.
AMPETTE_HID_EXPORT void AmpetteHIDServiceArrayRelease(AmpetteHIDServiceArray* array) { delete array; }

AMPETTE_HID_EXPORT void AmpetteHIDClientRelease(AmpetteHIDClient* client) { delete client; }
