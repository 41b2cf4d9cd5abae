#pragma once

/*
 * The accelerometer event system, as loaded at run time from ampette-hid.so.
 *
 * A client lists the machine's motion-sensor services, filtered by a matching dictionary, and
 * delivers their samples as events to one registered callback while the client is scheduled on a
 * thread's run loop and that loop runs. Every service carries the usage page and usage below. An
 * accelerometer event's fields are the field base | axis, axis 0, 1, 2 for x, y and z, each in g,
 * with gravity pointing down: a machine lying flat reads about (0, 0, -1).
 *
 * A client is used by one thread at a time: created and matched on one, then scheduled and run
 * on another, is fine; it calls its callback only on the thread whose run loop it is scheduled
 * on, and only from inside that thread's AmpetteHIDRunLoopRun.
 */

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AmpetteHIDClient AmpetteHIDClient;
typedef struct AmpetteHIDService AmpetteHIDService;
typedef struct AmpetteHIDServiceArray AmpetteHIDServiceArray;
typedef struct AmpetteHIDEvent AmpetteHIDEvent;
typedef struct AmpetteHIDRunLoop AmpetteHIDRunLoop;

/* One key of a matching dictionary: a service matches when it has every key with that value. */
typedef struct AmpetteHIDMatchingEntry {
    const char* key;
    int64_t value;
} AmpetteHIDMatchingEntry;

typedef struct AmpetteHIDMatching {
    const AmpetteHIDMatchingEntry* entries;
    long count;
} AmpetteHIDMatching;

/* The event callback: a function and the context it closes over. The client keeps a copy of
 * this pair; the context must stay valid while the client may call it. */
typedef struct AmpetteHIDEventBlock {
    void (*invoke)(void* context, void* target, void* refcon, AmpetteHIDService* service,
                   AmpetteHIDEvent* event);
    void* context;
} AmpetteHIDEventBlock;

#define AMPETTE_HID_RUN_LOOP_DEFAULT_MODE "default"

/* The properties every motion-sensor service carries, and their values. */
#define AMPETTE_HID_PRIMARY_USAGE_PAGE_KEY "PrimaryUsagePage"
#define AMPETTE_HID_PRIMARY_USAGE_KEY "PrimaryUsage"
#define AMPETTE_HID_USAGE_PAGE_VENDOR 0xFF00
#define AMPETTE_HID_USAGE_ACCELEROMETER 3

/* The sampling interval property, in microseconds. */
#define AMPETTE_HID_REPORT_INTERVAL_KEY "ReportInterval"

/* An accelerometer event's type, and its first field: the type in the high 16 bits, the axis in
 * the low ones. */
#define AMPETTE_HID_EVENT_TYPE_ACCELEROMETER 13
#define AMPETTE_HID_FIELD_TYPE_SHIFT 16
#define AMPETTE_HID_ACCELEROMETER_FIELD_BASE (AMPETTE_HID_EVENT_TYPE_ACCELEROMETER << AMPETTE_HID_FIELD_TYPE_SHIFT)

/* A new client listing every motion-sensor service of this machine, or NULL. The allocator is
 * accepted for form and may be NULL. Released with AmpetteHIDClientRelease. */
AmpetteHIDClient* IOHIDEventSystemClientCreate(const void* allocator);

/* The same, for the sysfs and /dev trees under other roots (recorded trees in tests). */
AmpetteHIDClient* AmpetteHIDEventSystemClientCreateWithRoots(const char* sysfsRoot, const char* devRoot);

/* Limits the client's services and events to those matching; NULL matches every service. */
void IOHIDEventSystemClientSetMatching(AmpetteHIDClient* client, const AmpetteHIDMatching* matching);

/* The matching services, in a stable order; NULL when the list cannot be made. Released with
 * AmpetteHIDServiceArrayRelease. */
AmpetteHIDServiceArray* IOHIDEventSystemClientCopyServices(AmpetteHIDClient* client);

/* Sets a numeric property of a service. "ReportInterval" (microseconds) sets the sampling rate
 * where the device lets it. Gives whether the device took it. */
bool IOHIDServiceClientSetProperty(AmpetteHIDService* service, const char* key, int64_t value);

/* Opens the client's services and watches them on the run loop. */
void IOHIDEventSystemClientScheduleWithRunLoop(AmpetteHIDClient* client, AmpetteHIDRunLoop* runLoop,
                                               const char* mode);

/* Sets the one event callback; target and refcon are passed back to it unchanged. */
void IOHIDEventSystemClientRegisterEventBlock(AmpetteHIDClient* client, const AmpetteHIDEventBlock* block,
                                              void* target, void* refcon);

int32_t IOHIDEventGetType(const AmpetteHIDEvent* event);

/* The value of one field of the event; 0 for a field the event does not have. */
double IOHIDEventGetFloatValue(const AmpetteHIDEvent* event, uint32_t field);

/* The calling thread's run loop, valid for the life of the thread. */
AmpetteHIDRunLoop* AmpetteHIDRunLoopGetCurrent(void);

/* Runs the calling thread's run loop: returns once nothing is left to watch on it. */
void AmpetteHIDRunLoopRun(void);

long AmpetteHIDServiceArrayGetCount(const AmpetteHIDServiceArray* array);
AmpetteHIDService* AmpetteHIDServiceArrayGetValueAtIndex(const AmpetteHIDServiceArray* array, long index);
void AmpetteHIDServiceArrayRelease(AmpetteHIDServiceArray* array);

/* Stops the client's services. Call it on the thread that runs the client's run loop, or once
 * that loop has stopped running. */
void AmpetteHIDClientRelease(AmpetteHIDClient* client);

#ifdef __cplusplus
}
#endif
