// A stand-in for the accelerometer module: its services replay a trace file (x y z per line)
// through the same functions, at a chosen pace, on the thread that runs its run loop. Built a
// second time without IOHIDEventGetFloatValue, for a module that lacks a function.
#include "hid/ampette_hid.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// C linkage keeps the names unmangled and default visibility exports them, so they can be looked
// up by name.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr std::int32_t otherType = AMPETTE_HID_EVENT_TYPE_ACCELEROMETER + 1;
constexpr int maxServices = 8;

// How the next replay behaves. A run loop copies this when it starts, so configuring again doesn't
// change a replay in progress.
struct Config {
    std::string tracePath;
    int serviceCount = 1;
    double samplesPerSecond = 0; // 0: as fast as possible
    // Keeps the run loop from returning after the last sample until it is told to finish or a
    // minute has passed.
    bool holdAfterTrace = false;
    bool otherEvents = false;
};

// Shared by the clients and threads of the process. The mutex guards `config` and
// `finishRequested`; the counters are atomic, so a test can read them while a run loop is
// delivering.
struct State {
    std::mutex mutex;
    std::condition_variable finished;
    bool finishRequested = false;
    Config config;
    std::atomic<long> clientsCreated{0};
    std::atomic<long> clientsLive{0};
    std::atomic<long> eventsDelivered{0};
    std::atomic<long> runLoopsRunning{0};
    std::atomic<long> stackSize{0};
    std::atomic<long> reportInterval[maxServices]{};
};

State& state()
{
    static State s;
    return s;
}

} // namespace

struct AmpetteHIDService {
    int index = 0;
    std::map<std::string, std::int64_t> properties{{AMPETTE_HID_PRIMARY_USAGE_PAGE_KEY, AMPETTE_HID_USAGE_PAGE_VENDOR},
                                                   {AMPETTE_HID_PRIMARY_USAGE_KEY, AMPETTE_HID_USAGE_ACCELEROMETER}};
};

// Holds shares of the services, so pointers taken from the array stay valid until it is released,
// even if the client goes first.
struct AmpetteHIDServiceArray {
    std::vector<std::shared_ptr<AmpetteHIDService>> items;
};

struct AmpetteHIDEvent {
    std::int32_t type;
    double values[3];
};

struct AmpetteHIDClient {
    std::vector<std::shared_ptr<AmpetteHIDService>> services;
    // No value means no filter. An empty list also lets each service through, as it has no pair
    // that could fail.
    std::optional<std::vector<std::pair<std::string, std::int64_t>>> matching;
    AmpetteHIDEventBlock block{};
    void* target = nullptr;
    void* refcon = nullptr;

    // A service passes only when each wanted pair is among its properties with an equal value. The
    // pointers are borrowed from the client and end with it.
    std::vector<AmpetteHIDService*> matched() const
    {
        std::vector<AmpetteHIDService*> result;
        for (const auto& service : services) {
            bool ok = true;
            if (matching) {
                for (const auto& [key, value] : *matching) {
                    auto it = service->properties.find(key);
                    ok = ok && it != service->properties.end() && it->second == value;
                }
            }
            if (ok)
                result.push_back(service.get());
        }
        return result;
    }
};

// The clients are borrowed, so a scheduled client must stay alive until the run has ended.
struct AmpetteHIDRunLoop {
    std::vector<AmpetteHIDClient*> scheduled;
};

FAKE_EXPORT void ampette_fake_hid_configure(const char* tracePath, int serviceCount, double samplesPerSecond,
                                            bool holdAfterTrace, bool otherEvents)
{
    std::lock_guard lock(state().mutex);
    state().config = Config{tracePath ? tracePath : "", serviceCount, samplesPerSecond, holdAfterTrace, otherEvents};
    // A finish request made before this call is forgotten; one made after it is kept, and lets a
    // later hold end at once.
    state().finishRequested = false;
}

