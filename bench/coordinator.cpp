// Time for the coordinator to turn one event into a line: two manifest reads and decodes (the
// active folder's check and the pack itself), the pick, and the hand-off to a faked player and
// notification centre.
#include "FakeCalendar.h"
#include "FakeSoundPlayer.h"
#include "ManualClock.h"
#include "ShippedEvents.h"
#include "core/EventCoordinator.h"
#include "platform/Random_system.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace ampette;
using namespace ampette::test;

namespace {

void handleEvent(benchmark::State& state, Voice voice, Accent accent)
{
    bench::ShippedEvents shipped(voice, accent);
    FakeSoundPlayer sounds;
    ManualClock clock;
    FakeCalendar calendar;
    SystemRandom random;
    EventCoordinator coordinator(shipped.settings(), std::make_unique<AudioPlayer>(sounds), calendar, clock, random);

    for (auto _ : state) {
        coordinator.handle(shipped.next());
        if (sounds.log.size() > 4096)
            sounds.log.clear();
    }
    shipped.report(state);
}

} // namespace

// Seven repetitions are run and only their aggregates, such as mean and median, are printed.
BENCHMARK_CAPTURE(handleEvent, her_american, Voice::her, Accent::american)
    ->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(handleEvent, him_russian, Voice::him, Accent::russian)
    ->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);
