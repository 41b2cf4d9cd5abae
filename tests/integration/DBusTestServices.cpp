/*
 * Starts a throwaway dbus-daemon and python3-dbusmock processes for tests and hands out
 * connections to them. PrivateBus writes a configuration into its temporary folder, reads the
 * address the daemon prints and connects to it; DBusMock passes that address to its process and
 * waits for the name to appear on the bus. Setup problems are kept as text in `failure`, so a test
 * has to check error() before going on. A mock keeps a reference to its bus and asks it for the
 * name's owner while stopping, so the bus must outlive the mock.
 */
#include "DBusTestServices.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <atomic>

namespace ampette::test {

namespace {

// QtDBus looks connections up by name and gives back the existing one for a name in use, so each
// caller needs a fresh name. The counter is shared by the prefixes: "ampette-test-bus-1" may be
// followed by "ampette-test-nobus-2".
QString uniqueName(const char* prefix)
{
    static std::atomic<int> counter{0};
    return QStringLiteral("%1-%2").arg(QString::fromLatin1(prefix)).arg(++counter);
}

} // namespace

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Events run before the test of `done`, so even a zero timeout gives one round of delivery
        // and one check.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // processEvents returns at once when nothing is pending; the pause keeps the loop from
        // taking a whole core.
        QThread::msleep(5);
    }
}

void spinFor(std::chrono::milliseconds duration)
{
    // The condition never holds, so the wait runs its full length.
    waitUntil([] { return false; }, duration);
}

PrivateBus::PrivateBus()
{
    if (!dir.isValid()) {
        failure = QStringLiteral("no temporary folder");
        return;
    }
    const QString config = dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        failure = QStringLiteral("can't write the bus configuration");
        return;
    }
    file.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                   .arg(dir.path())
                   .toUtf8());
    // Closing flushes the buffered text, which the daemon must find complete when it starts.
    file.close();
    daemon.setProgram(QStringLiteral("dbus-daemon"));
    // With --nofork the daemon stays our direct child, so the destructor's terminate() reaches it;
    // --print-address=1 sends the address to standard output.
    daemon.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                         QStringLiteral("--print-address=1")});
    // Keeps what the daemon writes to standard error out of the address line.
    daemon.setProcessChannelMode(QProcess::SeparateChannels);
    daemon.start();
    if (!daemon.waitForStarted(5000)) {
        failure = QStringLiteral("dbus-daemon did not start: ") + daemon.errorString();
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // One read may bring part of a line, so wait for a whole one, at most five seconds.
    while (!daemon.canReadLine() && std::chrono::steady_clock::now() < deadline)
        daemon.waitForReadyRead(100);
    busAddress = QString::fromUtf8(daemon.readLine()).trimmed();
    if (busAddress.isEmpty()) {
        failure = QStringLiteral("dbus-daemon printed no address");
        return;
    }
    own = std::make_unique<QDBusConnection>(connect());
    if (!own->isConnected()) {
        failure = QStringLiteral("can't connect to the private bus");
        // An empty address is how DBusMock recognises a bus that can't be used.
        busAddress.clear();
    }
}

PrivateBus::~PrivateBus()
{
    // A connection closes once its last handle is gone, so ours is dropped before
    // disconnectFromBus.
    own.reset();
    for (const auto& name : connectionNames)
        QDBusConnection::disconnectFromBus(name);
    if (daemon.state() != QProcess::NotRunning) {
        daemon.terminate();
        if (!daemon.waitForFinished(3000)) {
            daemon.kill();
            daemon.waitForFinished(3000);
        }
    }
}

QDBusConnection PrivateBus::connect()
{
    const QString name = uniqueName("ampette-test-bus");
    connectionNames << name;
    return QDBusConnection::connectToBus(busAddress, name);
}

QDBusMessage PrivateBus::call(const QString& service, const QString& path, const QString& interface,
                              const QString& method, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    // Needs a bus that came up, as `own` is null otherwise. With no answer in five seconds the
    // result is an error message.
    return own->call(message, QDBus::Block, 5000);
}

bool PrivateBus::hasOwner(const QString& service)
{
    // False as well when there is no connection or the query itself fails.
    return own && own->interface()->isServiceRegistered(service).value();
}

DBusMock::DBusMock(PrivateBus& bus, const QString& waitForName, const QStringList& arguments)
    : bus(bus), name(waitForName)
{
    if (bus.address().isEmpty()) {
        failure = QStringLiteral("no bus");
        return;
    }
    // The private bus stands in for both buses, so that the mock can't reach the real ones.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    process.setProcessEnvironment(env);
    process.setProgram(QStringLiteral("/usr/bin/python3"));
    process.setArguments(QStringList{QStringLiteral("-m"), QStringLiteral("dbusmock")} + arguments);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    if (!process.waitForStarted(5000)) {
        failure = QStringLiteral("python3-dbusmock did not start: ") + process.errorString();
        return;
    }
    // Also ends when the process exits early, rather than sitting out the 15 seconds. A true
    // result therefore doesn't prove success, and ownership is checked again below.
    const bool up = waitUntil(
        [&] { return process.state() != QProcess::Running || bus.hasOwner(name); }, std::chrono::seconds(15));
    if (!up || !bus.hasOwner(name))
        failure = QStringLiteral("python3-dbusmock never took ") + name;
}

DBusMock::~DBusMock()
{
    stop();
}

void DBusMock::stop()
{
    // Makes a second call harmless, such as the destructor's after an explicit stop().
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
    // Gone only once the bus says so.
    waitUntil([&] { return !bus.hasOwner(name); }, std::chrono::seconds(5));
}

QString missingBusTools()
{
    // The probe starts a Python interpreter, so its answer is worked out once per test process and
    // kept.
    static const QString missing = [] {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            return QStringLiteral("dbus-daemon is not installed");
        QProcess probe;
        probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import dbusmock")});
        if (!probe.waitForFinished(15000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            return QStringLiteral("python3-dbusmock is not installed for /usr/bin/python3");
        return QString();
    }();
    return missing;
}

QDBusConnection unreachableBus()
{
    // A socket path that is never created.
    const QString name = uniqueName("ampette-test-nobus");
    // The process id keeps test programs running side by side from sharing a path.
    const QString path = QDir::temp().filePath(name + QStringLiteral("-%1").arg(QCoreApplication::applicationPid()));
    return QDBusConnection::connectToBus(QStringLiteral("unix:path=") + path, name);
}

} // namespace ampette::test
