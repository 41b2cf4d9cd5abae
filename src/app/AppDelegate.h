#pragma once

#include "app/AppEnvironment.h"
#include "core/Published.h"
#include "core/Settings.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QMenu;
class QSlider;
class QAbstractButton;
class QWidgetAction;
class QAction;

namespace ampette {

class BatteryMonitor;
class EventCoordinator;
class MainMenu;
class SettingsWindowController;
class SlapDetector;
class StatusItem;
class SystemMonitor;
class UpdaterController;
class VolumePopup;
class VolumeRow;

// Owns everything the program builds, for the life of the process, and wires it together once
// launching has finished. Main thread only.
class AppDelegate final : public QObject, public std::enable_shared_from_this<AppDelegate> {
    Q_OBJECT
public:
    explicit AppDelegate(AppEnvironment environment);
    ~AppDelegate() override;

    // Call once, after a shared pointer owns the object; a second call would build another set of
    // sources and another tray item.
    void applicationDidFinishLaunching();

    // Status menu actions.
    void toggleMute();
    void volumeChanged(double sliderValue);
    void quit();
    void openSettings();

    // The no-battery notice's body.
    static const char* const noBatteryNoticeBody;

    // The parts, read-only, for those who look at them (the tests). The settings are the
    // program's shared model and stay assignable.
    Settings& settings() { return model; }
    const Settings& settings() const { return model; }
    const std::shared_ptr<BatteryMonitor>& monitor() const { return batterySource; }
    const std::shared_ptr<SystemMonitor>& systemMonitor() const { return systemSource; }
    const std::shared_ptr<SlapDetector>& slapDetector() const { return slapSource; }
    const std::shared_ptr<EventCoordinator>& coordinator() const { return eventCoordinator; }
    StatusItem* statusItem() const { return statusIcon; }
    QAbstractButton* muteButton() const;
    QSlider* volumeSlider() const;
    SettingsWindowController* settingsWindow() const { return settingsController.get(); }

    // Linux: where the tray draws menus itself, the row moves into a popup.
    QMenu* statusMenu() const { return menu.get(); }
    VolumeRow* volumeRow() const { return row; }
    VolumePopup* volumePopup() const { return popup.get(); }
    MainMenu* mainMenu() const { return keyboardMenu; }

private:
    void installMainMenu();
    void setupStatusItem();
    VolumeRow* makeVolumeRow();
    void applyMuteState(bool muted);
    void buildStatusMenu();
    void useHostDrawnMenu();
    void refreshRowItemTitle(bool muted, double volume);
    void showNoBatteryNoticeIfNeeded();
    void postNoBatteryNotice();
    UpdaterController* ensureUpdaterController();

    Settings model;
    std::shared_ptr<BatteryMonitor> batterySource;
    std::shared_ptr<SystemMonitor> systemSource;
    std::shared_ptr<SlapDetector> slapSource;
    Subscription slapObserver;
    std::shared_ptr<EventCoordinator> eventCoordinator;
    StatusItem* statusIcon = nullptr;
    Subscription muteObserver;
    QPointer<QAbstractButton> mute;
    QPointer<QSlider> slider;
    Subscription volumeObserver;
    std::unique_ptr<SettingsWindowController> settingsController;
    UpdaterController* updater = nullptr;

    AppEnvironment env;
    MainMenu* keyboardMenu = nullptr;
    std::unique_ptr<QMenu> menu;
    // Not owned here: it belongs to the widget it sits in, first the menu's host and later the
    // popup.
    VolumeRow* row = nullptr;
    QWidgetAction* rowItem = nullptr;
    // Stays null until the row leaves the menu.
    QAction* rowTitleItem = nullptr;
    // Set once when the tray host draws the menu; its presence also blocks a second move of the
    // row.
    std::unique_ptr<VolumePopup> popup;
};

} // namespace ampette
