// One real event as the program meets it after a quiet spell: the coordinator reads the shipped
// pack, picks a line and hands it to the SDL player on SDL's dummy output, with the device closed
// since the line before. "main thread" times only the coordinator's call, which is what holds up
// the event loop; "whole line" adds what the player does for the line until its device is closed
// again (opening the device, decoding and starting the clip, closing).
#include "FakeCalendar.h"
#include "ManualClock.h"
#include "ManualMainLoop.h"
#include "ScopedEnv.h"
#include "ShippedEvents.h"
#include "core/EventCoordinator.h"
#include "platform/Random_system.h"
#include "platform/SoundPlayer_sdl.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace ampette;
using namespace ampette::test;

namespace {

void realEvent(benchmark::State& state, Voice voice, Accent accent, bool wholeLine)
{
    ScopedEnv driver("SDL_AUDIODRIVER", std::string("dummy"));
    bench::ShippedEvents shipped(voice, accent);
    ManualClock clock;
    ManualMainLoop loop(clock);
    FakeCalendar calendar;
    SystemRandom random;

    for (auto _ : state) {
        state.PauseTiming();
        // A fresh player each time: its device is closed, as after any quiet spell.
        auto player = std::make_unique<SdlSoundPlayer>(loop);
        auto coordinator = std::make_unique<EventCoordinator>(shipped.settings(), std::make_unique<AudioPlayer>(*player),
                                                              calendar, clock, random);
        state.ResumeTiming();
        coordinator->handle(shipped.next());
        if (!wholeLine)
            state.PauseTiming();
        // Releasing them waits for the player's work on the line and closes the device.
        coordinator.reset();
        player.reset();
        if (!wholeLine)
            state.ResumeTiming();
    }
    shipped.report(state);
}

} // namespace

// A fixed count: the untimed part of each event (the device's work) dwarfs the timed one, which
// would otherwise set the count.
BENCHMARK_CAPTURE(realEvent, main_thread_her_american, Voice::her, Accent::american, false)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(realEvent, main_thread_him_russian, Voice::him, Accent::russian, false)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(realEvent, whole_line_her_american, Voice::her, Accent::american, true)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40)->Repetitions(5)->ReportAggregatesOnly(true);