// Lets a held run loop return.
FAKE_EXPORT void ampette_fake_hid_finish()
{
    {
        // Setting the flag under the mutex keeps the waiting thread from missing it between
        // testing the condition and going to sleep.
        std::lock_guard lock(state().mutex);
        state().finishRequested = true;
    }
    state().finished.notify_all();
}

FAKE_EXPORT long ampette_fake_hid_stat(const char* name)
{
    const std::string n(name);
    State& s = state();
    if (n == "clientsCreated")
        return s.clientsCreated;
    if (n == "clientsLive")
        return s.clientsLive;
    if (n == "eventsDelivered")
        return s.eventsDelivered;
    if (n == "runLoopsRunning")
        return s.runLoopsRunning;
    if (n == "stackSize")
        return s.stackSize;
    // The service index follows the 14-character prefix: "reportInterval2" reads slot 2. An index
    // outside the table gives -1, as an unknown name does.
    if (n.rfind("reportInterval", 0) == 0) {
        const int i = std::stoi(n.substr(14));
        return i >= 0 && i < maxServices ? s.reportInterval[i].load() : -1;
    }
    return -1;
}

FAKE_EXPORT AmpetteHIDClient* IOHIDEventSystemClientCreate(const void*)
{
    int count;
    {
        std::lock_guard lock(state().mutex);
        // The cap keeps each service's index inside the `reportInterval` table. A count of zero or
        // less gives a client without services.
        count = std::min(state().config.serviceCount, maxServices);
    }
    auto* client = new AmpetteHIDClient;
    for (int i = 0; i < count; ++i) {
        auto service = std::make_shared<AmpetteHIDService>();
        service->index = i;
        client->services.push_back(service);
    }
    ++state().clientsCreated;
    ++state().clientsLive;
    return client;
}

FAKE_EXPORT void IOHIDEventSystemClientSetMatching(AmpetteHIDClient* client, const AmpetteHIDMatching* matching)
{
    if (!matching) {
        client->matching.reset();
        return;
    }
    // Starts a fresh list, so a second call replaces the earlier filter instead of adding to it.
    client->matching.emplace();
    for (long i = 0; i < matching->count; ++i)
        client->matching->emplace_back(matching->entries[i].key, matching->entries[i].value);
}

FAKE_EXPORT AmpetteHIDServiceArray* IOHIDEventSystemClientCopyServices(AmpetteHIDClient* client)
{
    // matched() gives bare pointers, so each is looked up again among the client's services to
    // find the shared pointer that owns it. The caller owns the array and hands it back through
    // AmpetteHIDServiceArrayRelease().
    auto* array = new AmpetteHIDServiceArray;
    for (auto* service : client->matched()) {
        for (const auto& owned : client->services) {
            if (owned.get() == service)
                array->items.push_back(owned);
        }
    }
    return array;
}

FAKE_EXPORT bool IOHIDServiceClientSetProperty(AmpetteHIDService* service, const char* key, int64_t value)
{
    if (std::string(key) != AMPETTE_HID_REPORT_INTERVAL_KEY)
        return false;
    state().reportInterval[service->index] = static_cast<long>(value);
    return true;
}

FAKE_EXPORT void IOHIDEventSystemClientScheduleWithRunLoop(AmpetteHIDClient* client, AmpetteHIDRunLoop* runLoop,
                                                           const char*)
{
    runLoop->scheduled.push_back(client);
}

FAKE_EXPORT void IOHIDEventSystemClientRegisterEventBlock(AmpetteHIDClient* client, const AmpetteHIDEventBlock* block,
                                                          void* target, void* refcon)
{
    // Copies the block structure but not what its context points to, which must stay alive as long
    // as events are delivered.
    client->block = *block;
    client->target = target;
    client->refcon = refcon;
}

FAKE_EXPORT int32_t IOHIDEventGetType(const AmpetteHIDEvent* event) { return event->type; }

