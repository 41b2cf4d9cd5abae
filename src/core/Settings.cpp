/*
 * Loads the user's choices, keeps them as published properties and writes them back when they
 * change. The constructor fills the properties silently, installs their hooks, converts an older
 * pack choice, and only then clears the loading flag and saves once. After that an assignment
 * announces, stores the value and calls save(); launchAtLogin also brings the login item into line
 * before saving.
 */
#include "core/Settings.h"

#include "platform/DefaultsStore.h"
#include "platform/LoginItemService.h"
#include "platform/SystemLog.h"

namespace ampette {

namespace {

// Only an entry held as a 64-bit integer counts; another type reads as absent and is not
// converted.
std::optional<std::int64_t> wholeNumber(const std::optional<DefaultsValue>& entry)
{
    if (entry)
        if (const auto* n = std::get_if<std::int64_t>(&*entry))
            return *n;
    return std::nullopt;
}

} // namespace

Settings::Settings(DefaultsStore& defaults_, LoginItemService& loginItems_, SystemLog& log_)
    : defaults(defaults_), loginItems(loginItems_), log(log_)
{
    // Step 1: quiet hours absent, loading on (member initialisers).
    voice.storeSilently(defaults.stringForKey("voice") == std::optional<std::string>("him") ? Voice::him
                                                                                             : Voice::her);
    accent.storeSilently(accentFromRawValue(defaults.stringForKey("accent").value_or("")).value_or(Accent::american));

    // A whole number is accepted too, so a stored 1 loads as 1.0. A missing entry or another type
    // leaves 0.8.
    const auto storedVolume = defaults.objectForKey("volume");
    double v = 0.8;
    if (storedVolume) {
        if (const auto* d = std::get_if<double>(&*storedVolume))
            v = *d;
        else if (const auto* i = std::get_if<std::int64_t>(&*storedVolume))
            v = static_cast<double>(*i);
    }
    volume.storeSilently(v);

    muted.storeSilently(defaults.boolForKey("muted"));
    quietStart.storeSilently(wholeNumber(defaults.objectForKey("quietStart")));
    quietEnd.storeSilently(wholeNumber(defaults.objectForKey("quietEnd")));

    // Fetched as an object so that a missing entry, which means true, can be told from a stored
    // false.
    const auto storedSlap = defaults.objectForKey("slapEnabled");
    const bool* slap = storedSlap ? std::get_if<bool>(&*storedSlap) : nullptr;
    slapEnabled.storeSilently(slap ? *slap : true);

    // The login item service decides this value; the saved "launchAtLogin" entry is not consulted.
    launchAtLogin.storeSilently(loginItems.isEnabled());

    // From here on every assignment announces and saves (save writes nothing while loading).
    const auto before = [this] { objectWillChange.announce(); };
    const auto after = [this] { save(); };
    voice.setHooks(before, after);
    accent.setHooks(before, after);
    volume.setHooks(before, after);
    muted.setHooks(before, after);
    quietStart.setHooks(before, after);
    quietEnd.setHooks(before, after);
    slapEnabled.setHooks(before, after);
    // This runs after the store, so applyLaunchAtLogin sees the new value. The loading test keeps
    // its own corrective assignment from applying again.
    launchAtLogin.setHooks(before, [this] {
        if (!loading)
            applyLaunchAtLogin();
        save();
    });

    // Legacy carry-over of an older pack choice, only when no "voice" entry exists at all.
    if (!defaults.objectForKey("voice")) {
        if (const auto legacy = defaults.stringForKey("activePack")) {
            const auto [legacyVoice, legacyAccent] = parseLegacyPack(*legacy);
            // The hooks are in place but loading is still set, so these two assignments save
            // nothing; the save() at the end writes both.
            voice = legacyVoice;
            accent = legacyAccent;
            defaults.removeObjectForKey("activePack");
        }
    }

    defaults.removeObjectForKey("vibe");
    loading = false;
    save();
}

void Settings::save()
{
    if (loading)
        return;
    defaults.setObject("voice", DefaultsValue{std::string(rawValue(voice.get()))});
    defaults.setObject("accent", DefaultsValue{std::string(rawValue(accent.get()))});
    defaults.setDouble("volume", volume.get());
    defaults.setBool("muted", muted.get());
    const auto hour = [](const std::optional<std::int64_t>& h) -> std::optional<DefaultsValue> {
        if (h)
            return DefaultsValue{*h};
        return std::nullopt;
    };
    defaults.setObject("quietStart", hour(quietStart.get()));
    defaults.setObject("quietEnd", hour(quietEnd.get()));
    defaults.setBool("slapEnabled", slapEnabled.get());
    defaults.setBool("launchAtLogin", launchAtLogin.get());
}

bool Settings::isQuietHour(std::int64_t hour) const
{
    const auto& start = quietStart.get();
    const auto& end = quietEnd.get();
    // Equal hours mean no quiet time, not a whole day of it.
    if (!start || !end || *start == *end)
        return false;
    // The end hour is excluded: 9 to 17 covers 9 through 16.
    if (*start < *end)
        return *start <= hour && hour < *end;
    // The span crosses midnight: with 22 and 7, hour 23 passes the first test, 6 the second, and 7
    // fails both.
    return hour >= *start || hour < *end;
}

// Searches for substrings, so "ampette-him-jamaican-flirty" gives him and jamaican, while
// unrecognised text falls back to her and american.
std::pair<Voice, Accent> Settings::parseLegacyPack(const std::string& text)
{
    const Voice v = text.find("-him") != std::string::npos ? Voice::him : Voice::her;
    const Accent a = text.find("jamaican") != std::string::npos ? Accent::jamaican : Accent::american;
    return {v, a};
}

void Settings::applyLaunchAtLogin()
{
    const bool wanted = launchAtLogin.get();
    const bool enabled = loginItems.isEnabled();
    if (wanted == enabled)
        return;
    const auto error = wanted ? loginItems.registerItem() : loginItems.unregisterItem();
    if (!error)
        return;
    log.log("Ampette: couldn't update Launch at Login: " + *error);
    // The assignment below re-enters this property's hooks. With loading set, the nested call
    // neither applies nor saves; the outer hook saves the corrected value once this method
    // returns.
    loading = true;
    launchAtLogin = loginItems.isEnabled();
    loading = false;
}

} // namespace ampette
