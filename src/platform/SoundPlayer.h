#pragma once

#include "platform/Sound.h"

#include <filesystem>
#include <memory>

namespace ampette {

// The platform's sound player. Main thread only.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // None when the file is missing, unreadable or plainly not a sound. A sound whose samples
    // turn out not to decode plays nothing.
    virtual std::unique_ptr<Sound> create(const std::filesystem::path& file) = 0;
};

} // namespace ampette
