/*
 * Wires the settings model, the event sources and the tray interface together once launching has
 * finished. Battery, system and slap events flow from their sources into one coordinator, while
 * changes to the model's mute and volume values come back through subscriptions to the icon, the
 * slider row and its text title. Order matters at launch: the main menu must exist before the
 * status menu borrows its actions, and the coordinator before the sources whose callbacks point at
 * it. The volume row starts inside the status menu and moves to a popup if the tray host draws
 * menus itself.
 */
#include "app/AppDelegate.h"

#include "app/MainMenu.h"
#include "app/StatusItem.h"
#include "app/UpdaterController.h"
#include "app/VolumePopup.h"
#include "app/VolumeRow.h"
#include "core/AudioPlayer.h"
#include "core/EventCoordinator.h"
#include "core/Notifications.h"
#include "core/VolumeRules.h"
#include "platform/DefaultsStore.h"
#include "platform/MainLoop.h"
#include "platform/PlatformServices.h"
#include "sources/BatteryMonitor.h"
#include "sources/SlapDetector.h"
#include "sources/SystemMonitor.h"
#include "ui/FormStyle.h"
#include "ui/SettingsWindow.h"
#include "ui/SettingsWindowController.h"
#include "ui/SymbolButton.h"
#include "ui/SymbolImages.h"

#include <QApplication>
#include <QMenu>
#include <QSlider>
#include <QAbstractButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <cmath>

