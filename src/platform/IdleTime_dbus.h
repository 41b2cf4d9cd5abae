#pragma once

#include "platform/IdleTime.h"
#include "platform/IdleTime_x11.h"

#include <QDBusConnection>

#include <memory>
#include <optional>

namespace ampette {

// Idle time from, in this order: GNOME's Mutter IdleMonitor and org.freedesktop.ScreenSaver on
// the session bus, the X server's screen-saver extension in a real X11 session, and logind's
// idle hint on the system bus; 0 when none answers. The read is synchronous, as its caller needs
// the value at once: a local D-Bus round trip is well under a millisecond, and all the calls of
// one read share a budget of budgetMs, so a hung service costs at most that. Use it on the main
// thread.
class DBusIdleTime final : public IdleTime {
public:
    static constexpr int budgetMs = 250;

    explicit DBusIdleTime(const QDBusConnection& session = QDBusConnection::sessionBus(),
                          const QDBusConnection& system = QDBusConnection::systemBus(),
                          std::unique_ptr<X11IdleTime> x11 = X11IdleTime::openForSession());

    ~DBusIdleTime() override;
    double secondsSinceLastInput() override;

private:
    class Budget;
    class Presence;
    std::optional<double> fromMutter(const Budget& budget);
    std::optional<double> fromScreenSaver(const Budget& budget);
    std::optional<double> fromLogind(const Budget& budget);
    static std::optional<double> milliseconds(QDBusConnection& bus, const char* service, const char* path,
                                              const char* interface, const char* method, const Budget& budget);

    QDBusConnection session;
    QDBusConnection system;
    std::unique_ptr<X11IdleTime> x11;
    // Services known to be absent are not asked: a call that must fail still wakes the bus.
    std::unique_ptr<Presence> mutter;
    std::unique_ptr<Presence> screenSaver;
    std::unique_ptr<Presence> logind;
};

} // namespace ampette
