#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

class QDBusServiceWatcher;

namespace ampette {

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
        bool x11 = false; // an XEmbed tray can appear
        std::function<bool()> xembedTrayOwned;

        // The session this program runs in.
        static Desktop current();
    };

    explicit TrayHostWatcher(QObject* parent = nullptr);
    // Watches the given desktop instead of the current one.
    TrayHostWatcher(Desktop desktop, QObject* parent);
    void start();
    Kind kind() const { return found; }

signals:
    // Emitted once, when the first host is found.
    void hostAvailable(ampette::TrayHostWatcher::Kind kind);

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
    QDBusServiceWatcher* serviceWatcher = nullptr;
    QTimer xembedTimer;
    QTimer sniGrace;
    int xembedInterval = 1000;
};

} // namespace ampette
