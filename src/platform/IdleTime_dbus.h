#pragma once

#include "platform/IdleTime.h"

#include <QDBusConnection>

#include <memory>
#include <optional>

namespace ampette {

// Idle time from one D-Bus service: GNOME's Mutter IdleMonitor or org.freedesktop.ScreenSaver
// on the session bus, or logind's idle hint on the system bus. The read is synchronous, as its
// caller needs the value at once: a local D-Bus round trip is well under a millisecond, and no
// call waits past the read's deadline. A service the bus says is absent is not asked. Use it on
// the main thread.
class DBusIdleTime final : public IdleTimeSource {
public:
    static std::unique_ptr<DBusIdleTime> mutter(const QDBusConnection& session = QDBusConnection::sessionBus());
    static std::unique_ptr<DBusIdleTime> screenSaver(const QDBusConnection& session = QDBusConnection::sessionBus());
    static std::unique_ptr<DBusIdleTime> logind(const QDBusConnection& system = QDBusConnection::systemBus());

    ~DBusIdleTime() override;
    std::optional<double> secondsSinceLastInput(Deadline deadline) override;

private:
    class Presence;
    using Read = std::optional<double> (*)(QDBusConnection& bus, Deadline deadline);

    DBusIdleTime(const QDBusConnection& bus, const QString& service, Read read);

    QDBusConnection bus;
    // Services known to be absent are not asked: a call that must fail still wakes the bus.
    std::unique_ptr<Presence> presence;
    Read read;
};

} // namespace ampette
