#pragma once

// What the event benchmarks share: the shipped packs as the program's resources, a notification
// centre that counts, settings for one voice and accent, and every event that reads a pack.
#include "FakeBundle.h"
#include "SettingsOnFakes.h"
#include "core/BatteryEvent.h"
#include "core/Settings.h"
#include "platform/NotificationCenter.h"
#include "platform/PlatformServices.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace ampette::bench {

class CountingNotificationCenter final : public NotificationCenter {
public:
    long posted = 0;
    void requestAuthorization() override {}
    void add(const NotificationRequest&) override { ++posted; }
};

class ShippedEvents {
public:
    ShippedEvents(Voice voice, Accent accent)
    {
        auto bundle = std::make_shared<test::FakeBundle>();
        bundle->resources = std::filesystem::path(AMPETTE_SOURCE_DIR) / "resources";
        bundle->identifier = "com.ampette.Ampette";
        platformServices() = {bundle, center};
        stored.settings.voice = voice;
        stored.settings.accent = accent;
        for (const auto event : allBatteryEvents())
            if (event != BatteryEvent::slap)
                events.push_back(event);
    }
    ~ShippedEvents() { platformServices() = {}; }
    ShippedEvents(const ShippedEvents&) = delete;
    ShippedEvents& operator=(const ShippedEvents&) = delete;

    Settings& settings() { return stored.settings; }

    // The events in turn, round and round.
    BatteryEvent next()
    {
        const BatteryEvent event = events[index];
        index = (index + 1) % events.size();
        return event;
    }

    // Lines spoken per event: 1 when every event found its line.
    void report(benchmark::State& state) const
    {
        state.counters["spoken"] = benchmark::Counter(double(center->posted) / double(state.iterations()));
    }

private:
    std::shared_ptr<CountingNotificationCenter> center = std::make_shared<CountingNotificationCenter>();
    test::SettingsOnFakes stored;
    std::vector<BatteryEvent> events;
    std::size_t index = 0;
};

} // namespace ampette::bench
