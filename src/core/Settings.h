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

// The user's eight choices, loaded from the defaults store at creation and saved after every
// assignment. Main thread only.
class Settings final {
public:
    // Loads from `defaults`; the start-at-login state is read from `loginItems`. Never fails.
    Settings(DefaultsStore& defaults, LoginItemService& loginItems, SystemLog& log);
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    Published<Voice> voice{Voice::her};
    Published<Accent> accent{Accent::american};
    Published<double> volume{0.8};
    Published<bool> muted{false};
    Published<std::optional<std::int64_t>> quietStart;
    Published<std::optional<std::int64_t>> quietEnd;
    Published<bool> slapEnabled{true};
    Published<bool> launchAtLogin{false};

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
