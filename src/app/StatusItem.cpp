/*
 * Holds the icon's image, dimming and menu, and applies them to a real tray icon once the watcher
 * reports a host. Setters work before or after that moment: they store the value and pass it on if
 * the tray icon exists. Image, dimming and colour changes all go through refreshIcon, which
 * redraws from the stored state.
 */
#include "app/StatusItem.h"

#include "ui/SymbolImages.h"

#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QSystemTrayIcon>

namespace ampette {

namespace {

// How much of the icon shows while it appears disabled: the panel has no such look of its own
// to ask for.
constexpr qreal dimmedOpacity = 0.4;

QIcon dimmed(const QIcon& icon)
{
    QIcon result;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        const QPixmap source = icon.pixmap(size, size);
        if (source.isNull())
            continue;
        QPixmap faded(source.size());
        // The pixmap is sized in device pixels, so the ratio must match too: at ratio 2 a 44-pixel
        // source draws 22 units wide and would otherwise fill the wrong area.
        faded.setDevicePixelRatio(source.devicePixelRatio());
        faded.fill(Qt::transparent);
        QPainter painter(&faded);
        painter.setOpacity(dimmedOpacity);
        painter.drawPixmap(0, 0, source);
        // Painting must end before the pixmap is copied into the icon.
        painter.end();
        result.addPixmap(faded);
    }
    return result;
}

} // namespace

StatusItem::StatusItem(QObject* parent) : QObject(parent)
{
    connect(&watcher, &TrayHostWatcher::hostAvailable, this, &StatusItem::createButton);
    connect(&watcher, &TrayHostWatcher::xembedForegroundChanged, this, &StatusItem::refreshIcon);
    // Once the caller has given the image and menu, which happens right after construction.
    QMetaObject::invokeMethod(&watcher, &TrayHostWatcher::start, Qt::QueuedConnection);
}

StatusItem::~StatusItem() = default;

QColor StatusItem::tint() const
{
    // Just an XEmbed tray announces a colour, and it may not have; the palette serves in both
    // other cases.
    if (watcher.kind() == TrayHostWatcher::Kind::xembed)
        if (const auto asked = watcher.xembedForeground())
            return *asked;
    return QGuiApplication::palette().color(QPalette::WindowText);
}

QIcon StatusItem::shownImage() const
{
    if (!image)
        return {};
    // Templates are dimmed while being tinted; other images need the separate fading pass.
    if (image->isMask())
        return tintedTemplate(*image, tint(), disabled ? dimmedOpacity : 1.0);
    return disabled ? dimmed(*image) : *image;
}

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
    // A second report of a host must not create a second icon.
    if (tray)
        return;
    tray = new QSystemTrayIcon(this);
    refreshIcon();
    if (menu)
        tray->setContextMenu(menu);
    connect(tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other reasons, such as a request for the context menu, are not reported as clicks.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::MiddleClick)
            emit clicked();
    });
    tray->show();
    // Sent last, so a listener finds the icon shown with its menu set and may then rearrange that
    // menu.
    emit buttonCreated(kind);
}

void StatusItem::refreshIcon()
{
    if (tray)
        tray->setIcon(shownImage());
}

} // namespace ampette
