// Time for the coordinator to turn one event into a line: two manifest reads and decodes (the
// active folder's check and the pack itself), the pick, and the hand-off to a faked player and
// notification centre.
#include "FakeBundle.h"
#include "FakeCalendar.h"
#include "FakeSoundPlayer.h"
#include "ManualClock.h"
#include "SettingsOnFakes.h"
#include "core/EventCoordinator.h"
#include "core/Settings.h"
#include "platform/NotificationCenter.h"
#include "platform/PlatformServices.h"
#include "platform/Random_system.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

using namespace ampette;
using namespace ampette::test;
namespace fs = std::filesystem;

namespace {

// Counts the posted notifications and drops their content, so the benchmark can tell how many
// lines were spoken.
class CountingNotificationCenter final : public NotificationCenter {
public:
    long posted = 0;
    void requestAuthorization() override {}
    void add(const NotificationRequest&) override { ++posted; }
};

void handleEvent(benchmark::State& state, Voice voice, Accent accent)
{
    auto bundle = std::make_shared<FakeBundle>();
    // The packs are read from the source tree, so the manifest reads touch real files.
    bundle->resources = fs::path(AMPETTE_SOURCE_DIR) / "resources";
    bundle->identifier = "com.ampette.Ampette";
    auto center = std::make_shared<CountingNotificationCenter>();
    // The services are global state: they are set before the coordinator handles its first event
    // and cleared again at the end.
    platformServices() = {bundle, center};

    SettingsOnFakes stored;
    Settings& settings = stored.settings;
    settings.voice = voice;
    settings.accent = accent;
    FakeSoundPlayer sounds;
    ManualClock clock;
    FakeCalendar calendar;
    SystemRandom random;
    EventCoordinator coordinator(settings, std::make_unique<AudioPlayer>(sounds), calendar, clock, random);

    std::vector<BatteryEvent> events;
    // Slap is left out, so the loop rotates through the other battery events only.
    for (const auto event : allBatteryEvents())
        if (event != BatteryEvent::slap)
            events.push_back(event);
    std::size_t next = 0;
    for (auto _ : state) {
        coordinator.handle(events[next]);
        next = (next + 1) % events.size();
        // The fake player's log grows as events are handled; emptying it past 4096 entries keeps a
        // long run from measuring an ever larger vector.
        if (sounds.log.size() > 4096)
            sounds.log.clear();
    }
    // Average notifications per handled event: 500 posts in 1000 iterations give 0.5. A value of 0
    // would show that the run never reached the hand-off.
    state.counters["spoken"] = benchmark::Counter(double(center->posted) / double(state.iterations()));
    // Lets go of this run's bundle and centre, so the next benchmark starts from empty services.
    platformServices() = {};
}

} // namespace

// Seven repetitions are run and only their aggregates, such as mean and median, are printed.
BENCHMARK_CAPTURE(handleEvent, her_american, Voice::her, Accent::american)
    ->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(handleEvent, him_russian, Voice::him, Accent::russian)
    ->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);
