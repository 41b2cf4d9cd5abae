#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <memory>

namespace ampette::test {

// Runs Qt's event loop until `done` holds or `timeout` passes; gives whether it held.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Runs Qt's event loop for `duration`.
void spinFor(std::chrono::milliseconds duration);

// A private message bus of its own, with no service activation, gone with the object.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon could not start; why, in error().
    const QString& address() const { return busAddress; }
    const QString& error() const { return failure; }

    // A connection of its own to this bus, closed when the bus goes.
    QDBusConnection connect();
    // A synchronous call on the test's own connection.
    QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments = {});
    bool hasOwner(const QString& service);

private:
    QTemporaryDir dir;
    QProcess daemon;
    QString busAddress;
    QString failure;
    QStringList connectionNames;
    std::unique_ptr<QDBusConnection> own;
};

// A python3-dbusmock process on a private bus, which stands in for both the system and the
// session bus; `arguments` follow `python3 -m dbusmock`.
class DBusMock {
public:
    DBusMock(PrivateBus& bus, const QString& waitForName, const QStringList& arguments);
    ~DBusMock();
    DBusMock(const DBusMock&) = delete;
    DBusMock& operator=(const DBusMock&) = delete;

    // Empty once the mock owns its name; otherwise what went wrong.
    const QString& error() const { return failure; }
    void stop();

private:
    PrivateBus& bus;
    QString name;
    QProcess process;
    QString failure;
};

// A connection that never reaches a bus: what a machine without one gives.
QDBusConnection unreachableBus();

} // namespace ampette::test

namespace ampette::test {

// Why the bus tests can't run on this machine (no dbus-daemon, no python3-dbusmock); empty when
// they can.
QString missingBusTools();

} // namespace ampette::test

// In a test body: skips when the machine lacks the tools, fails when a bus or mock won't start.
#define AMPETTE_REQUIRE_BUS_TOOLS()                                                            \
    do {                                                                                       \
        if (const QString missing = ::ampette::test::missingBusTools(); !missing.isEmpty())    \
            GTEST_SKIP() << missing.toStdString();                                             \
    } while (false)
