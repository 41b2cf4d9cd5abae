#pragma once

#include "core/Accent.h"
#include "core/Voice.h"

#include <string>

namespace ampette {

class Settings;

// What the settings form's controls read and write, kept apart from the widgets.

// "Enable" of the quiet hours: on while either hour is present.
bool quietHoursEnabledGet(const Settings& settings);
// On fills in only the missing hours (22, then 7); off clears both, whatever they held.
void quietHoursEnabledSet(Settings& settings, bool on);

double volumeBindingGet(const Settings& settings);
void volumeBindingSet(Settings& settings, double volume);
void muteControlAction(Settings& settings);

// Assigns even the accent already chosen: the choice is saved and announced all the same.
void selectAccent(Settings& settings, Accent accent);

// Display names, shown as they are (never translated).
std::string voiceTitle(Voice voice);
std::string accentTitle(Accent accent);

// How the volume row looks in a mute state.
struct MuteLook {
    const char* symbol;  // of the mute button
    const char* help;    // the mute button's help text (translatable)
    double opacity;      // of the whole row
};
MuteLook muteLook(bool muted);

} // namespace ampette
