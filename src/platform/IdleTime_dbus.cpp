#include "platform/IdleTime_dbus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <algorithm>
#include <chrono>
#include <climits>

namespace ampette {

namespace {

// Milliseconds left until `deadline`, at most INT_MAX.
int millisecondsLeft(IdleTimeSource::Deadline deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::min<decltype(left)>(left, INT_MAX));
}

// The single unsigned number a successful reply carries.
std::optional<quint64> unsignedReply(QDBusConnection& bus, QDBusMessage call, IdleTimeSource::Deadline deadline)
{
    const int timeoutMs = millisecondsLeft(deadline);
    if (!bus.isConnected() || timeoutMs <= 0)
        return std::nullopt;
    // Never start a service just to ask how idle the user is.
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return std::nullopt;
    QVariant value = reply.arguments().constFirst();
    if (value.canConvert<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    const int type = value.metaType().id();
    if (type != QMetaType::ULongLong && type != QMetaType::UInt && type != QMetaType::Bool)
        return std::nullopt;
    return value.toULongLong();
}

QDBusMessage getProperty(const QString& service, const QString& path, const QString& interface, const QString& name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << interface << name;
    return get;
}

// Seconds from a method that answers with idle milliseconds.
std::optional<double> milliseconds(QDBusConnection& bus, const QString& service, const QString& path,
                                   const QString& method, IdleTimeSource::Deadline deadline)
{
    const auto ms = unsignedReply(bus, QDBusMessage::createMethodCall(service, path, service, method), deadline);
    if (!ms)
        return std::nullopt;
    return static_cast<double>(*ms) / 1000.0;
}

const QString mutterService = QStringLiteral("org.gnome.Mutter.IdleMonitor");
const QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString logindService = QStringLiteral("org.freedesktop.login1");

std::optional<double> fromMutter(QDBusConnection& bus, IdleTimeSource::Deadline deadline)
{
    return milliseconds(bus, mutterService, QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
                        QStringLiteral("GetIdletime"), deadline);
}

std::optional<double> fromScreenSaver(QDBusConnection& bus, IdleTimeSource::Deadline deadline)
{
    // Milliseconds too, as the desktops that implement this call count them.
    return milliseconds(bus, screenSaverService, QStringLiteral("/org/freedesktop/ScreenSaver"),
                        QStringLiteral("GetSessionIdleTime"), deadline);
}

std::optional<double> fromLogind(QDBusConnection& bus, IdleTimeSource::Deadline deadline)
{
    const QString path = QStringLiteral("/org/freedesktop/login1");
    const QString manager = QStringLiteral("org.freedesktop.login1.Manager");
    const auto idle = unsignedReply(bus, getProperty(logindService, path, manager, QStringLiteral("IdleHint")), deadline);
    if (!idle)
        return std::nullopt;
    if (*idle == 0)
        return 0.0; // the desktop says the user is active
    // Set by the desktop only after its own idle delay, so coarse, but better than nothing.
    const auto since =
        unsignedReply(bus, getProperty(logindService, path, manager, QStringLiteral("IdleSinceHint")), deadline);
    if (!since)
        return std::nullopt;
    const auto nowUs = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    const double seconds = (static_cast<double>(nowUs) - static_cast<double>(*since)) / 1e6;
    return seconds > 0 ? seconds : 0.0;
}

} // namespace

// Whether a service has an owner on its bus, followed as names come and go. Unknown until the
// bus answers, and then asked like a present one.
class DBusIdleTime::Presence {
public:
    // The callbacks capture `this`, so the object must stay at one address; its owner holds it by
    // unique_ptr.
    Presence(const QDBusConnection& bus, const QString& name)
        : watcher(name, bus, QDBusServiceWatcher::WatchForOwnerChange)
    {
        // Without a bus no answer can ever come, so the service counts as absent instead of
        // unknown.
        if (!bus.isConnected()) {
            present = false;
            return;
        }
        // Connected before the question below is sent, so that an owner change during the wait is
        // not missed. An empty new owner means that the name was given up.
        QObject::connect(&watcher, &QDBusServiceWatcher::serviceOwnerChanged, &watcher,
                         [this](const QString&, const QString&, const QString& newOwner) {
                             present = !newOwner.isEmpty();
                         });
        QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("/org/freedesktop/DBus"),
                                                          QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("NameHasOwner"));
        ask << name;
        // Asked without blocking, so construction doesn't wait for the bus. The pending watcher is
        // a child of `watcher`, so an answer that comes after this object is gone finds no
        // callback to run.
        auto* pending = new QDBusPendingCallWatcher(QDBusConnection(bus).asyncCall(ask, 2000), &watcher);
        QObject::connect(pending, &QDBusPendingCallWatcher::finished, &watcher, [this](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            // On an error `present` stays unset, and the service goes on being asked.
            const QDBusPendingReply<bool> reply = *w;
            // An owner change seen meanwhile is newer than this answer.
            if (!present && !reply.isError())
                present = reply.value();
        });
    }

    // Unset counts as true, so a read made before the event loop has delivered the first answer
    // still tries the service.
    bool mayAnswer() const { return present.value_or(true); }

private:
    QDBusServiceWatcher watcher;
    std::optional<bool> present;
};

std::unique_ptr<DBusIdleTime> DBusIdleTime::mutter(const QDBusConnection& session)
{
    return std::unique_ptr<DBusIdleTime>(new DBusIdleTime(session, mutterService, fromMutter));
}

std::unique_ptr<DBusIdleTime> DBusIdleTime::screenSaver(const QDBusConnection& session)
{
    return std::unique_ptr<DBusIdleTime>(new DBusIdleTime(session, screenSaverService, fromScreenSaver));
}

std::unique_ptr<DBusIdleTime> DBusIdleTime::logind(const QDBusConnection& system)
{
    return std::unique_ptr<DBusIdleTime>(new DBusIdleTime(system, logindService, fromLogind));
}

DBusIdleTime::DBusIdleTime(const QDBusConnection& bus, const QString& service, Read read)
    : bus(bus), presence(std::make_unique<Presence>(bus, service)), read(read)
{
}

// Defined here because Presence is complete only in this file, and unique_ptr needs the complete
// type to delete it.
DBusIdleTime::~DBusIdleTime() = default;

std::optional<double> DBusIdleTime::secondsSinceLastInput(Deadline deadline)
{
    if (!presence->mayAnswer())
        return std::nullopt;
    return read(bus, deadline);
}

} // namespace ampette
