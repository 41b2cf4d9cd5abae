/*
 * Keeps one on/off state for low-power mode, taken from the most preferred of three sources that
 * gives an answer: the current daemon, the older-named one, then the firmware's profile. ask opens
 * a round by sending both D-Bus questions; settle closes it, going down that order and stopping
 * while a preferred source is still unanswered. decide records the source that won, and change
 * notices from the others are then dropped. Every route ends in setState, which tells observers of
 * real changes. A daemon gaining or losing its bus name opens a new round, during which the last
 * known state still stands.
 */
#include "platform/LowPowerMode_dbus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QSocketNotifier>

namespace ampette {

namespace {

struct Daemon {
    QString service;
    QString path;
    QString interface;
};

const Daemon currentDaemon{QStringLiteral("org.freedesktop.UPower.PowerProfiles"),
                           QStringLiteral("/org/freedesktop/UPower/PowerProfiles"),
                           QStringLiteral("org.freedesktop.UPower.PowerProfiles")};
const Daemon legacyDaemon{QStringLiteral("net.hadess.PowerProfiles"), QStringLiteral("/net/hadess/PowerProfiles"),
                          QStringLiteral("net.hadess.PowerProfiles")};
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString activeProfile = QStringLiteral("ActiveProfile");

// A variant that holds no string converts to an empty one and so counts as off.
bool isPowerSaver(const QVariant& profile)
{
    return profile.toString() == QStringLiteral("power-saver");
}

// The profile a finished answer carries; absent while unanswered or when it failed.
struct Answer {
    bool pending = false;
    std::optional<QVariant> profile;
};

// Three outcomes: pending, a profile, or neither. The last covers a call never sent, an error, a
// timeout and a reply of the wrong type, and lets settle move on to the next source.
Answer answerOf(std::optional<QDBusPendingCall>& call, bool wait)
{
    if (!call)
        return {};
    if (wait)
        call->waitForFinished(); // bounded by the call's own timeout
    if (!call->isFinished())
        return {true, std::nullopt};
    if (call->isError())
        return {};
    const QDBusPendingReply<QDBusVariant> reply = *call;
    if (!reply.isValid())
        return {};
    return {false, reply.value().variant()};
}

// The event loop's watch on a file's exceptional condition.
class FlagWatch final : public Observation {
public:
    // The descriptor stays the caller's: drop this watch before closing it, as SysfsLowPowerMode's
    // Watch does.
    FlagWatch(int fd, std::function<void()> flagged) : notifier(fd, QSocketNotifier::Exception)
    {
        QObject::connect(&notifier, &QSocketNotifier::activated, &notifier,
                         [flagged = std::move(flagged)] { flagged(); });
    }

private:
    QSocketNotifier notifier;
};

std::unique_ptr<Observation> watchFlag(int fd, std::function<void()> flagged)
{
    return std::make_unique<FlagWatch>(fd, std::move(flagged));
}

} // namespace

DBusLowPowerMode::DBusLowPowerMode(const QDBusConnection& bus, std::filesystem::path platformProfile)
    : bus(bus),
      firmware(std::make_unique<SysfsLowPowerMode>(watchFlag, std::move(platformProfile))),
      watcher(currentDaemon.service, bus, QDBusServiceWatcher::WatchForOwnerChange)
{
    if (this->bus.isConnected()) {
        watcher.addWatchedService(legacyDaemon.service);
        // Subscribed before asking, so that no change falls between the answer and the signal.
        this->bus.connect(currentDaemon.service, currentDaemon.path, propertiesInterface,
                          QStringLiteral("PropertiesChanged"), this,
                          SLOT(currentPropertiesChanged(QString, QVariantMap, QStringList)));
        this->bus.connect(legacyDaemon.service, legacyDaemon.path, propertiesInterface,
                          QStringLiteral("PropertiesChanged"), this,
                          SLOT(legacyPropertiesChanged(QString, QVariantMap, QStringList)));
        // A daemon that starts, stops or restarts may change the answer.
        connect(&watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { ask(); });
    }
    // Also run without a bus: no call is sent then, so the firmware decides before the constructor
    // returns.
    ask();
}

DBusLowPowerMode::~DBusLowPowerMode() = default;

bool DBusLowPowerMode::isLowPowerModeEnabled()
{
    // Once any state is known this never blocks again; during a later round it returns the
    // previous state.
    if (!known)
        settle(true);
    return enabled;
}

std::unique_ptr<Observation> DBusLowPowerMode::observeLowPowerMode(std::function<void()> handler)
{
    return observers.add(std::move(handler));
}

void DBusLowPowerMode::ask()
{
    // The new number disowns answers still under way: if round 1's reply comes after a daemon
    // restart began round 2, its watcher sees 1 != 2 and leaves the state alone.
    ++round;
    settled = false;
    currentAnswer.reset();
    legacyAnswer.reset();
    if (bus.isConnected()) {
        auto send = [this](const Daemon& daemon) {
            QDBusMessage get = QDBusMessage::createMethodCall(daemon.service, daemon.path, propertiesInterface,
                                                              QStringLiteral("Get"));
            get << daemon.interface << activeProfile;
            QDBusPendingCall call = bus.asyncCall(get, answerTimeoutMs);
            auto* watch = new QDBusPendingCallWatcher(call, this);
            connect(watch, &QDBusPendingCallWatcher::finished, this, [this, watch, asked = round] {
                watch->deleteLater();
                if (asked == round)
                    settle(false);
            });
            // Copies of a pending call share one reply, so the stored copy finishes together with
            // the watcher's.
            return call;
        };
        // Both at once: the older name is the answer only when the newer one fails.
        currentAnswer = send(currentDaemon);
        legacyAnswer = send(legacyDaemon);
    }
    settle(false);
}

void DBusLowPowerMode::settle(bool wait)
{
    // Each round decides once. After a blocking settle, the watchers' finished signals still
    // arrive and end here.
    if (settled)
        return;
    const Answer current = answerOf(currentAnswer, wait);
    if (current.pending)
        return;
    if (current.profile) {
        decide(Source::current, isPowerSaver(*current.profile));
        return;
    }
    // Both calls went out together with the same timeout, so waiting for this one after the first
    // takes about 500 ms in total, not 1000.
    const Answer legacy = answerOf(legacyAnswer, wait);
    if (legacy.pending)
        return;
    if (legacy.profile) {
        decide(Source::legacy, isPowerSaver(*legacy.profile));
        return;
    }
    askFirmware();
}

void DBusLowPowerMode::decide(Source from, bool on)
{
    settled = true;
    source = from;
    // Dropping the registration also closes the firmware's attribute.
    if (from != Source::platformProfile)
        firmwareNotices.reset();
    setState(on);
}

void DBusLowPowerMode::askFirmware()
{
    // Registered anew before the old registration goes, so that the watch stays open.
    firmwareNotices = firmware->observeLowPowerMode([this] {
        // While a new round is open the firmware's notices are ignored; if it wins again, its
        // state is read afresh below.
        if (source == Source::platformProfile && settled)
            setState(firmware->isLowPowerModeEnabled());
    });
    // Read after registering, so a change in between is not lost.
    decide(Source::platformProfile, firmware->isLowPowerModeEnabled());
}

void DBusLowPowerMode::currentPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                                const QStringList& invalidated)
{
    // The signal covers any interface at the daemon's path, so others are filtered out here.
    if (interface == currentDaemon.interface)
        propertiesChanged(Source::current, changed, invalidated);
}

void DBusLowPowerMode::legacyPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                               const QStringList& invalidated)
{
    if (interface == legacyDaemon.interface)
        propertiesChanged(Source::legacy, changed, invalidated);
}

void DBusLowPowerMode::propertiesChanged(Source from, const QVariantMap& changed, const QStringList& invalidated)
{
    // Before the answer has come, the answer is the newer word.
    if (from != source || !settled)
        return;
    // A signal may carry the new value or merely name the property as invalidated; the latter
    // needs a new question.
    if (const auto it = changed.find(activeProfile); it != changed.end())
        setState(isPowerSaver(*it));
    else if (invalidated.contains(activeProfile))
        ask();
}

void DBusLowPowerMode::setState(bool on)
{
    // The first state gives no notice: with known false, on = true just sets the baseline. A later
    // true to false notifies, a repeated true does not. The fields are written before notifying so
    // that handlers read the new state.
    const bool changed = known && on != enabled;
    known = true;
    enabled = on;
    if (changed)
        observers.notify();
}

} // namespace ampette
