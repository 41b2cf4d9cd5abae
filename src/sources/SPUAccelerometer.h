#pragma once

#include "hid/ampette_hid.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

// Access to the motion sensor through the accelerometer module, loaded at run time.
namespace ampette::SPUAccelerometer {

// The module's functions, all present or none. The first eight are the event system's; the rest
// are the run-loop and container calls that come with it.
struct Syms {
    AmpetteHIDClient* (*create)(const void* allocator);
    void (*setMatching)(AmpetteHIDClient* client, const AmpetteHIDMatching* matching);
    AmpetteHIDServiceArray* (*copyServices)(AmpetteHIDClient* client);
    bool (*serviceSetProp)(AmpetteHIDService* service, const char* key, std::int64_t value);
    void (*schedule)(AmpetteHIDClient* client, AmpetteHIDRunLoop* runLoop, const char* mode);
    void (*registerBlock)(AmpetteHIDClient* client, const AmpetteHIDEventBlock* block, void* target, void* refcon);
    std::int32_t (*eventGetType)(const AmpetteHIDEvent* event);
    double (*eventGetFloat)(const AmpetteHIDEvent* event, std::uint32_t field);

    AmpetteHIDRunLoop* (*runLoopGetCurrent)();
    void (*runLoopRun)();
    long (*arrayGetCount)(const AmpetteHIDServiceArray* array);
    AmpetteHIDService* (*arrayGetValueAtIndex)(const AmpetteHIDServiceArray* array, long index);
    void (*arrayRelease)(AmpetteHIDServiceArray* array);
    void (*clientRelease)(AmpetteHIDClient* client);
};

// The process's table, loaded on first use and kept: absent when the module cannot be opened
// or lacks any function.
std::optional<Syms> hidFunctions();

// Forgets the table, so that the next use loads a module again: from `modulePath`, or from the
// default place next to the executable.
void resetHIDFunctionsForTesting(std::optional<std::filesystem::path> modulePath = std::nullopt);

// <exe dir>/../lib/ampette/ampette-hid.so
std::filesystem::path defaultModulePath();

// The services the sensor is: the module's accelerometer usage page and usage.
const std::map<std::string, std::int64_t>& accelerometerMatching();

using SampleCallback = std::function<void(double x, double y, double z)>;

// The event callback's body: an accelerometer event's x, y and z go to `onSample`.
void handleHIDEvent(void* target, void* refcon, AmpetteHIDService* service, AmpetteHIDEvent* event,
                    const Syms& syms, std::int32_t eventType, std::uint32_t fieldBase,
                    const SampleCallback& onSample);

} // namespace ampette::SPUAccelerometer
