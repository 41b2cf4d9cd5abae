// One battery poll's reading of the power supplies, on a laptop-like tree under a temporary
// folder: as the kernel lays it out (a uevent file beside the attribute files), and with the
// attribute files alone (a kernel whose uevent can't be used), which costs one file per value.
#include "platform/PowerSources_sysfs.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::map<std::string, std::string>> supplies = {
    {"AC", {{"type", "Mains"}, {"online", "1"}}},
    {"BAT0",
     {{"type", "Battery"}, {"status", "Charging"}, {"present", "1"}, {"technology", "Li-ion"},
      {"cycle_count", "112"}, {"voltage_min_design", "11400000"}, {"voltage_now", "12684000"},
      {"power_now", "9844000"}, {"energy_full_design", "57000000"}, {"energy_full", "51240000"},
      {"energy_now", "40120000"}, {"capacity", "78"}, {"capacity_level", "Normal"},
      {"model_name", "5B10W13930"}, {"manufacturer", "SMP"}, {"serial_number", "1234"}}},
};

class Tree {
public:
    explicit Tree(bool withUevent)
    {
        std::string pattern = (fs::temp_directory_path() / "ampette-bench-power-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        root = pattern;
        for (const auto& [name, values] : supplies) {
            fs::create_directories(root / name);
            std::string uevent = "POWER_SUPPLY_NAME=" + name + "\n";
            for (const auto& [attribute, value] : values) {
                std::ofstream(root / name / attribute) << value << "\n";
                std::string key = attribute;
                for (char& c : key)
                    c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
                uevent += "POWER_SUPPLY_" + key + "=" + value + "\n";
            }
            if (withUevent)
                std::ofstream(root / name / "uevent") << uevent;
        }
    }
    ~Tree()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
};

void poll(benchmark::State& state, bool withUevent)
{
    const Tree tree(withUevent);
    const ampette::SysfsPowerSources sources(tree.root);
    for (auto _ : state) {
        auto list = sources.sources();
        benchmark::DoNotOptimize(list);
    }
}

void BM_PollUevent(benchmark::State& state) { poll(state, true); }
void BM_PollAttributeFiles(benchmark::State& state) { poll(state, false); }

} // namespace

BENCHMARK(BM_PollUevent);
BENCHMARK(BM_PollAttributeFiles);
