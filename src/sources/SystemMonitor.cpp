/*
 * Turns system notices and a repeating timer into battery events and occasional ambient remarks.
 * Each notice is re-posted to the main loop, where its handler reads the current state and decides
 * whether to report. The tick polls for what sends no notice: the hour and the idle time.
 * Remembered times, the last late-night day and the last power-saver state keep reports from
 * repeating.
 */
#include "sources/SystemMonitor.h"

#include <utility>

namespace ampette {

SystemMonitor::SystemMonitor(Platform platform, EventCallback onEvent, std::function<void()> onAmbient)
    : platform(platform),
      onEvent(std::move(onEvent)),
      onAmbient(std::move(onAmbient)),
      lowPowerWasOn(platform.lowPower.isLowPowerModeEnabled()),
      lastAmbient(platform.clock.now())
{
}

// Dropping the observations unregisters the handlers; a firing of the timer that is already
// queued finds the monitor gone and does nothing.
SystemMonitor::~SystemMonitor() = default;

std::function<void()> SystemMonitor::onMainThread(void (SystemMonitor::*handler)())
{
    // Notices may be posted on any thread; the handler always runs from the main loop.
    return [weak = weak_from_this(), &loop = platform.mainLoop, handler] {
        loop.async([weak, handler] {
            if (auto self = weak.lock())
                ((*self).*handler)();
        });
    };
}

// Separate from the constructor because weak_from_this() yields an empty pointer until a
// shared_ptr owns the object.
void SystemMonitor::start()
{
    willSleepObservation = platform.workspace.observeWillSleep(onMainThread(&SystemMonitor::willSleep));
    didWakeObservation = platform.workspace.observeDidWake(onMainThread(&SystemMonitor::didWake));
    thermalObservation = platform.thermal.observeThermalState(onMainThread(&SystemMonitor::thermalChanged));
    powerObservation = platform.lowPower.observeLowPowerMode(onMainThread(&SystemMonitor::powerStateChanged));
    timer = platform.mainLoop.scheduleRepeating(tickInterval, [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->tick();
    });
}

void SystemMonitor::tick()
{
    checkLateNight();
    const double idle = platform.idleTime.secondsSinceLastInput();
    maybeAmbient(idle);
    if (idle >= idleThreshold) {
        const Date now = platform.clock.now();
        // A negative interval (clock set back) is shorter than the cooldown.
        if (!lastIdleFlirt || now - *lastIdleFlirt >= idleFlirtCooldown) {
            lastIdleFlirt = now;
            onEvent(BatteryEvent::idleFlirt);
        }
    }
}

void SystemMonitor::checkLateNight()
{
    const Date now = platform.clock.now();
    const int hour = platform.calendar.hour(now);
    // Both ends count, so the window runs from 2:00 to 4:59.
    if (hour < 2 || hour > 4)
        return;
    // Days without an ordinal all count as day 0, so they share a single report.
    const std::int64_t day = platform.calendar.dayOrdinal(now).value_or(0);
    if (lastLateNightDay == day)
        return;
    lastLateNightDay = day;
    onEvent(BatteryEvent::lateNight);
}

void SystemMonitor::maybeAmbient(double idle)
{
    // Overlaps the idle range: at 400 seconds idle, one tick can both make a remark and send
    // idleFlirt.
    if (!(idle < ambientActiveWindow))
        return;
    const Date now = platform.clock.now();
    if (now - lastAmbient < ambientMinInterval)
        return;
    // The draw comes once per tick, so after the two-hour gap a continuously active user waits
    // about 33 more ticks on average (1 / 0.03).
    if (!(platform.random.uniform() < ambientTickChance))
        return;
    lastAmbient = now;
    onAmbient();
}

void SystemMonitor::willSleep()
{
    onEvent(BatteryEvent::sleep);
}

void SystemMonitor::didWake()
{
    onEvent(BatteryEvent::wake);
    // Checks at once instead of at the next tick; the stored day prevents a second report.
    checkLateNight();
}

void SystemMonitor::thermalChanged()
{
    // No earlier state is kept, so going from serious to critical reports twice.
    const ThermalState state = platform.thermal.thermalState();
    if (state == ThermalState::serious || state == ThermalState::critical)
        onEvent(BatteryEvent::runningHot);
}

void SystemMonitor::powerStateChanged()
{
    const bool on = platform.lowPower.isLowPowerModeEnabled();
    // A notice that leaves the mode unchanged reports nothing.
    if (on == lowPowerWasOn)
        return;
    lowPowerWasOn = on;
    onEvent(on ? BatteryEvent::powerSaverOn : BatteryEvent::powerSaverOff);
}

} // namespace ampette
