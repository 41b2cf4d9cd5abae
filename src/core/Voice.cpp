/*
 * Converts voices to their keys and back. The reverse lookup walks allVoices(), so a voice left
 * out of that array is not found.
 */
#include "core/Voice.h"

namespace ampette {

std::string_view rawValue(Voice voice)
{
    return voice == Voice::him ? "him" : "her";
}

std::optional<Voice> voiceFromRawValue(std::string_view key)
{
    for (Voice v : allVoices())
        if (rawValue(v) == key)
            return v;
    return std::nullopt;
}

const std::array<Voice, 2>& allVoices()
{
    static constexpr std::array<Voice, 2> all = {Voice::her, Voice::him};
    return all;
}

} // namespace ampette
