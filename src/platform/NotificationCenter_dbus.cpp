#include "platform/NotificationCenter_dbus.h"

#include "ampette/Identity.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QStringList>
#include <QVariantMap>

namespace ampette {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString appId = QString::fromLatin1(identity::appId);

QString escapeMarkup(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            escaped += QStringLiteral("&amp;");
        else if (c == u'<')
            escaped += QStringLiteral("&lt;");
        else if (c == u'>')
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

} // namespace

DBusNotificationCenter::DBusNotificationCenter(QDBusConnection connection)
    : connection(std::move(connection)),
      watcher(std::make_unique<QDBusServiceWatcher>(service, this->connection,
                                                    QDBusServiceWatcher::WatchForOwnerChange))
{
    // A server that starts, stops or is replaced may take other formats: ask again.
    QObject::connect(watcher.get(), &QDBusServiceWatcher::serviceOwnerChanged, watcher.get(),
                     [this](const QString&, const QString&, const QString& newOwner) {
                         bodyMarkup.reset();
                         ++generation;
                         if (!newOwner.isEmpty() && asked)
                             queryCapabilities();
                     });
}

DBusNotificationCenter::~DBusNotificationCenter() = default;

void DBusNotificationCenter::requestAuthorization()
{
    asked = true;
    queryCapabilities();
}

void DBusNotificationCenter::queryCapabilities()
{
    auto message = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    auto* pending = new QDBusPendingCallWatcher(connection.asyncCall(message, callTimeoutMilliseconds), watcher.get());
    const unsigned askedIn = generation;
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, watcher.get(),
                     [this, askedIn](QDBusPendingCallWatcher* call) {
                         call->deleteLater();
                         const QDBusPendingReply<QStringList> reply = *call;
                         // An answer from a server that has gone since is stale.
                         if (askedIn != generation || reply.isError())
                             return;
                         bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
                     });
}

void DBusNotificationCenter::add(const NotificationRequest& request)
{
    if (!asked)
        requestAuthorization();
    QString body = QString::fromStdString(request.body);
    // Until the server has said it shows plain text, markup characters are escaped so that a
    // stray '&' can't blank the body.
    if (bodyMarkup.value_or(true))
        body = escapeMarkup(body);
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), appId},
        // The spoken line is the only sound.
        {QStringLiteral("suppress-sound"), true},
    };
    auto message = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    message << QStringLiteral("Ampette") << 0u << appId << QString::fromStdString(request.title) << body
            << QStringList{} << hints << -1;
    // Each request is its own notification (replaces_id 0); the outcome is not looked at.
    connection.asyncCall(message, callTimeoutMilliseconds);
}

} // namespace ampette
