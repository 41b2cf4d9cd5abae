// One step of a volume slider drag: an assignment that saves all eight keys to the real store.
#include "FakeLoginItemService.h"
#include "RecordingSystemLog.h"
#include "core/Settings.h"
#include "platform/DefaultsStore_json.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace {

// mkdtemp rewrites the trailing XXXXXX in place, so it needs the string's own mutable buffer; the
// finished path is then returned.
std::filesystem::path makeTempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "ampette-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}

void BM_SliderStepSaves(benchmark::State& state)
{
    const auto folder = makeTempFolder();
    {
        // The inner scope destroys the settings and the store before their folder is removed
        // below.
        ampette::JsonDefaultsStore store(folder / "ampette" / "defaults.json");
        ampette::test::FakeLoginItemService loginItems;
        ampette::test::RecordingSystemLog log;
        ampette::Settings settings(store, loginItems, log);
        double volume = 0;
        for (auto _ : state) {
            // The step of 0.01 wraps to 0 once the volume reaches 1, so no iteration assigns the
            // value already held.
            volume = volume >= 1 ? 0 : volume + 0.01;
            settings.volume = volume;
        }
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SliderStepSaves);

} // namespace
