#pragma once

#include "platform/SoundPlayer.h"

#include <filesystem>
#include <memory>

namespace ampette {

// Plays one audio file at a time and keeps only the sound it started last. Main thread only.
class AudioPlayer {
public:
    explicit AudioPlayer(SoundPlayer& player);

    // A file that can't be decoded changes nothing: the sound before it plays on.
    void play(const std::filesystem::path& url, float volume);

    // The sound started last, or none before the first successful play.
    const Sound* currentSound() const { return current.get(); }

    // Into 0.0 to 1.0; not a number gives full volume.
    static float clampVolume(float volume);

private:
    SoundPlayer& player;
    std::unique_ptr<Sound> current;
};

} // namespace ampette
