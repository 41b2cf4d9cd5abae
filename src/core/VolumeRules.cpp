/*
 * Moves mute and volume together on Settings, for a toggle and for a slider.
 */
#include "core/VolumeRules.h"

#include "core/Settings.h"

namespace ampette {

void muteToggleRule(Settings& settings)
{
    if (settings.muted && settings.volume == 0.0)
        settings.volume = 0.5;
    settings.muted = !settings.muted;
}

void volumeChangeRule(Settings& settings, double volume)
{
    settings.volume = volume;
    const bool silent = volume == 0.0;
    // Assigning an equal value would still announce and save, hence the test.
    if (settings.muted != silent)
        settings.muted = silent;
}

} // namespace ampette
