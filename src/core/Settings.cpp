/*
 * Loads the user's choices from the defaults store, saves them after assignments and keeps the
 * login item in step with its setting. The constructor fills the properties silently and then
 * installs hooks, so a later assignment announces, stores and saves in that order. The loading
 * flag ties the parts together: while it is true, assignments still announce, but nothing is
 * written and the login item is left alone.
 */
#include "core/Settings.h"

#include "platform/DefaultsStore.h"
#include "platform/LoginItemService.h"
#include "platform/SystemLog.h"

namespace ampette {

namespace {

using Keys = SettingsKeys;

// Only an integer entry counts; a stored double or string is not converted and gives the fallback.
std::optional<std::int64_t> wholeNumber(const std::optional<DefaultsValue>& entry,
                                        const SettingKey<std::optional<std::int64_t>>& key)
{
    if (entry)
        if (const auto* n = std::get_if<std::int64_t>(&*entry))
            return *n;
    return key.fallback;
}

} // namespace

Settings::Settings(DefaultsStore& defaults_, LoginItemService& loginItems_, SystemLog& log_)
    : defaults(defaults_), loginItems(loginItems_), log(log_)
{
    // Step 1: quiet hours absent, loading on (member initialisers).
    voice.storeSilently(defaults.stringForKey(Keys::voice.key) == std::optional<std::string>(rawValue(Voice::him))
                            ? Voice::him
                            : Keys::voice.fallback);
    accent.storeSilently(
        accentFromRawValue(defaults.stringForKey(Keys::accent.key).value_or("")).value_or(Keys::accent.fallback));

    // A whole volume may be stored as an integer, so both number kinds are taken: 1 becomes 1.0,
    // while text leaves 0.8.
    const auto storedVolume = defaults.objectForKey(Keys::volume.key);
    double v = Keys::volume.fallback;
    if (storedVolume) {
        if (const auto* d = std::get_if<double>(&*storedVolume))
            v = *d;
        else if (const auto* i = std::get_if<std::int64_t>(&*storedVolume))
            v = static_cast<double>(*i);
    }
    volume.storeSilently(v);

    // The store's own conversion, which also gives false for an absent entry.
    muted.storeSilently(defaults.boolForKey(Keys::muted.key));
    quietStart.storeSilently(wholeNumber(defaults.objectForKey(Keys::quietStart.key), Keys::quietStart));
    quietEnd.storeSilently(wholeNumber(defaults.objectForKey(Keys::quietEnd.key), Keys::quietEnd));

    // boolForKey would turn an absent entry into false, but the default here is true, so the
    // entry's kind is checked by hand.
    const auto storedSlap = defaults.objectForKey(Keys::slapEnabled.key);
    const bool* slap = storedSlap ? std::get_if<bool>(&*storedSlap) : nullptr;
    slapEnabled.storeSilently(slap ? *slap : Keys::slapEnabled.fallback);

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
    // The loading check keeps the correction made inside applyLaunchAtLogin from calling it again.
    launchAtLogin.setHooks(before, [this] {
        if (!loading)
            applyLaunchAtLogin();
        save();
    });

    // Legacy carry-over of an older pack choice, only when no "voice" entry exists at all.
    if (!defaults.objectForKey(Keys::voice.key)) {
        // The hooks are already in place, but loading is still true, so these two assignments
        // write nothing by themselves.
        if (const auto legacy = defaults.stringForKey(Keys::legacyPack)) {
            const auto [legacyVoice, legacyAccent] = parseLegacyPack(*legacy);
            voice = legacyVoice;
            accent = legacyAccent;
            defaults.removeObjectForKey(Keys::legacyPack);
        }
    }

    defaults.removeObjectForKey(Keys::legacyVibe);
    // The flag must drop first, or save() would return at once. This save also writes the "voice"
    // entry, so the carry-over above is not repeated at the next start.
    loading = false;
    save();
}

void Settings::save()
{
    if (loading)
        return;
    defaults.setObject(Keys::voice.key, DefaultsValue{std::string(rawValue(voice.get()))});
    defaults.setObject(Keys::accent.key, DefaultsValue{std::string(rawValue(accent.get()))});
    defaults.setDouble(Keys::volume.key, volume.get());
    defaults.setBool(Keys::muted.key, muted.get());
    // An unset hour is passed on as no value, not as a number, because 0 is a real hour
    // (midnight).
    const auto hour = [](const std::optional<std::int64_t>& h) -> std::optional<DefaultsValue> {
        if (h)
            return DefaultsValue{*h};
        return std::nullopt;
    };
    defaults.setObject(Keys::quietStart.key, hour(quietStart.get()));
    defaults.setObject(Keys::quietEnd.key, hour(quietEnd.get()));
    defaults.setBool(Keys::slapEnabled.key, slapEnabled.get());
    defaults.setBool(Keys::launchAtLogin.key, launchAtLogin.get());
}

// The start hour is included and the end hour is not: 9 to 17 covers 9 through 16. When the start
// is later, the span wraps past midnight: with 22 to 7, hour 23 passes the first test, 6 the
// second, and 7 neither. Equal hours mean no quiet time, not a whole day.
bool Settings::isQuietHour(std::int64_t hour) const
{
    const auto& start = quietStart.get();
    const auto& end = quietEnd.get();
    if (!start || !end || *start == *end)
        return false;
    if (*start < *end)
        return *start <= hour && hour < *end;
    return hour >= *start || hour < *end;
}

// Looks for substrings and cannot fail: "-him" and "jamaican" are recognised, and anything else
// falls back to her and american.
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
    // The setting goes back to the real state. Raising the flag lets subscribers hear the
    // correction without its hook saving or coming back here; the outer hook's save() then writes
    // the corrected value.
    loading = true;
    launchAtLogin = loginItems.isEnabled();
    loading = false;
}

} // namespace ampette
