#pragma once

#include <QObject>
#include <QTimer>

class QDBusServiceWatcher;

namespace ampette {

// Finds out when the desktop has somewhere to put a tray icon. Qt decides once, at the first
// tray icon, whether to speak StatusNotifierItem or XEmbed, so the icon must not be created
// before a host exists (a panel may start after us).
class TrayHostWatcher final : public QObject {
    Q_OBJECT
public:
    enum class Kind { none, statusNotifier, xembed };

    explicit TrayHostWatcher(QObject* parent = nullptr);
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

    Kind found = Kind::none;
    bool watcherOnBus = false;
    bool sniHost = false;
    QDBusServiceWatcher* serviceWatcher = nullptr;
    QTimer xembedTimer;
    QTimer sniGrace;
    int xembedInterval = 1000;
};

} // namespace ampette
