/*
 * Turns logind's sleep signal into will-sleep and did-wake notices, and manages the file
 * descriptor that stands for the delay lock. The descriptor arrives in an asynchronous reply, sits
 * in lockFd while the machine is awake, and moves to releasing for a short time once a sleep
 * begins. lockGeneration links the steps: a reply to a request made under an older number is
 * dropped.
 */
#include "platform/WorkspaceNotices_dbus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QTimer>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace ampette {

namespace {

const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
constexpr int inhibitTimeoutMs = 5000;

} // namespace

LogindWorkspaceNotices::LogindWorkspaceNotices(const QDBusConnection& bus)
    : bus(bus), watcher(login1, bus, QDBusServiceWatcher::WatchForOwnerChange)
{
    // Without a bus the object stays idle: handlers can still be added, but nothing calls them.
    if (!this->bus.isConnected())
        return;
    this->bus.connect(login1, managerPath, managerInterface, QStringLiteral("PrepareForSleep"), this,
                      SLOT(prepareForSleep(bool)));
    connect(&watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                // A restarted logind knows nothing of the old lock.
                forgetLock();
                // The wake signal of a logind that has gone may never come, and takeLock() refuses
                // while this flag is set.
                preparingForSleep = false;
                if (!newOwner.isEmpty())
                    takeLock();
            });
    takeLock();
}

LogindWorkspaceNotices::~LogindWorkspaceNotices()
{
    if (lockFd >= 0)
        ::close(lockFd);
    // The pending timers die with this object, so descriptors still waiting for their delay must
    // be closed here.
    for (int fd : releasing)
        ::close(fd);
}

std::unique_ptr<Observation> LogindWorkspaceNotices::observeWillSleep(std::function<void()> handler)
{
    return willSleepObservers.add(std::move(handler));
}

std::unique_ptr<Observation> LogindWorkspaceNotices::observeDidWake(std::function<void()> handler)
{
    return didWakeObservers.add(std::move(handler));
}

void LogindWorkspaceNotices::prepareForSleep(bool start)
{
    if (start) {
        preparingForSleep = true;
        // A lock granted from now on would only hold the sleep up until logind's limit.
        ++lockGeneration;
        lockRequested = false;
        // Empties lockFd at once, so that a quick wake can ask for a new lock while the old one
        // still waits to be closed.
        const int fd = std::exchange(lockFd, -1);
        willSleepObservers.notify();
        if (fd >= 0)
            closeLater(fd);
    } else {
        // Must be cleared before takeLock(), which would otherwise return without asking.
        preparingForSleep = false;
        takeLock();
        didWakeObservers.notify();
    }
}

void LogindWorkspaceNotices::takeLock()
{
    // Allows at most one lock or wanted request at a time, so callers may call this freely.
    if (lockFd >= 0 || lockRequested || preparingForSleep || !bus.isConnected())
        return;
    QDBusMessage inhibit = QDBusMessage::createMethodCall(login1, managerPath, managerInterface,
                                                          QStringLiteral("Inhibit"));
    inhibit << QStringLiteral("sleep") << QStringLiteral("Ampette")
            << QStringLiteral("Says a short line before the machine sleeps") << QStringLiteral("delay");
    lockRequested = true;
    const std::uint64_t generation = lockGeneration;
    auto* call = new QDBusPendingCallWatcher(bus.asyncCall(inhibit, inhibitTimeoutMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, call, generation] {
        call->deleteLater();
        // If a request goes out at generation 4 and a sleep begins, the number becomes 5 and this
        // reply is ignored. lockRequested is left alone, since it may by now belong to a newer
        // request.
        if (generation != lockGeneration)
            return; // not wanted any more; the reply's descriptor closes with the call
        lockRequested = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *call;
        // After a failure there is no lock and no immediate retry; the next wake or a new logind
        // owner asks again.
        if (!reply.isValid() || !reply.value().isValid())
            return;
        // Our own descriptor, so that the lock ends exactly when we close it.
        lockFd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    });
}

void LogindWorkspaceNotices::forgetLock()
{
    ++lockGeneration;
    lockRequested = false;
    if (lockFd >= 0)
        ::close(std::exchange(lockFd, -1));
}

void LogindWorkspaceNotices::closeLater(int fd)
{
    releasing.push_back(fd);
    QTimer::singleShot(releaseDelayMs, this, [this, fd] {
        // Taken off the list along with the close, or the destructor would close the same number
        // again, by then perhaps another file's.
        std::erase(releasing, fd);
        ::close(fd);
    });
}

} // namespace ampette
