#pragma once

#include <memory>

namespace ampette {

class Clock;
class Settings;
class SettingsWindow;

// Owns the settings window: made on the first openSettings and kept for the life of the process.
class SettingsWindowController {
public:
    explicit SettingsWindowController(Settings& settings);
    // `clock` gives the day the time pickers show their hours on; it must outlive this.
    SettingsWindowController(Settings& settings, const Clock& clock);
    ~SettingsWindowController();
    SettingsWindowController(const SettingsWindowController&) = delete;
    SettingsWindowController& operator=(const SettingsWindowController&) = delete;

    // Makes the window the first time; every time, shows it in front and activates it.
    void openSettings();

    // Absent until the first openSettings.
    SettingsWindow* settingsWindow() const { return window.get(); }

private:
    Settings& settings;
    std::unique_ptr<Clock> ownClock;
    const Clock& clock;
    std::unique_ptr<SettingsWindow> window;
};

} // namespace ampette
