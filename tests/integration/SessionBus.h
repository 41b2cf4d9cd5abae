#pragma once

#include "Process.h"
#include "TempDir.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QString>

#include <chrono>
#include <fstream>
#include <string>

namespace ampette::test {

// A private session bus of the test's own, with no activatable services, so nothing installed
// on the machine answers in place of the servers the test starts. A test may run several at once
// (one standing in for the system bus, say).
class SessionBus {
public:
    SessionBus()
    {
        if (!Process::available("dbus-daemon")) {
            problem = "dbus-daemon is not installed";
            return;
        }
        const auto config = dir / "bus.conf";
        std::ofstream(config) << "<busconfig><type>session</type>"
                              << "<listen>unix:path=" << (dir / "socket").string() << "</listen>"
                              << "<auth>EXTERNAL</auth>"
                              << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                              << "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
        if (!daemon.start({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"},
                          plainEnvironment(), dir / "bus.log")) {
            problem = "dbus-daemon did not start";
            return;
        }
        const auto line = daemon.readLine(std::chrono::seconds(10));
        if (!line || line->empty()) {
            problem = "dbus-daemon printed no address";
            return;
        }
        address = *line;
        connection = QDBusConnection::connectToBus(QString::fromStdString(address), connectionName());
        if (!connection.isConnected())
            problem = "could not connect to the private bus";
    }
    ~SessionBus()
    {
        connection = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(connectionName());
        daemon.stop();
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // Empty when the bus runs; otherwise why not.
    std::string problem;
    std::string address;
    QDBusConnection connection{QString()};

    bool hasOwner(const QString& name) const
    {
        return connection.interface() && connection.interface()->isServiceRegistered(name).value();
    }

private:
    QString connectionName() const { return QStringLiteral("ampette-test-session-bus-%1").arg(instance); }

    static int nextInstance()
    {
        static int count = 0;
        return ++count;
    }

    const int instance = nextInstance();

    TempDir dir{"ampette-bus"};
    Process daemon;
};

} // namespace ampette::test
