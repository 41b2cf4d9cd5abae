#pragma once

#include "app/TrayHostWatcher.h"

#include <QIcon>
#include <QObject>
#include <QPointer>

#include <optional>

class QMenu;
class QSystemTrayIcon;

namespace ampette {

// The program's one icon in the panel. It has a "button" (a tray icon) only once the desktop
// offers a tray; the image, dimming and menu given before then are applied when it appears.
class StatusItem final : public QObject {
    Q_OBJECT
public:
    explicit StatusItem(QObject* parent = nullptr);
    ~StatusItem() override;

    // A template image (QIcon::isMask) is drawn as a silhouette in the colour the tray asks for,
    // else in the palette's text colour.
    void setImage(const std::optional<QIcon>& image);
    void setAppearsDisabled(bool disabled);
    void setMenu(QMenu* menu);

    bool hasButton() const { return tray != nullptr; }
    bool appearsDisabled() const { return disabled; }
    TrayHostWatcher::Kind hostKind() const { return watcher.kind(); }
    QSystemTrayIcon* trayIcon() const { return tray; }
    // The image as the tray gets it now.
    QIcon shownImage() const;

signals:
    void buttonCreated(ampette::TrayHostWatcher::Kind kind);
    // A click on the icon itself (not its menu).
    void clicked();

private:
    QColor tint() const;
    void createButton(TrayHostWatcher::Kind kind);
    void refreshIcon();

    TrayHostWatcher watcher;
    QSystemTrayIcon* tray = nullptr;
    std::optional<QIcon> image;
    bool disabled = false;
    QPointer<QMenu> menu;
};

} // namespace ampette
