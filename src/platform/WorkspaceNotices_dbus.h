#pragma once

#include "platform/WorkspaceNotices.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>

#include <cstdint>
#include <vector>

namespace ampette {

// Sleep and wake from logind's PrepareForSleep signal on the system bus. While running it holds
// a delay inhibitor lock, so that a sleep waits until the will-sleep handlers have run and the
// line they start has begun; the lock is let go shortly after, well inside logind's delay
// limit, and taken again after waking and whenever logind (re)appears. Every call to logind is
// asynchronous. Handlers run on the main thread. Create it on the main thread.
class LogindWorkspaceNotices final : public QObject, public WorkspaceNotices {
    Q_OBJECT

public:
    // How long the lock is kept after the will-sleep handlers have run.
    static constexpr int releaseDelayMs = 1000;

    explicit LogindWorkspaceNotices(const QDBusConnection& bus = QDBusConnection::systemBus());
    ~LogindWorkspaceNotices() override;

    std::unique_ptr<Observation> observeWillSleep(std::function<void()> handler) override;
    std::unique_ptr<Observation> observeDidWake(std::function<void()> handler) override;

private slots:
    void prepareForSleep(bool start);

private:
    void takeLock();
    void forgetLock();
    void closeLater(int fd);

    QDBusConnection bus;
    QDBusServiceWatcher watcher;
    ObserverList willSleepObservers;
    ObserverList didWakeObservers;
    int lockFd = -1;
    bool lockRequested = false;
    bool preparingForSleep = false;
    // Moves on whenever a lock still on its way is no longer wanted.
    std::uint64_t lockGeneration = 0;
    std::vector<int> releasing;
};

} // namespace ampette
