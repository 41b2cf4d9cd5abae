/*
 * Converts accents to and from text keys through one table indexed by the enum value.
 */
#include "core/Accent.h"

namespace ampette {

namespace {
// The order must match the enum: british has value 1 and reads the second key. An entry out of
// place would mislabel accents in both directions.
constexpr std::array<std::string_view, 5> keys = {"american", "british", "jamaican", "indian", "russian"};
}

std::string_view rawValue(Accent accent)
{
    return keys.at(static_cast<std::size_t>(accent));
}

std::optional<Accent> accentFromRawValue(std::string_view key)
{
    for (Accent a : allAccents())
        if (rawValue(a) == key)
            return a;
    return std::nullopt;
}

const std::array<Accent, 5>& allAccents()
{
    static constexpr std::array<Accent, 5> all = {Accent::american, Accent::british, Accent::jamaican,
                                                  Accent::indian, Accent::russian};
    return all;
}

} // namespace ampette
