/*
 * Compares each battery reading with the one before it and reports what changed, along with two
 * conditions that need a longer view: staying full on the charger and draining fast. poll() drives
 * it all: the two trackers see the reading first and may send events of their own, then at most
 * one transition event follows. Cooldowns are kept per event, so one kind never silences another.
 */
#include "sources/BatteryMonitor.h"

#include "platform/PowerSources.h"

#include <algorithm>
#include <cmath>

namespace ampette {

BatteryMonitor::BatteryMonitor(PowerSources& powerSources, Clock& clock, MainLoop& mainLoop, EventCallback onEvent)
    : powerSources(powerSources), clock(clock), mainLoop(mainLoop), onEvent(std::move(onEvent))
{
}

void BatteryMonitor::start()
{
    // weak_from_this() works only once a shared_ptr owns the monitor, so start() can't be called
    // from the constructor.
    timer = mainLoop.scheduleRepeating(pollInterval, [weak = weak_from_this()] {
        if (const auto self = weak.lock())
            self->poll();
    });
    poll();
}

void BatteryMonitor::poll()
{
    // A failed read leaves last and both trackers as they were, so the next good reading is
    // compared with the last good one.
    const auto reading = readBattery();
    if (!reading)
        return;
    trackFullIdle(*reading);
    trackDrainRate(*reading);
    if (last) {
        const auto list = transitions(*last, *reading);
        const auto isPlug = [](BatteryEvent e) {
            return e == BatteryEvent::pluggedIn || e == BatteryEvent::unplugged || e == BatteryEvent::unpluggedAtFull;
        };
        std::optional<BatteryEvent> chosen;
        // A plug change wins over levels; otherwise the last level passed is chosen. A drop from
        // 52 to 29 lists drain50 and drain30, and only drain30 is sent.
        if (const auto plug = std::find_if(list.begin(), list.end(), isPlug); plug != list.end())
            chosen = *plug;
        else if (!list.empty())
            chosen = list.back();
        if (chosen && shouldFire(*chosen))
            send(*chosen);
    }
    // Moves on even when the cooldown held the event back, so that event is dropped, not sent
    // late.
    last = reading;
}

std::optional<BatteryMonitor::Reading> BatteryMonitor::readBattery() const
{
    const auto list = powerSources.sources();
    if (!list || list->empty() || !list->front())
        return std::nullopt;
    const PowerSourceDescription& description = *list->front();
    const auto current = numberValue(description, powersource::currentCapacityKey);
    const auto max = numberValue(description, powersource::maxCapacityKey);
    // A non-finite capacity would make every comparison below false, which reads as "full".
    if (!current || !std::isfinite(*current) || !max || !std::isfinite(*max) || !(*max > 0))
        return std::nullopt;
    // A charge of 4200 out of 5000 gives 84 percent.
    return Reading{textValue(description, powersource::stateKey) == powersource::acPower, *current / *max * 100.0};
}

std::vector<BatteryEvent> BatteryMonitor::transitions(const Reading& from, const Reading& to)
{
    std::vector<BatteryEvent> events;
    if (!to.onAC) {
        // Judged by the earlier reading, because the charge may already have dipped below full by
        // the first reading on battery.
        if (from.onAC)
            events.push_back(from.percent >= fullThreshold ? BatteryEvent::unpluggedAtFull : BatteryEvent::unplugged);
        // Reaching a level counts as passing it: 51 to 50 gives drain50, and 50 to 49 doesn't give
        // it again.
        for (const auto& [threshold, event] : drainDown)
            if (from.percent > threshold && to.percent <= threshold)
                events.push_back(event);
    } else {
        if (!from.onAC)
            events.push_back(BatteryEvent::pluggedIn);
        for (const auto& [threshold, event] : chargeUp)
            if (from.percent < threshold && to.percent >= threshold)
                events.push_back(event);
        if (from.percent < fullThreshold && to.percent >= fullThreshold)
            events.push_back(BatteryEvent::chargeFull);
    }
    return events;
}

bool BatteryMonitor::shouldFire(BatteryEvent event, std::optional<double> limit)
{
    const Date now = clock.now();
    const auto it = cooldowns.find(event);
    // A clock set back gives a negative interval, which is shorter than any limit.
    if (it != cooldowns.end() && now - it->second < limit.value_or(cooldown))
        return false;
    // Only a yes restarts the cooldown; refused calls don't lengthen it. Call this only when the
    // event will really be sent.
    cooldowns[event] = now;
    return true;
}

void BatteryMonitor::trackFullIdle(const Reading& reading)
{
    if (!reading.onAC || reading.percent < fullThreshold) {
        fullSince.reset();
        fullIdleFired = false;
        return;
    }
    const Date now = clock.now();
    if (!fullSince)
        fullSince = now;
    // Fires once per full stretch, at the first poll 1200 seconds or more after it began. The flag
    // takes the place of a cooldown and is cleared by unplugging or falling below fullThreshold.
    if (!fullIdleFired && now - *fullSince >= fullIdleAfter) {
        fullIdleFired = true;
        send(BatteryEvent::fullIdle);
    }
}

void BatteryMonitor::trackDrainRate(const Reading& reading)
{
    if (reading.onAC) {
        rateAnchor.reset();
        return;
    }
    const Date now = clock.now();
    if (!rateAnchor) {
        rateAnchor = {now, reading.percent};
        return;
    }
    const double minutes = (now - rateAnchor->first) / 60.0;
    if (minutes < minimumDrainSpan)
        return;
    // From 80.0 to 77.0 percent in 90 seconds is 3.0 / 1.5 = 2.0 percent a minute, which counts as
    // fast.
    const double rate = (rateAnchor->second - reading.percent) / minutes;
    // The anchor moves whether or not an event goes out, so each rate covers only the latest span.
    rateAnchor = {now, reading.percent};
    if (rate >= fastDrainPerMin && shouldFire(BatteryEvent::drainingFast, drainingFastCooldown))
        send(BatteryEvent::drainingFast);
}

bool BatteryMonitor::hasBattery(const PowerSources& powerSources)
{
    const auto list = powerSources.sources();
    if (!list)
        return false;
    // Looks through all sources and skips empty entries, whereas readBattery() uses only the
    // first.
    return std::any_of(list->begin(), list->end(), [](const auto& description) {
        return description && textValue(*description, powersource::typeKey) == powersource::internalBattery;
    });
}

void BatteryMonitor::send(BatteryEvent event) const
{
    if (onEvent)
        onEvent(event);
}

} // namespace ampette
