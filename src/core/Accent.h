#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace ampette {

// The accent of the voice pack, in the order the settings form lists them.
enum class Accent : std::uint8_t { american, british, jamaican, indian, russian };

std::string_view rawValue(Accent accent);
// The accent whose key equals the whole text exactly, else none.
std::optional<Accent> accentFromRawValue(std::string_view key);
const std::array<Accent, 5>& allAccents();

} // namespace ampette

template <>
struct std::hash<ampette::Accent> {
    std::size_t operator()(ampette::Accent a) const noexcept
    {
        return std::hash<std::string_view>{}(ampette::rawValue(a));
    }
};
