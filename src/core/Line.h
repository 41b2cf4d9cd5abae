#pragma once

#include <filesystem>
#include <string>

namespace ampette {

// One spoken line as a manifest or the slap table lists it. `audio` is relative to the folder
// of the file that lists the line.
struct Line {
    std::string text;
    std::string audio;
};

// A line picked to be spoken. `audio` is already resolved against its folder; it is empty when
// the listed path would leave that folder, so the words are shown and nothing plays.
struct ChosenLine {
    std::string text;
    std::filesystem::path audio;
};

} // namespace ampette
