/*
 * Creates and starts the new sound before letting go of the previous one, so a failed create
 * leaves that one untouched.
 */
#include "core/AudioPlayer.h"

#include <algorithm>
#include <cmath>

namespace ampette {

AudioPlayer::AudioPlayer(SoundPlayer& player) : player(player) {}

float AudioPlayer::clampVolume(float volume)
{
    // NaN compares false with everything, so it would slip through both bounds if not caught
    // first.
    float clamped = std::isnan(volume) ? 1.0f : std::min(volume, 1.0f);
    if (clamped < 0.0f)
        clamped = 0.0f;
    return clamped;
}

void AudioPlayer::play(const std::filesystem::path& url, float volume)
{
    auto sound = player.create(url);
    if (!sound)
        return;
    sound->setVolume(clampVolume(volume));
    sound->prepareToPlay();
    sound->play();
    // The sound before is released, not stopped first.
    current = std::move(sound);
}

} // namespace ampette
