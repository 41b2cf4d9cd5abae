#pragma once

#include "platform/Sound.h"

#include <filesystem>
#include <memory>

namespace ampette {

// The platform's sound player. Main thread only.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Decodes the whole file now. None when the file is missing, unreadable or not a sound that
    // can be decoded (or, when decoding needs it, no sound output can be had right now).
    virtual std::unique_ptr<Sound> create(const std::filesystem::path& file) = 0;
};

} // namespace ampette
