#include "app/TrayHostWatcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace ampette {

namespace {

constexpr auto sniService = "org.kde.StatusNotifierWatcher";
constexpr auto sniPath = "/StatusNotifierWatcher";
constexpr int dbusTimeoutMs = 2000;
// With a watcher on the bus but no host yet, a host usually follows within seconds of login.
constexpr int sniGraceMs = 10000;

xcb_atom_t internAtom(xcb_connection_t* c, const QByteArray& name)
{
    auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.constData());
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply);
    return atom;
}

// Follows the tray selection on a connection of its own, so the event masks it sets never
// clash with those of Qt's connection. A new tray sends MANAGER to the root window; a tray
// that goes destroys the window that owned the selection.
class XcbTray final : public XembedTray {
public:
    XcbTray(xcb_connection_t* connection, int screenNumber) : c(connection)
    {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNumber && it.rem > 0; ++i)
            xcb_screen_next(&it);
        root = it.data->root;
        selection = internAtom(c, "_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber));
        manager = internAtom(c, "MANAGER");
        colors = internAtom(c, "_NET_SYSTEM_TRAY_COLORS");
        const uint32_t rootMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &rootMask);
        notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] { drain(false); });
        refresh();
    }

    ~XcbTray() override
    {
        delete notifier; // before the socket it watches closes
        xcb_disconnect(c);
    }

    bool owned() const override { return owner != XCB_WINDOW_NONE; }
    std::optional<QColor> foreground() const override { return colour; }

private:
    void drain(bool queuedOnly)
    {
        bool again = false;
        while (xcb_generic_event_t* event = queuedOnly ? xcb_poll_for_queued_event(c) : xcb_poll_for_event(c)) {
            again |= handle(event);
            free(event);
        }
        if (xcb_connection_has_error(c)) {
            // The X server went: so did every tray on it.
            notifier->setEnabled(false);
            if (owner != XCB_WINDOW_NONE) {
                owner = XCB_WINDOW_NONE;
                colour.reset();
                emit changed();
            }
            return;
        }
        if (again)
            refresh();
    }

    // True when the tray may have changed.
    bool handle(const xcb_generic_event_t* event)
    {
        switch (event->response_type & 0x7f) {
        case XCB_CLIENT_MESSAGE: {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            return message->type == manager && message->format == 32 && message->data.data32[1] == selection;
        }
        case XCB_DESTROY_NOTIFY:
            return reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == owner;
        case XCB_PROPERTY_NOTIFY: {
            const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            return property->window == owner && property->atom == colors;
        }
        default:
            return false;
        }
    }

    void refresh()
    {
        xcb_window_t now = XCB_WINDOW_NONE;
        if (selection != XCB_ATOM_NONE) {
            xcb_get_selection_owner_reply_t* reply =
                xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
            now = reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
            free(reply);
        }
        if (now != XCB_WINDOW_NONE && now != owner) {
            // Hear of the window's end and of its colours. A window already gone sends no
            // DestroyNotify, so it is no tray; a successor announces itself with MANAGER.
            const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
            if (xcb_generic_error_t* error =
                    xcb_request_check(c, xcb_change_window_attributes_checked(c, now, XCB_CW_EVENT_MASK, &mask))) {
                free(error);
                now = XCB_WINDOW_NONE;
            }
        }
        const std::optional<QColor> nowColour = now != XCB_WINDOW_NONE ? readColour(now) : std::nullopt;
        const bool differs = now != owner || nowColour != colour;
        owner = now;
        colour = nowColour;
        xcb_flush(c);
        // Replies may have brought events along; they would not wake the notifier.
        drain(true);
        if (differs)
            emit changed();
    }

    std::optional<QColor> readColour(xcb_window_t window) const
    {
        // Foreground, error, warning and success, each as red, green and blue from 0 to 65535.
        auto cookie = xcb_get_property(c, 0, window, colors, XCB_ATOM_CARDINAL, 0, 12);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
        std::optional<QColor> result;
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 3 * 4) {
            const auto* rgb = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            result = QColor::fromRgba64(static_cast<quint16>(std::min<uint32_t>(rgb[0], 0xffff)),
                                        static_cast<quint16>(std::min<uint32_t>(rgb[1], 0xffff)),
                                        static_cast<quint16>(std::min<uint32_t>(rgb[2], 0xffff)));
        }
        free(reply);
        return result;
    }

    xcb_connection_t* c;
    QSocketNotifier* notifier = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_atom_t selection = XCB_ATOM_NONE;
    xcb_atom_t manager = XCB_ATOM_NONE;
    xcb_atom_t colors = XCB_ATOM_NONE;
    xcb_window_t owner = XCB_WINDOW_NONE;
    std::optional<QColor> colour;
};

} // namespace

std::shared_ptr<XembedTray> XembedTray::open(const QByteArray& display)
{
    int screen = 0;
    xcb_connection_t* c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screen);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return nullptr;
    }
    return std::make_shared<XcbTray>(c, screen);
}

TrayHostWatcher::Desktop TrayHostWatcher::Desktop::current()
{
    Desktop desktop;
    desktop.hasDisplay = QGuiApplication::platformName() != QLatin1String("offscreen");
    if (!desktop.hasDisplay)
        return desktop;
    desktop.bus = QDBusConnection::sessionBus();
    if (qGuiApp && qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        desktop.xembed = XembedTray::open();
    return desktop;
}

TrayHostWatcher::TrayHostWatcher(Desktop desktop, QObject* parent) : TrayHostWatcher(parent)
{
    given = std::move(desktop);
}

TrayHostWatcher::TrayHostWatcher(QObject* parent) : QObject(parent)
{
    sniGrace.setSingleShot(true);
    connect(&sniGrace, &QTimer::timeout, this, &TrayHostWatcher::checkXembed);
}

void TrayHostWatcher::start()
{
    desktop = given ? *given : Desktop::current();
    if (!desktop.hasDisplay)
        return; // no display: no tray, the program still speaks

    if (desktop.xembed) {
        lastForeground = desktop.xembed->foreground();
        connect(desktop.xembed.get(), &XembedTray::changed, this, [this] {
            const auto colour = xembedForeground();
            if (colour != lastForeground) {
                lastForeground = colour;
                emit xembedForegroundChanged();
            }
            checkXembed();
        });
    }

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
    if (found != Kind::none || !desktop.xembed || !desktop.xembed->owned())
        return; // without a tray we wait to hear of one: on the bus, or from the X server
    // A StatusNotifier watcher without a host yet: give the host a moment before settling
    // for the older protocol, which Qt would then keep for the rest of the run.
    if (watcherOnBus && !sniGraceUsed) {
        sniGraceUsed = true;
        sniGrace.start(sniGraceMs);
        return;
    }
    if (sniGrace.isActive())
        return;
    settle(Kind::xembed);
}

std::optional<QColor> TrayHostWatcher::xembedForeground() const
{
    return desktop.xembed ? desktop.xembed->foreground() : std::nullopt;
}

void TrayHostWatcher::settle(Kind kind)
{
    if (found != Kind::none)
        return;
    found = kind;
    sniGrace.stop();
    emit hostAvailable(kind);
}

} // namespace ampette
