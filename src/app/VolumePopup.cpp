#include "app/VolumePopup.h"

#include "app/VolumeRow.h"
#include "ui/SymbolButton.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStyleOptionMenuItem>
#include <QVBoxLayout>

#include <algorithm>

namespace ampette {

namespace {

// Wayland gives clients no say over where their top-level windows go. Matching the prefix also
// covers platform names such as "wayland-egl".
bool canPlaceWindows()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// A click on the icon that closed the popup reaches us as a click on the icon, too, right after.
constexpr qint64 sameClickMs = 400;

} // namespace

VolumePopup::VolumePopup(VolumeRow* row) : QWidget(nullptr)
{
    setWindowTitle(QStringLiteral("Ampette"));
    // A popup takes the pointer and keyboard, as a menu does, and goes on a click elsewhere.
    if (canPlaceWindows())
        setWindowFlags(Qt::Popup);
    else
        setWindowFlags(Qt::Tool); // the compositor places it
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    row->setParent(this);
    layout->addWidget(row);
    setFixedSize(sizeHint());

    // In the menu the row's controls follow the menu's own keys; here they take the keyboard.
    row->muteButton()->setFocusPolicy(Qt::TabFocus);
    row->volumeSlider()->setFocusPolicy(Qt::StrongFocus);
    setTabOrder(row->muteButton(), row->volumeSlider());
    row->volumeSlider()->setFocus();
}

void VolumePopup::popUp()
{
    if (canPlaceWindows()) {
        const QPoint pointer = QCursor::pos();
        QScreen* screen = QGuiApplication::screenAt(pointer);
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        // Off the panel's side, clear of the icon under the pointer (panels draw it about twice
        // the small icon size, centred on the click) and past the panel where the desktop
        // reserves its place, so that the icon stays in view and takes the next click.
        const int clear = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
        QRect place(QPoint(pointer.x() - width() / 2, 0), size());
        if (pointer.y() < area.center().y())
            place.moveTop(std::max(pointer.y() + clear, area.top()));
        else
            place.moveBottom(std::min(pointer.y() - clear, area.bottom()));
        place.moveLeft(std::clamp(place.left(), area.left(), std::max(area.left(), area.right() - width())));
        place.moveTop(std::clamp(place.top(), area.top(), std::max(area.top(), area.bottom() - height())));
        move(place.topLeft());
    }
    show();
    raise();
    activateWindow();
}

void VolumePopup::toggle()
{
    // A double click on the icon reaches us as two clicks: the second one keeps it open.
    const bool secondOfTwo = opened.isValid() && opened.elapsed() < QApplication::doubleClickInterval();
    if (isVisible()) {
        if (!secondOfTwo)
            hide();
        return;
    }
    if (closedByClickElsewhere.isValid() && closedByClickElsewhere.elapsed() <= sameClickMs)
        return;
    popUp();
    opened.start();
}

bool VolumePopup::event(QEvent* event)
{
    // Where it can't be a popup: it goes away when the user clicks elsewhere.
    if (event->type() == QEvent::WindowDeactivate && windowType() != Qt::Popup && isVisible()) {
        closedByClickElsewhere.start();
        hide();
    }
    return QWidget::event(event);
}

void VolumePopup::mousePressEvent(QMouseEvent* event)
{
    // A popup sees every press while it is open; one outside closes it.
    if (!rect().contains(event->position().toPoint()))
        closedByClickElsewhere.start();
    QWidget::mousePressEvent(event);
}

void VolumePopup::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Cancel)) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The menu's own panel and frame, so it stands off from what lies behind it as the menu does.
void VolumePopup::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionMenuItem panel;
    panel.initFrom(this);
    panel.state = QStyle::State_None;
    panel.checkType = QStyleOptionMenuItem::NotCheckable;
    style()->drawPrimitive(QStyle::PE_PanelMenu, &panel, &painter, this);

    const int line = style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, this);
    if (line <= 0) {
        // A style whose menus rely on the window manager's frame: draw a line of our own.
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        return;
    }
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.rect = rect();
    frame.state = QStyle::State_None;
    frame.lineWidth = line;
    frame.midLineWidth = 0;
    style()->drawPrimitive(QStyle::PE_FrameMenu, &frame, &painter, this);
}

} // namespace ampette
