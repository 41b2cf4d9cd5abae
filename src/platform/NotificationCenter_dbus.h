#pragma once

#include "platform/NotificationCenter.h"

#include <QDBusConnection>

#include <memory>
#include <optional>

class QDBusServiceWatcher;

namespace ampette {

// Desktop notifications through org.freedesktop.Notifications. Every call is asynchronous with a
// short timeout, so a slow or missing server never holds up the main loop; with no server the
// notification is dropped. Main thread only.
class DBusNotificationCenter final : public NotificationCenter {
public:
    explicit DBusNotificationCenter(QDBusConnection connection = QDBusConnection::sessionBus());
    ~DBusNotificationCenter() override;
    DBusNotificationCenter(const DBusNotificationCenter&) = delete;
    DBusNotificationCenter& operator=(const DBusNotificationCenter&) = delete;

    // There is no permission to ask for: this asks which body formats the server takes.
    void requestAuthorization() override;
    void add(const NotificationRequest& request) override;

    // Whether the server renders markup in bodies: unknown until it answers.
    std::optional<bool> serverTakesMarkup() const { return bodyMarkup; }

    static constexpr int callTimeoutMilliseconds = 3000;

private:
    void queryCapabilities();

    QDBusConnection connection;
    std::unique_ptr<QDBusServiceWatcher> watcher;
    std::optional<bool> bodyMarkup;
    bool asked = false;
    unsigned generation = 0;
};

} // namespace ampette
