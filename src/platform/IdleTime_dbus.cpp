/*
 * Asks several sources in turn how long ago the last input was and returns the first answer in
 * seconds. One Budget is made per read and handed down, so each blocking D-Bus call gets only the
 * time the earlier ones left. Presence objects, kept current by the event loop, let a read skip a
 * service whose name has no owner. A source that fails in any way gives no value, and the next one
 * is tried.
 */
#include "platform/IdleTime_dbus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QElapsedTimer>

#include <chrono>

namespace ampette {

namespace {

// The single unsigned number a successful reply carries.
std::optional<quint64> unsignedReply(QDBusConnection& bus, QDBusMessage call, int timeoutMs)
{
    // A spent budget must stop here: QtDBus reads a timeout of -1 as its own default, which is far
    // longer than a read may take.
    if (!bus.isConnected() || timeoutMs <= 0)
        return std::nullopt;
    // Never start a service just to ask how idle the user is.
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return std::nullopt;
    QVariant value = reply.arguments().constFirst();
    // A property's value comes wrapped in a D-Bus variant, while a plain method's result does not.
    // After this step both are the bare value.
    if (value.canConvert<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    // Only these types count as an answer, so a signed number or a text is refused rather than
    // converted. A Boolean becomes 0 or 1.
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

} // namespace

// The time one read may still spend waiting on services.
class DBusIdleTime::Budget {
public:
    Budget() { elapsed.start(); }
    // Zero or negative once the budget is spent, and unsignedReply then gives up without a call.
    // After 180 ms of waiting, 70 of the 250 ms are left.
    int left() const { return budgetMs - static_cast<int>(elapsed.elapsed()); }

private:
    QElapsedTimer elapsed;
};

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

// Seconds from a method that answers with idle milliseconds.
std::optional<double> DBusIdleTime::milliseconds(QDBusConnection& bus, const char* service, const char* path,
                                                 const char* interface, const char* method, const Budget& budget)
{
    const auto ms = unsignedReply(bus,
                                  QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                                 QString::fromLatin1(interface),
                                                                 QString::fromLatin1(method)),
                                  budget.left());
    if (!ms)
        return std::nullopt;
    // A reply of 90500 gives 90.5 seconds.
    return static_cast<double>(*ms) / 1000.0;
}

// Each Presence sends its question here, and the answers arrive later through the event loop.
DBusIdleTime::DBusIdleTime(const QDBusConnection& session, const QDBusConnection& system,
                           std::unique_ptr<X11IdleTime> x11)
    : session(session),
      system(system),
      x11(std::move(x11)),
      mutter(std::make_unique<Presence>(session, QStringLiteral("org.gnome.Mutter.IdleMonitor"))),
      screenSaver(std::make_unique<Presence>(session, QStringLiteral("org.freedesktop.ScreenSaver"))),
      logind(std::make_unique<Presence>(system, QStringLiteral("org.freedesktop.login1")))
{
}

// Defined here because Presence is complete only in this file, and unique_ptr needs the complete
// type to delete it.
DBusIdleTime::~DBusIdleTime() = default;

double DBusIdleTime::secondsSinceLastInput()
{
    const Budget budget;
    if (const auto s = fromMutter(budget))
        return *s;
    if (const auto s = fromScreenSaver(budget))
        return *s;
    if (x11)
        if (const auto s = x11->seconds())
            return *s;
    if (const auto s = fromLogind(budget))
        return *s;
    return 0;
}

std::optional<double> DBusIdleTime::fromMutter(const Budget& budget)
{
    if (!mutter->mayAnswer())
        return std::nullopt;
    return milliseconds(session, "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                        "org.gnome.Mutter.IdleMonitor", "GetIdletime", budget);
}

std::optional<double> DBusIdleTime::fromScreenSaver(const Budget& budget)
{
    if (!screenSaver->mayAnswer())
        return std::nullopt;
    // Milliseconds too, as the desktops that implement this call count them.
    return milliseconds(session, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                        "org.freedesktop.ScreenSaver", "GetSessionIdleTime", budget);
}

std::optional<double> DBusIdleTime::fromLogind(const Budget& budget)
{
    if (!logind->mayAnswer())
        return std::nullopt;
    const QString service = QStringLiteral("org.freedesktop.login1");
    const QString path = QStringLiteral("/org/freedesktop/login1");
    const QString manager = QStringLiteral("org.freedesktop.login1.Manager");
    // Each of the two calls takes left() afresh, so together they stay within what remains of the
    // budget.
    const auto idle = unsignedReply(system, getProperty(service, path, manager, QStringLiteral("IdleHint")), budget.left());
    if (!idle)
        return std::nullopt;
    if (*idle == 0)
        return 0.0; // the desktop says the user is active
    // Set by the desktop only after its own idle delay, so coarse, but better than nothing.
    const auto since = unsignedReply(system, getProperty(service, path, manager, QStringLiteral("IdleSinceHint")),
                                     budget.left());
    if (!since)
        return std::nullopt;
    // IdleSinceHint is a wall-clock time in microseconds since 1970, so it is compared with
    // system_clock and not with a steady clock.
    const auto nowUs = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    // Subtracted as doubles, since unsigned numbers would wrap to a huge idle time if the hint lay
    // ahead of the clock, as after the clock is set back. Such a negative result becomes 0. A hint
    // 90,000,000 us in the past gives 90 seconds.
    const double seconds = (static_cast<double>(nowUs) - static_cast<double>(*since)) / 1e6;
    return seconds > 0 ? seconds : 0.0;
}

} // namespace ampette