namespace ampette {

// QT_TR_NOOP just marks the text for translators; the lookup happens in postNoBatteryNotice, when
// a translation can be in place.
const char* const AppDelegate::noBatteryNoticeBody = QT_TR_NOOP(
    "This computer has no battery, so the charge & drain lines won't fire, but I'll still pipe up on "
    "sleep/wake, late nights, and when things run hot. \U0001F495");

// The model is built from the parameter, not from env: it is declared before env, so env is not
// yet initialised at that point. env holds references, so the services must outlive this object.
AppDelegate::AppDelegate(AppEnvironment environment)
    : model(environment.defaults, environment.loginItems, environment.log), env(environment)
{
}

// Defined here because the unique_ptr members need complete types to delete, and the header just
// forward-declares them.
AppDelegate::~AppDelegate() = default;

// Null until the status menu is built, and again once the button is destroyed, since mute is a
// QPointer.
QAbstractButton* AppDelegate::muteButton() const
{
    return mute;
}

QSlider* AppDelegate::volumeSlider() const
{
    return slider;
}

void AppDelegate::applicationDidFinishLaunching()
{
    installMainMenu();

    if (mainBundle().bundleIdentifier())
        if (auto& center = platformServices().notificationCenter)
            center->requestAuthorization();

    eventCoordinator = std::make_shared<EventCoordinator>(model, std::make_unique<AudioPlayer>(env.soundPlayer),
                                                          env.calendar, env.clock, env.random);

    // Each source gets callbacks of its own, each holding the coordinator weakly.
    const auto forwardEvent = [weak = std::weak_ptr<EventCoordinator>(eventCoordinator)](BatteryEvent event) {
        if (auto target = weak.lock())
            target->handle(event);
    };

    batterySource = std::make_shared<BatteryMonitor>(env.powerSources, env.clock, env.mainLoop, forwardEvent);
    batterySource->start();

    systemSource = std::make_shared<SystemMonitor>(
        SystemMonitor::Platform{env.workspace, env.thermal, env.lowPower, env.idleTime, env.calendar, env.clock,
                                env.random, env.mainLoop},
        forwardEvent, [weak = std::weak_ptr<EventCoordinator>(eventCoordinator)] {
            if (auto target = weak.lock())
                target->playAmbient();
        });
    systemSource->start();

    slapSource = SlapDetector::create(env.mainLoop, env.clock, [weak = std::weak_ptr(eventCoordinator)] {
        if (auto target = weak.lock())
            target->handle(BatteryEvent::slap);
    });
    // The stored setting goes in before start(), so the detector begins in the state the user
    // chose; the subscription below carries later changes.
    slapSource->setEnabled(model.slapEnabled);
    slapSource->start();

    slapObserver = model.slapEnabled.subscribe([weak = std::weak_ptr<SlapDetector>(slapSource)](const bool& on) {
        if (auto detector = weak.lock())
            detector->setEnabled(on);
    });

    setupStatusItem();
    showNoBatteryNoticeIfNeeded();
}

void AppDelegate::installMainMenu()
{
    keyboardMenu = new MainMenu(this);
    connect(keyboardMenu->settingsAction(), &QAction::triggered, this, [this] {
        // By key the open menu or popup stays up; it goes as it would after a click.
        if (menu)
            menu->hide();
        if (popup)
            popup->hide();
        openSettings();
    });
    // The status menu's item and Ctrl+Q are this one action.
    connect(keyboardMenu->quitAction(), &QAction::triggered, this, &AppDelegate::quit);
}

void AppDelegate::setupStatusItem()
{
    statusIcon = new StatusItem(this);
    // Our own heart-and-bolt image, else the theme's full battery, else none; a template image
    // either way, which the tray tints.
    std::optional<QIcon> image;
    QIcon heart(QStringLiteral(":/ampette/status.svg"));
    // A QIcon made from a path is not null even when the file cannot be drawn, so a small
    // rendering is tested instead.
    if (!heart.pixmap(16, 16).isNull()) {
        image = templateImage(heart, QStringLiteral("com.ampette.Ampette-symbolic"));
    } else {
        const QPixmap battery = symbolImage("battery.100", 22, Qt::black);
        if (!battery.isNull())
            image = templateImage(QIcon(battery), QStringLiteral("battery-full-symbolic"));
    }
    statusIcon->setImage(image);

    buildStatusMenu();
    statusIcon->setMenu(menu.get());
    // An XEmbed tray keeps the Qt menu with its embedded row; a StatusNotifier host needs the
    // switch. The tray search starts through a queued call, so this connection is in place before
    // the signal can come.
    connect(statusIcon, &StatusItem::buttonCreated, this, [this](TrayHostWatcher::Kind kind) {
        if (kind == TrayHostWatcher::Kind::statusNotifier)
            useHostDrawnMenu();
    });
    connect(statusIcon, &StatusItem::clicked, this, [this] {
        if (popup) {
            popup->toggle();
        } else if (menu) {
            menu->popup(QCursor::pos());
        }
    });

    // Needs the delegate to be held by a shared_ptr already. Otherwise the weak pointer is empty
    // and both observers silently do nothing, which is also why this cannot run in the
    // constructor.
    const std::weak_ptr<AppDelegate> weak = weak_from_this();
    muteObserver = model.muted.subscribe([weak](const bool& muted) {
        if (auto self = weak.lock())
            self->applyMuteState(muted);
    });
    volumeObserver = model.volume.subscribe([weak](const double& volume) {
        auto self = weak.lock();
        if (!self || !self->slider || !self->row)
            return;
        // A drag on the slider comes back here through the model; when the row already shows that
        // value it is left alone, so the handle is not moved under the user.
        if (self->row->sliderValue() != volume)
            self->row->setSliderValue(volume);
        // Mute is not what is changing here, so the model's copy is current; the volume has to be
        // the announced one.
        self->refreshRowItemTitle(self->model.muted, volume);
    });
}

// Ends up with the row, a separator, the update check, Settings, a separator and Quit. Settings
// and Quit stay owned by the main menu and are merely shown here, while the row and update actions
// belong to this menu and die with it.
void AppDelegate::buildStatusMenu()
{
    menu = std::make_unique<QMenu>();
    rowItem = new QWidgetAction(menu.get());
    // The action owns the host; the row can later move out of it into the popup.
    auto* host = new QWidget;
    auto* hostLayout = new QVBoxLayout(host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->addWidget(makeVolumeRow());
    rowItem->setDefaultWidget(host);
    menu->addAction(rowItem);
    menu->addSeparator();
    // The key equivalents' own actions, so each key has one binding.
    QAction* settingsItem = keyboardMenu->settingsAction();
    menu->addAction(settingsItem);
    menu->addSeparator();
    menu->addAction(keyboardMenu->quitAction());

    auto* updates = new QAction(tr("Check for Updates…"), menu.get());
    connect(updates, &QAction::triggered, ensureUpdaterController(), &UpdaterController::checkForUpdates);
    menu->insertAction(settingsItem, updates);
}

// Returns the row without a parent; the caller's layout adopts it. Moves and clicks go to the
// model first, and the display follows through the observers.
VolumeRow* AppDelegate::makeVolumeRow()
{
    row = new VolumeRow(model.volume);
    mute = row->muteButton();
    slider = row->volumeSlider();
    connect(row, &VolumeRow::muteClicked, this, &AppDelegate::toggleMute);
    connect(row, &VolumeRow::volumeMoved, this, &AppDelegate::volumeChanged);
    // The row is on screen whenever the status menu or the popup is.
    keyboardMenu->attachTo(row);
    return row;
}

// Safe to call again: once the popup exists, the early return keeps a second title item from being
// added.
void AppDelegate::useHostDrawnMenu()
{
    // The panel draws the menu from a description and drops embedded widgets: the row's place
    // becomes a plain item named by the row's state that opens the row in a popup.
    if (popup || !menu || !rowItem)
        return;
    // Removing the action does not delete it, as the menu is still its parent. The row then leaves
    // the action's host widget for the popup.
    menu->removeAction(rowItem);
    popup = std::make_unique<VolumePopup>(row);
    keyboardMenu->attachTo(popup.get());
    // With the row gone, the first action is the separator, so inserting before it puts the title
    // where the row was. A null position would append instead.
    QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().first();
    rowTitleItem = new QAction(menu.get());
    connect(rowTitleItem, &QAction::triggered, this, [this] { popup->popUp(); });
    menu->insertAction(first, rowTitleItem);
    refreshRowItemTitle(model.muted, model.volume);
}

// Called while a change is being announced, when the settings still hold the previous value:
// the caller hands in the values to show.
void AppDelegate::refreshRowItemTitle(bool muted, double volume)
{
    if (!rowTitleItem)
        return;
    // Rounds rather than truncates: 0.29 * 100 is slightly below 29 in binary, and a plain cast
    // would show 28. A volume of 1.2 is clamped and shows as 100.
    const int percent = static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * 100));
    rowTitleItem->setText(muted ? tr("Volume: muted…") : tr("Volume: %1%…").arg(percent));
}

