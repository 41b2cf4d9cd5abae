// libFuzzer target over the power-supply values: the input is the uevent text of each supply,
// in name order, separated by NUL bytes.
#include "platform/PowerSources_sysfs.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

using namespace ampette;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<SysfsPowerSources::Properties> folders;
    while (!input.empty() && folders.size() < 16) {
        const auto end = input.find('\0');
        folders.push_back(SysfsPowerSources::parseUevent(input.substr(0, end)));
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    }
    std::vector<SysfsPowerSources::Supply> supplies;
    for (const auto& properties : folders)
        supplies.emplace_back([&properties](std::string_view attribute) -> std::optional<std::string> {
            const auto it = properties.find(attribute);
            if (it == properties.end())
                return std::nullopt;
            return it->second;
        });
    const auto list = SysfsPowerSources::describe(supplies);
    // The machine's own battery comes first, or nothing is listed.
    if (!list.empty() && (!list.front() || textValue(*list.front(), powersource::typeKey) != powersource::internalBattery))
        std::abort();
    for (const auto& source : list) {
        if (!source)
            std::abort();
        const auto state = textValue(*source, powersource::stateKey);
        if (state != powersource::acPower && state != powersource::batteryPower)
            std::abort();
    }
    return 0;
}