#ifndef AMPETTE_FAKE_HID_WITHOUT_FLOAT_VALUE
FAKE_EXPORT double IOHIDEventGetFloatValue(const AmpetteHIDEvent* event, uint32_t field)
{
    const auto type = static_cast<std::int32_t>(field >> AMPETTE_HID_FIELD_TYPE_SHIFT);
    const std::uint32_t axis = field & ((1U << AMPETTE_HID_FIELD_TYPE_SHIFT) - 1);
    return type == event->type && axis < 3 ? event->values[axis] : 0.0;
}
#endif

FAKE_EXPORT AmpetteHIDRunLoop* AmpetteHIDRunLoopGetCurrent(void)
{
    // One loop per thread, so a client must be scheduled on the same thread that later runs the
    // loop.
    thread_local AmpetteHIDRunLoop loop;
    return &loop;
}

FAKE_EXPORT void AmpetteHIDRunLoopRun(void)
{
    AmpetteHIDRunLoop* loop = AmpetteHIDRunLoopGetCurrent();
    if (loop->scheduled.empty())
        return;
    State& s = state();
    Config config;
    {
        std::lock_guard lock(s.mutex);
        config = s.config;
    }
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        std::size_t size = 0;
        pthread_attr_getstacksize(&attributes, &size);
        s.stackSize = static_cast<long>(size);
        pthread_attr_destroy(&attributes);
    }
    ++s.runLoopsRunning;

    std::ifstream trace(config.tracePath);
    const auto start = std::chrono::steady_clock::now();
    long index = 0;
    for (std::string line; std::getline(trace, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        AmpetteHIDEvent event{AMPETTE_HID_EVENT_TYPE_ACCELEROMETER, {}};
        std::istringstream fields(line);
        if (!(fields >> event.values[0] >> event.values[1] >> event.values[2]))
            continue;
        if (config.samplesPerSecond > 0)
            std::this_thread::sleep_until(start + std::chrono::duration<double>(index / config.samplesPerSecond));
        for (AmpetteHIDClient* client : loop->scheduled) {
            const auto services = client->matched();
            if (services.empty() || !client->block.invoke)
                continue;
            // Services take turns, so every one of them delivers.
            AmpetteHIDService* service = services[static_cast<std::size_t>(index) % services.size()];
            if (config.otherEvents) {
                AmpetteHIDEvent other{otherType, {40.0, -40.0, 40.0}};
                client->block.invoke(client->block.context, client->target, client->refcon, service, &other);
                client->block.invoke(client->block.context, client->target, client->refcon, service, nullptr);
            }
            client->block.invoke(client->block.context, client->target, client->refcon, service, &event);
            ++s.eventsDelivered;
        }
        ++index;
    }

    if (config.holdAfterTrace) {
        std::unique_lock lock(s.mutex);
        s.finished.wait_for(lock, std::chrono::seconds(60), [&] { return s.finishRequested; });
    }
    loop->scheduled.clear();
    --s.runLoopsRunning;
}

FAKE_EXPORT long AmpetteHIDServiceArrayGetCount(const AmpetteHIDServiceArray* array)
{
    return static_cast<long>(array->items.size());
}

FAKE_EXPORT AmpetteHIDService* AmpetteHIDServiceArrayGetValueAtIndex(const AmpetteHIDServiceArray* array, long index)
{
    // An index out of range throws instead of reading past the end. The pointer is borrowed from
    // the array.
    return array->items.at(static_cast<std::size_t>(index)).get();
}

FAKE_EXPORT void AmpetteHIDServiceArrayRelease(AmpetteHIDServiceArray* array) { delete array; }

FAKE_EXPORT void AmpetteHIDClientRelease(AmpetteHIDClient* client)
{
    delete client;
    // Falls back to zero once each created client has been released, which lets a test detect a
    // leaked one.
    --state().clientsLive;
}
