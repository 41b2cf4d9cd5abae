/*
 * Builds the settings window on the first request, centred in the primary screen's available area,
 * and reuses that same window for later requests.
 */
#include "ui/SettingsWindowController.h"

#include "ui/SettingsWindow.h"

#include <QGuiApplication>
#include <QScreen>

namespace ampette {

SettingsWindowController::SettingsWindowController(Settings& settings_, const Clock& clock_,
                                                   const Calendar& calendar_)
    : settings(settings_), clock(clock_), calendar(calendar_)
{
}

// Defined here because deleting through the unique_ptr needs the full SettingsWindow type, which
// the header only declares.
SettingsWindowController::~SettingsWindowController() = default;

void SettingsWindowController::openSettings()
{
    if (!window) {
        window = std::make_unique<SettingsWindow>(settings, clock, calendar);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), window->size());
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
    }
    // Clears only the minimised flag; show() alone would leave a minimised window minimised.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace ampette
