#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace ampette {

// Who speaks. The key is used in stored settings and in pack folder names.
enum class Voice : std::uint8_t { her, him };

std::string_view rawValue(Voice voice);
// Exactly "her" or "him", else none.
std::optional<Voice> voiceFromRawValue(std::string_view key);
const std::array<Voice, 2>& allVoices();

} // namespace ampette

template <>
struct std::hash<ampette::Voice> {
    std::size_t operator()(ampette::Voice v) const noexcept
    {
        return std::hash<std::string_view>{}(ampette::rawValue(v));
    }
};