// Runs while the new mute value is being announced, so it uses the argument; the volume is not
// changing and can be read from the model.
void AppDelegate::applyMuteState(bool muted)
{
    if (statusIcon)
        statusIcon->setAppearsDisabled(muted);
    if (row)
        row->applyMuteState(muted);
    refreshRowItemTitle(muted, model.volume);
}

// Touches no widget itself: the icon and row follow when the model announces a new mute value.
void AppDelegate::toggleMute()
{
    muteToggleRule(model);
}

void AppDelegate::volumeChanged(double sliderValue)
{
    volumeChangeRule(model, sliderValue);
}

void AppDelegate::quit()
{
    QCoreApplication::quit();
}

void AppDelegate::openSettings()
{
    // Built on first use and then kept, so reopening works on the same controller.
    if (!settingsController) {
        settingsController = std::make_unique<SettingsWindowController>(model, env.clock, env.calendar);
    }
    settingsController->openSettings();
    // Asked for after opening, and may be null. Attaching on each opening adds no duplicates,
    // since attachTo skips actions the window already has.
    if (QWidget* window = settingsController->settingsWindow())
        keyboardMenu->attachTo(window);
}

UpdaterController* AppDelegate::ensureUpdaterController()
{
    if (!updater)
        updater = new UpdaterController(this);
    return updater;
}

void AppDelegate::showNoBatteryNoticeIfNeeded()
{
    if (BatteryMonitor::hasBattery(env.powerSources))
        return;
    // Checked after the battery, so a computer with one leaves the flag unset and can still get
    // the notice if a later launch finds none.
    if (env.defaults.boolForKey("noBatteryNoticeShown"))
        return;
    // Set when the notice is scheduled rather than when it appears, so another launch during the
    // two-second wait does not schedule a second one.
    env.defaults.setBool("noBatteryNoticeShown", true);
    const std::weak_ptr<AppDelegate> weak = weak_from_this();
    env.mainLoop.asyncAfter(2.0, [weak] {
        if (auto self = weak.lock())
            self->postNoBatteryNotice();
    });
}

void AppDelegate::postNoBatteryNotice()
{
    postNotification("Ampette", tr(noBatteryNoticeBody).toStdString());
}

} // namespace ampette
