/*
 * Shows the program's tray icon once a tray host is found. Image, dimming and menu are stored as
 * they are set, and createButton applies them when the watcher reports a host. Later changes go
 * straight to the live icon.
 */
#include "app/StatusItem.h"

#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

namespace ampette {

namespace {

// A dimmed copy: the panel has no "appears disabled" look of its own to ask for.
QIcon dimmed(const QIcon& icon)
{
    QIcon result;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        const QPixmap source = icon.pixmap(size, size);
        if (source.isNull())
            continue;
        QPixmap faded(source.size());
        // Matches the source's scale so the drawing fills the copy. Without it, a 44-pixel source
        // at ratio 2 would cover only a quarter of the pixmap.
        faded.setDevicePixelRatio(source.devicePixelRatio());
        faded.fill(Qt::transparent);
        QPainter painter(&faded);
        painter.setOpacity(0.4);
        painter.drawPixmap(0, 0, source);
        // Painting must finish before the pixmap is copied into the icon.
        painter.end();
        result.addPixmap(faded);
    }
    return result;
}

} // namespace

StatusItem::StatusItem(QObject* parent) : QObject(parent)
{
    connect(&watcher, &TrayHostWatcher::hostAvailable, this, &StatusItem::createButton);
    // Once the caller has given the image and menu, which happens right after construction.
    QMetaObject::invokeMethod(&watcher, &TrayHostWatcher::start, Qt::QueuedConnection);
}

StatusItem::~StatusItem() = default;

void StatusItem::setImage(const std::optional<QIcon>& newImage)
{
    image = newImage;
    refreshIcon();
}

void StatusItem::setAppearsDisabled(bool value)
{
    disabled = value;
    refreshIcon();
}

void StatusItem::setMenu(QMenu* newMenu)
{
    menu = newMenu;
    if (tray)
        tray->setContextMenu(menu);
}

void StatusItem::createButton(TrayHostWatcher::Kind kind)
{
    // The first host wins; later announcements don't create a second icon.
    if (tray)
        return;
    tray = new QSystemTrayIcon(this);
    refreshIcon();
    if (menu)
        tray->setContextMenu(menu);
    connect(tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A right click is left to the context menu.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::MiddleClick)
            emit clicked();
    });
    tray->show();
    // Emitted last, so listeners find the icon already in place and may change its menu.
    emit buttonCreated(kind);
}

void StatusItem::refreshIcon()
{
    if (!tray)
        return;
    if (!image) {
        tray->setIcon(QIcon());
        return;
    }
    tray->setIcon(disabled ? dimmed(*image) : *image);
}

} // namespace ampette
