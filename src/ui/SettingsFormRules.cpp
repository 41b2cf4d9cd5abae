/*
 * Maps the form's controls to the settings: the getters derive what a control shows, the setters
 * assign the settings or pass the change to the volume rules, and the rest choose titles and
 * looks. Nothing is kept here between calls.
 */
#include "ui/SettingsFormRules.h"

#include "core/Settings.h"
#include "core/VolumeRules.h"

namespace ampette {

bool quietHoursEnabledGet(const Settings& settings)
{
    return settings.quietStart.get().has_value() || settings.quietEnd.get().has_value();
}

void quietHoursEnabledSet(Settings& settings, bool on)
{
    // Each assignment saves by itself.
    if (on) {
        // An hour already present is kept: a start of 20 with no end becomes 20 to 7.
        if (!settings.quietStart.get())
            settings.quietStart = std::int64_t{22};
        if (!settings.quietEnd.get())
            settings.quietEnd = std::int64_t{7};
    } else {
        settings.quietStart = std::nullopt;
        settings.quietEnd = std::nullopt;
    }
}

double volumeBindingGet(const Settings& settings)
{
    return settings.volume;
}

void volumeBindingSet(Settings& settings, double volume)
{
    volumeChangeRule(settings, volume);
}

void muteControlAction(Settings& settings)
{
    muteToggleRule(settings);
}

void selectAccent(Settings& settings, Accent accent)
{
    settings.accent = accent;
}

std::string voiceTitle(Voice voice)
{
    // Any value other than her gets the second title.
    return voice == Voice::her ? "Her" : "Him";
}

std::string accentTitle(Accent accent)
{
    switch (accent) {
    case Accent::american:
        return "American";
    case Accent::british:
        return "British";
    case Accent::jamaican:
        return "Jamaican";
    case Accent::indian:
        return "Indian";
    case Accent::russian:
        return "Russian";
    }
    // Reached only by a value that matches none of the cases above.
    return "American";
}

MuteLook muteLook(bool muted)
{
    if (muted)
        return {"speaker.slash.fill", "Unmute", 0.5};
    return {"speaker.fill", "Mute", 1.0};
}

} // namespace ampette
