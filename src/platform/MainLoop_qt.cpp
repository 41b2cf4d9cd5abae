#include "platform/MainLoop_qt.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <cmath>

namespace ampette {

namespace {

int toMilliseconds(double seconds)
{
    if (!(seconds > 0))
        return 0;
    return static_cast<int>(std::min(std::ceil(seconds * 1000.0), 2'000'000'000.0));
}

class QtTimer final : public Timer {
public:
    QtTimer(double intervalSeconds, std::function<void()> action)
    {
        timer.setInterval(toMilliseconds(intervalSeconds));
        // Whole-second intervals fire on whole-second boundaries, so the periodic work (the
        // battery poll, the thermal zones, the minute tick) shares wake-ups instead of each
        // timer waking the process a few milliseconds apart. Others get a few percent of slack.
        const bool wholeSeconds = intervalSeconds >= 1.0 && std::floor(intervalSeconds) == intervalSeconds;
        timer.setTimerType(wholeSeconds ? Qt::VeryCoarseTimer : Qt::CoarseTimer);
        QObject::connect(&timer, &QTimer::timeout, &timer, [action = std::move(action)] { action(); });
        timer.start();
    }

private:
    QTimer timer;
};

} // namespace

std::unique_ptr<Timer> QtMainLoop::scheduleRepeating(double intervalSeconds, std::function<void()> action)
{
    return std::make_unique<QtTimer>(intervalSeconds, std::move(action));
}

void QtMainLoop::async(std::function<void()> work)
{
    // A queued call on the application object runs on the main thread, in posting order,
    // also during a menu's nested event loop.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

void QtMainLoop::asyncAfter(double delaySeconds, std::function<void()> work)
{
    const int ms = toMilliseconds(delaySeconds);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [ms, work = std::move(work)]() mutable {
            QTimer::singleShot(ms, Qt::PreciseTimer, QCoreApplication::instance(), std::move(work));
        },
        Qt::QueuedConnection);
}

} // namespace ampette
