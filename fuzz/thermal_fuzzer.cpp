// libFuzzer target over the thermal-zone values: the input is a zone's "temp" text, then each
// trip point's type and temperature text, separated by NUL bytes; its first byte picks the
// level the zone held before.
#include "platform/ThermalState_sysfs.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

using namespace ampette;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto previous = static_cast<ThermalState>(data[0] % 4);
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::string_view> texts;
    while (!input.empty() && texts.size() < 1 + 2 * 64) {
        const auto end = input.find('\0');
        texts.push_back(input.substr(0, end));
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    }
    if (texts.empty())
        return 0;
    std::vector<SysfsThermalState::TripText> trips;
    for (std::size_t i = 1; i + 1 < texts.size(); i += 2) {
        const auto type = SysfsThermalState::firstLine(texts[i]);
        if (!type)
            break;
        trips.push_back({*type, std::string(texts[i + 1])});
    }
    const auto level = SysfsThermalState::zoneLevel(texts[0], trips, previous);
    if (level && static_cast<int>(*level) > static_cast<int>(ThermalState::critical))
        std::abort();
    // Without trips no zone is above nominal.
    const auto bare = SysfsThermalState::zoneLevel(texts[0], {}, previous);
    if (bare.has_value() != level.has_value() || (bare && *bare != ThermalState::nominal))
        std::abort();
    return 0;
}
