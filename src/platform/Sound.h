#pragma once

namespace ampette {

// One decoded sound, made by a SoundPlayer. Main thread only. Releasing it is the platform
// player's business: the SDL one stops its sound.
class Sound {
public:
    virtual ~Sound() = default;
    // 0.0 silent to 1.0 full; values outside are clamped.
    virtual void setVolume(float volume) = 0;
    // Readies the output; failure shows only as silence.
    virtual void prepareToPlay() = 0;
    // Starts playing and returns at once; with no sound output it is silent.
    virtual void play() = 0;
};

} // namespace ampette
