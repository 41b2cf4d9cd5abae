#pragma once

#include "core/Accent.h"
#include "core/Published.h"
#include "core/Voice.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace ampette {

class DefaultsStore;
class LoginItemService;
class SystemLog;

// One choice's entry in the defaults store: its key, and the value taken when the entry is absent
// or of another kind.
template <typename T>
struct SettingKey {
    const char* key;
    T fallback;
};

// Every key the settings use, and every default: the one place each is written.
struct SettingsKeys {
    static constexpr SettingKey<Voice> voice{"voice", Voice::her};
    static constexpr SettingKey<Accent> accent{"accent", Accent::american};
    static constexpr SettingKey<double> volume{"volume", 0.8};
    static constexpr SettingKey<bool> muted{"muted", false};
    static constexpr SettingKey<std::optional<std::int64_t>> quietStart{"quietStart", std::nullopt};
    static constexpr SettingKey<std::optional<std::int64_t>> quietEnd{"quietEnd", std::nullopt};
    static constexpr SettingKey<bool> slapEnabled{"slapEnabled", true};
    // Saved, never read: the login-item registration is the truth, asked at every start.
    static constexpr SettingKey<bool> launchAtLogin{"launchAtLogin", false};
    // Older keys that loading tidies away.
    static constexpr const char* legacyPack = "activePack";
    static constexpr const char* legacyVibe = "vibe";
};

// The user's eight choices, loaded from the defaults store at creation and saved after every
// assignment. Main thread only.
class Settings final {
public:
    // Loads from `defaults`; the start-at-login state is read from `loginItems`. Never fails.
    Settings(DefaultsStore& defaults, LoginItemService& loginItems, SystemLog& log);
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    Published<Voice> voice{SettingsKeys::voice.fallback};
    Published<Accent> accent{SettingsKeys::accent.fallback};
    Published<double> volume{SettingsKeys::volume.fallback};
    Published<bool> muted{SettingsKeys::muted.fallback};
    Published<std::optional<std::int64_t>> quietStart{SettingsKeys::quietStart.fallback};
    Published<std::optional<std::int64_t>> quietEnd{SettingsKeys::quietEnd.fallback};
    Published<bool> slapEnabled{SettingsKeys::slapEnabled.fallback};
    Published<bool> launchAtLogin{SettingsKeys::launchAtLogin.fallback};

    // Announced (without a value) before every assignment of any property.
    Announcer<> objectWillChange;

    // Writes all eight keys, unless loading.
    void save();
    bool isQuietHour(std::int64_t hour) const;
    // Folder name of the pack to speak from: the chosen voice and accent when that pack loads,
    // else the voice's American folder, unchecked.
    std::string activePackFolder() const;

    static std::pair<Voice, Accent> parseLegacyPack(const std::string& text);

    bool isLoading() const { return loading; }

private:
    void applyLaunchAtLogin();

    DefaultsStore& defaults;
    LoginItemService& loginItems;
    SystemLog& log;
    bool loading = true;
};

} // namespace ampette
