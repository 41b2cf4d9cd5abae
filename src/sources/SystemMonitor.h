#pragma once

#include "core/BatteryEvent.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/IdleTime.h"
#include "platform/LowPowerMode.h"
#include "platform/MainLoop.h"
#include "platform/Observation.h"
#include "platform/Random.h"
#include "platform/ThermalState.h"
#include "platform/WorkspaceNotices.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace ampette {

// Sleep, wake, heat, power-saver, idle and late-night events, and now and then a request for an
// unprompted remark while the user is active. Everything it does runs on the main thread.
// Create it as a std::shared_ptr: its timer and notice handlers hold it weakly.
class SystemMonitor : public std::enable_shared_from_this<SystemMonitor> {
public:
    // What the monitor reads and listens to; all of it outlives the monitor.
    struct Platform {
        WorkspaceNotices& workspace;
        ThermalStateSource& thermal;
        LowPowerModeSource& lowPower;
        IdleTime& idleTime;
        Calendar& calendar;
        Clock& clock;
        Random& random;
        MainLoop& mainLoop;
    };

    static constexpr double idleThreshold = 300.0;
    static constexpr double idleFlirtCooldown = 1800.0;
    static constexpr double ambientMinInterval = 7200.0;
    static constexpr double ambientTickChance = 0.03;
    static constexpr double ambientActiveWindow = 480.0;
    static constexpr double tickInterval = 60.0;

    // Takes the low-power baseline now; registers nothing and starts no timer.
    SystemMonitor(Platform platform, EventCallback onEvent, std::function<void()> onAmbient);
    ~SystemMonitor();

    SystemMonitor(const SystemMonitor&) = delete;
    SystemMonitor& operator=(const SystemMonitor&) = delete;

    // Registers the four notice handlers, then the 60-second tick. Call once, on the main thread.
    void start();

    void tick();
    void checkLateNight();
    void maybeAmbient(double idle);

    void willSleep();
    void didWake();
    void thermalChanged();
    void powerStateChanged();

private:
    // Wraps a handler so that it runs on the main thread, and only while the monitor exists.
    std::function<void()> onMainThread(void (SystemMonitor::*handler)());

    Platform platform;
    const EventCallback onEvent;
    const std::function<void()> onAmbient;
    std::unique_ptr<Timer> timer;
    bool lowPowerWasOn;
    std::optional<Date> lastIdleFlirt;
    std::optional<std::int64_t> lastLateNightDay;
    Date lastAmbient;
    std::unique_ptr<Observation> willSleepObservation;
    std::unique_ptr<Observation> didWakeObservation;
    std::unique_ptr<Observation> thermalObservation;
    std::unique_ptr<Observation> powerObservation;
};

} // namespace ampette
