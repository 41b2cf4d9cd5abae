#pragma once

#include "core/Accent.h"
#include "core/Line.h"
#include "core/Voice.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ampette {

class Random;

// One voice pack: its manifest and the folder its audio paths are relative to.
struct Pack {
    // Chance of a rare line, checked before any event's lines.
    static constexpr double rareDropChance = 0.02;

    std::string id, name, version;
    std::map<std::string, std::vector<Line>> events;
    std::vector<Line> rareDrops;
    std::filesystem::path directory{"/"};

    // A line for the event `key`, never one whose text is `avoiding` unless it is the key's only
    // line or a rare line; none when nothing is left. Draws from `random`.
    std::optional<ChosenLine> pickLine(const std::string& key, const std::optional<std::string>& avoiding,
                                       Random& random) const;
};

// Strict: exact key names, every key required with its JSON type, unknown keys ignored, every
// member of "events" checked. None on any violation or malformed JSON; never throws.
std::optional<Pack> decodePack(std::string_view json);

// The folder that holds the pack folders; worked out anew at each call.
std::filesystem::path packsDirectory();

// "ampette-<voice>-<accent>-flirty".
std::string packFolderName(Voice voice, Accent accent);

// The pack in `folder` under packsDirectory(), its directory set to that folder; none when its
// "pack.json" is missing, unreadable or breaks the rules.
std::optional<Pack> loadPack(const std::string& folder);

} // namespace ampette
