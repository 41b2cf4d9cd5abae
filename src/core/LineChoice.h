#pragma once

#include "core/Line.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What voice packs and the slap table share: reading their files, decoding lines strictly, and
// the rule that picks one line of a list.

namespace ampette {

class Random;

using LineTable = std::map<std::string, std::vector<Line>>;

// `name` inside the main bundle's resource folder, or the relative path `name` (resolved
// against the working directory) when there is none.
std::filesystem::path resourcePath(const char* name);

// Parses JSON without throwing; none on any syntax error.
std::optional<nlohmann::json> parseJson(std::string_view text);

// The string member `key` of `object`; false when it is missing, null or of another type.
bool stringMember(const nlohmann::json& object, const char* key, std::string& out);

// An array of line objects; none when any element breaks the rules.
std::optional<std::vector<Line>> decodeLines(const nlohmann::json& value);
// An object whose every member is an array of line objects; none when any member breaks them.
std::optional<LineTable> decodeLineTable(const nlohmann::json& value);

// Equal up to canonical Unicode equivalence; texts that are not valid UTF-8 compare as bytes.
bool sameText(std::string_view a, std::string_view b);

// `audio` resolved inside `folder`, or an empty path when it is absolute or climbs out of the
// folder. Confinement is lexical: a symbolic link inside the folder is the folder's own content.
std::filesystem::path confinedAudio(const std::filesystem::path& folder, const std::string& audio);

ChosenLine chosenLine(const Line& line, const std::filesystem::path& folder);

// One key's lines: none when empty; the only line even when it carries `avoiding`; otherwise a
// uniform pick among the lines whose text differs from `avoiding`, none when no line is left.
std::optional<ChosenLine> chooseLine(const std::vector<Line>& lines, const std::optional<std::string>& avoiding,
                                     Random& random, const std::filesystem::path& folder);

} // namespace ampette
