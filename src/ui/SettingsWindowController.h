#pragma once

#include <memory>

namespace ampette {

class Calendar;
class Clock;
class Settings;
class SettingsWindow;

// Owns the settings window: made on the first openSettings and kept for the life of the process.
class SettingsWindowController {
public:
    // `clock` and `calendar` give the day the time pickers show their hours on; they must
    // outlive this.
    SettingsWindowController(Settings& settings, const Clock& clock, const Calendar& calendar);
    ~SettingsWindowController();
    SettingsWindowController(const SettingsWindowController&) = delete;
    SettingsWindowController& operator=(const SettingsWindowController&) = delete;

    // Makes the window the first time; every time, shows it in front and activates it.
    void openSettings();

    // Absent until the first openSettings.
    SettingsWindow* settingsWindow() const { return window.get(); }

private:
    Settings& settings;
    const Clock& clock;
    const Calendar& calendar;
    std::unique_ptr<SettingsWindow> window;
};

} // namespace ampette
