// libFuzzer target over manifest and slap-table decoding and the line choice that follows.
// Built by the fuzz preset, run by tools/fuzz.

#include "core/LineChoice.h"
#include "core/Pack.h"
#include "core/SlapLines.h"
#include "platform/Random.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace ampette;

namespace {

// Deterministic draws, so a crash replays from its input alone.
class SequenceRandom final : public Random {
public:
    explicit SequenceRandom(std::uint64_t seed) : state(seed) {}
    double uniform() override { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    std::size_t index(std::size_t n) override { return n == 0 ? 0 : next() % n; }

private:
    std::uint64_t next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state;
    }
    std::uint64_t state;
};

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Whatever the manifest says, a playable path stays inside its folder and holds no NUL.
void requireConfined(const std::optional<ChosenLine>& chosen, const std::filesystem::path& folder)
{
    if (!chosen || chosen->audio.empty())
        return;
    require(chosen->audio.native().find('\0') == std::string::npos);
    const auto relative = chosen->audio.lexically_relative(folder);
    require(!relative.empty() && *relative.begin() != "..");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Arbitrary bytes as the avoided text, valid UTF-8 or not.
    const std::string avoided(input.substr(0, 16));
    SequenceRandom random(size);

    require(sameText(avoided, avoided));
    const std::string_view rest = input.substr(avoided.size());
    require(sameText(avoided, rest) == sameText(rest, avoided));

    if (auto pack = decodePack(input)) {
        pack->directory = "/pack";
        for (const auto& [key, lines] : pack->events) {
            requireConfined(pack->pickLine(key, avoided, random), pack->directory);
            if (!lines.empty())
                requireConfined(pack->pickLine(key, lines.front().text, random), pack->directory);
        }
        requireConfined(pack->pickLine("no_such_key", std::nullopt, random), pack->directory);
    }

    if (const auto table = decodeSlapTable(input)) {
        const std::filesystem::path folder = "/slaps";
        for (const auto& [voice, lines] : *table) {
            requireConfined(chooseLine(lines, avoided, random, folder), folder);
            requireConfined(chooseLine(lines, std::nullopt, random, folder), folder);
        }
    }
    return 0;
}
