#include "app/TrayHostWatcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ampette {

namespace {

constexpr auto sniService = "org.kde.StatusNotifierWatcher";
constexpr auto sniPath = "/StatusNotifierWatcher";
constexpr int dbusTimeoutMs = 2000;
// With a watcher on the bus but no host yet, a host usually follows within seconds of login.
constexpr int sniGraceMs = 10000;

bool xembedSelectionOwned()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return false;
    xcb_connection_t* c = x11->connection();
    int screen = 0;
    const QByteArray displayName = qgetenv("DISPLAY");
    if (const char* display = displayName.constData()) {
        // ":0.1" names screen 1; the default screen is 0.
        const char* dot = strrchr(display, '.');
        const char* colon = strrchr(display, ':');
        if (dot && colon && dot > colon)
            screen = atoi(dot + 1);
    }
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
    auto atomCookie = xcb_intern_atom(c, 1, static_cast<uint16_t>(name.size()), name.constData());
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, atomCookie, nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    auto ownerCookie = xcb_get_selection_owner(c, selection);
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(c, ownerCookie, nullptr);
    const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
    free(owner);
    return owned;
}

} // namespace

TrayHostWatcher::Desktop TrayHostWatcher::Desktop::current()
{
    Desktop desktop;
    desktop.hasDisplay = QGuiApplication::platformName() != QLatin1String("offscreen");
    if (!desktop.hasDisplay)
        return desktop;
    desktop.bus = QDBusConnection::sessionBus();
    desktop.x11 = qGuiApp && qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    desktop.xembedTrayOwned = xembedSelectionOwned;
    return desktop;
}

TrayHostWatcher::TrayHostWatcher(Desktop desktop, QObject* parent) : TrayHostWatcher(parent)
{
    given = std::move(desktop);
}

TrayHostWatcher::TrayHostWatcher(QObject* parent) : QObject(parent)
{
    xembedTimer.setSingleShot(true);
    xembedTimer.setTimerType(Qt::CoarseTimer);
    connect(&xembedTimer, &QTimer::timeout, this, &TrayHostWatcher::checkXembed);
    sniGrace.setSingleShot(true);
    connect(&sniGrace, &QTimer::timeout, this, &TrayHostWatcher::checkXembed);
}

void TrayHostWatcher::start()
{
    desktop = given ? *given : Desktop::current();
    if (!desktop.hasDisplay)
        return; // no display: no tray, the program still speaks

    auto& bus = desktop.bus;
    if (bus.isConnected()) {
        serviceWatcher = new QDBusServiceWatcher(sniService, bus,
                                                 QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(serviceWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& newOwner) {
                    watcherOnBus = !newOwner.isEmpty();
                    if (watcherOnBus)
                        querySni();
                });
        bus.connect(sniService, sniPath, sniService, "StatusNotifierHostRegistered", this,
                    SLOT(querySni()));
        // The answer, or its failure, goes on to the XEmbed check: a desktop may offer both,
        // and Qt takes the StatusNotifier host whenever one is registered.
        querySni();
        return;
    }
    checkXembed();
}

void TrayHostWatcher::querySni()
{
    auto msg = QDBusMessage::createMethodCall(sniService, sniPath, "org.freedesktop.DBus.Properties", "Get");
    msg << QString::fromLatin1(sniService) << QStringLiteral("IsStatusNotifierHostRegistered");
    auto* call = new QDBusPendingCallWatcher(desktop.bus.asyncCall(msg, dbusTimeoutMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *w;
        if (reply.isError()) {
            // No watcher (or a broken one): XEmbed may still serve.
            if (reply.error().type() == QDBusError::ServiceUnknown)
                watcherOnBus = false;
            checkXembed();
            return;
        }
        watcherOnBus = true;
        sniAnswered(reply.value().variant().toBool());
    });
}

void TrayHostWatcher::sniAnswered(bool hostRegistered)
{
    sniHost = hostRegistered;
    if (sniHost)
        settle(Kind::statusNotifier);
    else
        checkXembed();
}

void TrayHostWatcher::checkXembed()
{
    if (found != Kind::none)
        return;
    if (desktop.xembedTrayOwned && desktop.xembedTrayOwned()) {
        // A StatusNotifier watcher without a host yet: give the host a moment before settling
        // for the older protocol, which Qt would then keep for the rest of the run.
        if (watcherOnBus && !sniGrace.isActive() && sniGrace.property("used").isNull()) {
            sniGrace.setProperty("used", true);
            sniGrace.start(sniGraceMs);
            return;
        }
        if (sniGrace.isActive())
            return;
        settle(Kind::xembed);
        return;
    }
    if (!desktop.x11)
        return; // Wayland: only a StatusNotifier host can appear, and we hear of it on the bus
    // Back off so a session without any tray costs next to nothing.
    xembedTimer.start(xembedInterval);
    xembedInterval = std::min(xembedInterval * 2, 30000);
}

void TrayHostWatcher::settle(Kind kind)
{
    if (found != Kind::none)
        return;
    found = kind;
    xembedTimer.stop();
    sniGrace.stop();
    emit hostAvailable(kind);
}

} // namespace ampette
