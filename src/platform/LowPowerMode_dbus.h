#pragma once

#include "platform/LowPowerMode.h"
#include "platform/LowPowerMode_sysfs.h"

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QObject>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace ampette {

// Low-power mode is power-profiles-daemon's "power-saver" profile, asked of
// org.freedesktop.UPower.PowerProfiles, else of its older name net.hadess.PowerProfiles, and
// followed through PropertiesChanged. With neither running, the firmware's platform profile
// counts (SysfsLowPowerMode, watched on the main thread's event loop). The question goes out at
// creation, asynchronously; only the first reading of the state waits for the answer, at most
// answerTimeoutMs. The first answer is the starting state, not a change; notices are posted on
// the main thread. Create it on the main thread.
class DBusLowPowerMode final : public QObject, public LowPowerModeSource {
    Q_OBJECT

public:
    static constexpr int answerTimeoutMs = 500;

    explicit DBusLowPowerMode(const QDBusConnection& bus = QDBusConnection::systemBus(),
                              std::filesystem::path platformProfile = SysfsLowPowerMode::standardPath);
    ~DBusLowPowerMode() override;

    bool isLowPowerModeEnabled() override;
    std::unique_ptr<Observation> observeLowPowerMode(std::function<void()> handler) override;

private slots:
    void currentPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                  const QStringList& invalidated);
    void legacyPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                 const QStringList& invalidated);

private:
    enum class Source { none, current, legacy, platformProfile };

    void ask();
    void settle(bool wait);
    void decide(Source from, bool on);
    void askFirmware();
    void propertiesChanged(Source from, const QVariantMap& changed, const QStringList& invalidated);
    void setState(bool on);

    QDBusConnection bus;
    std::unique_ptr<LowPowerModeSource> firmware;
    QDBusServiceWatcher watcher;
    std::optional<QDBusPendingCall> currentAnswer;
    std::optional<QDBusPendingCall> legacyAnswer;
    std::uint64_t round = 0;
    bool settled = false;
    bool known = false;
    bool enabled = false;
    Source source = Source::none;
    // Held only while the firmware has the word.
    std::unique_ptr<Observation> firmwareNotices;
    ObserverList observers;
};

} // namespace ampette
