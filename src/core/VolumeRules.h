#pragma once

namespace ampette {

class Settings;

// The two rules behind every volume row (the status menu's and the settings form's), so that
// both move the pair (muted, volume) alike. Each assignment saves and announces.

// The mute button: unmuting at volume 0 first brings the volume to 0.5, so that unmuting is heard.
void muteToggleRule(Settings& settings);

// The slider, for every value it sets: the volume is taken, and mute follows whether it is exactly 0.
void volumeChangeRule(Settings& settings, double volume);

} // namespace ampette
