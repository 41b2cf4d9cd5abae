#pragma once

#include "Process.h"
#include "SessionBus.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDir>
#include <QTest>
#include <QVariantList>

#include <string>
#include <vector>

namespace ampette::test {

// A python3-dbusmock process on a private bus, which stands in for both the system and the
// session bus; `arguments` follow `python3 -m dbusmock`. Ready once the mock owns `name`.
class DBusMock {
public:
    DBusMock(SessionBus& bus, const QString& name, const std::vector<std::string>& arguments) : bus(bus), name(name)
    {
        std::vector<std::string> argv = {"/usr/bin/python3", "-m", "dbusmock"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        if (!process.start(argv, plainEnvironment({{"DBUS_SYSTEM_BUS_ADDRESS", bus.address},
                                                 {"DBUS_SESSION_BUS_ADDRESS", bus.address}})))
            problem = "python3-dbusmock did not start";
        else if (!QTest::qWaitFor([&] { return bus.hasOwner(name); }, 15000))
            problem = "python3-dbusmock never took " + name.toStdString();
    }
    ~DBusMock() { stop(); }
    DBusMock(const DBusMock&) = delete;
    DBusMock& operator=(const DBusMock&) = delete;

    // Empty when the mock runs; otherwise why not.
    std::string problem;

    // Stops the process without letting go of its name: a service that never answers.
    void freeze()
    {
        if (process.running())
            kill(process.id(), SIGSTOP);
    }

    // Ends the mock and waits until the bus has seen its name go.
    void stop()
    {
        if (!process.running())
            return;
        kill(process.id(), SIGCONT);
        process.stop();
        if (!QTest::qWaitFor([&] { return !bus.hasOwner(name); }, 5000))
            problem = "the bus still lists " + name.toStdString();
    }

private:
    SessionBus& bus;
    QString name;
    Process process;
};

// A synchronous call on the test's own connection to `bus`.
inline QDBusMessage callOn(SessionBus& bus, const QString& service, const QString& path, const QString& interface,
                           const QString& method, const QVariantList& arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return bus.connection.call(message, QDBus::Block, 5000);
}

// A connection that never reaches a bus, as on a machine without one.
inline QDBusConnection unreachableBus()
{
    static int count = 0;
    const QString name = QStringLiteral("ampette-test-no-bus-%1").arg(++count);
    // A socket path that is never created.
    const QString path = QDir::temp().filePath(QStringLiteral("%1-%2").arg(name).arg(QCoreApplication::applicationPid()));
    return QDBusConnection::connectToBus(QStringLiteral("unix:path=") + path, name);
}

// Why the bus tests can't run on this machine; empty when they can.
inline std::string missingBusTools()
{
    if (!Process::available("dbus-daemon"))
        return "dbus-daemon is not installed";
    if (!Process::available("/usr/bin/python3"))
        return "/usr/bin/python3 is missing (python3-dbusmock)";
    return {};
}

} // namespace ampette::test

// In a test: skips when the machine lacks the tools; a bus or mock that then won't start fails.
#define AMPETTE_REQUIRE_BUS_TOOLS()                                                         \
    do {                                                                                    \
        if (const std::string missing = ::ampette::test::missingBusTools(); !missing.empty()) \
            GTEST_SKIP() << missing;                                                        \
    } while (false)
