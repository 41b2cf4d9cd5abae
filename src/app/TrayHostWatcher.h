#pragma once

#include <QColor>
#include <QDBusConnection>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

class QDBusServiceWatcher;

namespace ampette {

// The XEmbed tray of one X screen: whoever owns the screen's system tray selection. A tray
// announces itself when it takes the selection, so nothing here polls.
class XembedTray : public QObject {
    Q_OBJECT
public:
    // The tray of the default screen of `display` (DISPLAY when empty), on a connection of its
    // own; null when no X server answers.
    static std::shared_ptr<XembedTray> open(const QByteArray& display = {});

    virtual bool owned() const = 0;
    // The colour the tray asks icons to be drawn in, when it says.
    virtual std::optional<QColor> foreground() const = 0;

signals:
    // A tray started or went away, or changed its colours.
    void changed();
};

// Finds out when the desktop has somewhere to put a tray icon. Qt decides once, at the first
// tray icon, whether to speak StatusNotifierItem or XEmbed, so the icon must not be created
// before a host exists (a panel may start after us).
class TrayHostWatcher final : public QObject {
    Q_OBJECT
public:
    enum class Kind { none, statusNotifier, xembed };

    // What the watcher asks of the desktop.
    struct Desktop {
        bool hasDisplay = false; // the offscreen platform has none, and so no tray
        QDBusConnection bus{QString()};
        std::shared_ptr<XembedTray> xembed; // null without an X server (Wayland)

        // The session this program runs in.
        static Desktop current();
    };

    explicit TrayHostWatcher(QObject* parent = nullptr);
    // Watches the given desktop instead of the current one.
    TrayHostWatcher(Desktop desktop, QObject* parent);
    void start();
    Kind kind() const { return found; }
    // The colour an XEmbed tray asks icons to be drawn in, when one runs and says.
    std::optional<QColor> xembedForeground() const;

signals:
    // Emitted once, when the first host is found.
    void hostAvailable(ampette::TrayHostWatcher::Kind kind);
    void xembedForegroundChanged();

private slots:
    void querySni();

private:
    void sniAnswered(bool hostRegistered);
    void checkXembed();
    void settle(Kind kind);

    std::optional<Desktop> given;
    Desktop desktop;
    Kind found = Kind::none;
    bool watcherOnBus = false;
    bool sniHost = false;
    bool sniGraceUsed = false;
    std::optional<QColor> lastForeground;
    QDBusServiceWatcher* serviceWatcher = nullptr;
    QTimer sniGrace;
};

} // namespace ampette
