/*
 * Wraps a ready-made row in a small top-level window sized to fit it. popUp() places and activates
 * the window, and event() hides it when it loses activation, so the same window can be opened
 * again.
 */
#include "app/VolumePopup.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace ampette {

namespace {

// Wayland gives clients no say over where their top-level windows go. Matching the prefix also
// covers platform names such as "wayland-egl".
bool canPlaceWindows()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

VolumePopup::VolumePopup(QWidget* row) : QWidget(nullptr)
{
    setWindowTitle(QStringLiteral("Ampette"));
    if (canPlaceWindows())
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    else
        setWindowFlags(Qt::Tool); // the compositor places it
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    row->setParent(this);
    layout->addWidget(row);
    // Done after the row is in the layout, since the size hint comes from it; popUp() needs the
    // final size even before the first show.
    setFixedSize(sizeHint());
}

void VolumePopup::popUp()
{
    if (canPlaceWindows()) {
        const QPoint pointer = QCursor::pos();
        QScreen* screen = QGuiApplication::screenAt(pointer);
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        QRect place(pointer - QPoint(width() / 2, 0), size());
        // Keep it on screen, below or above the pointer depending on the panel's side.
        if (place.bottom() > area.bottom())
            place.moveBottom(pointer.y() - 4);
        // With an area from 0 to 1919 and a width of 268, a left edge of 1766 becomes 1651. The
        // inner max keeps the upper bound from dropping below the lower one, which std::clamp
        // requires, when the popup is larger than the area.
        place.moveLeft(std::clamp(place.left(), area.left(), std::max(area.left(), area.right() - width())));
        place.moveTop(std::clamp(place.top(), area.top(), std::max(area.top(), area.bottom() - height())));
        move(place.topLeft());
    }
    show();
    raise();
    activateWindow();
}

bool VolumePopup::event(QEvent* event)
{
    // Like a menu: it goes away when the user clicks elsewhere.
    if (event->type() == QEvent::WindowDeactivate)
        hide();
    return QWidget::event(event);
}

} // namespace ampette
