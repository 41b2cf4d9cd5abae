#pragma once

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

// The folder that holds "slaps.json" and its audio; worked out anew at each call.
std::filesystem::path slapsDirectory();

// A slap table: an object whose every member is an array of line objects, decoded by the same
// strict rules as a manifest. None on any violation; never throws.
std::optional<std::map<std::string, std::vector<Line>>> decodeSlapTable(std::string_view json);

// The process-wide slap table, read from slapsDirectory() on first use, even when first asked
// from two threads at once, and fixed from then on. Empty when the file is missing or bad.
const std::map<std::string, std::vector<Line>>& slapLines();

// Forgets the table so that the next use reads the file again. Only between tests: no other
// thread may be using the table, and references to it taken before are left dangling.
void resetSlapLinesForTesting();

// A slap line of `voice`, chosen as a pack chooses among one key's lines (no rare lines).
std::optional<ChosenLine> slapLine(Voice voice, const std::optional<std::string>& avoiding, Random& random);

} // namespace ampette
