/*
 * Tests how DBusLowPowerMode decides whether power saving is on, and when it reports a change.
 * Mock daemons serve the ActiveProfile property under an older and a newer bus name, setProfile()
 * changes it as a client would, and ProfileFile takes the place of the firmware setting used when
 * no daemon runs. The tests count notices or battery events after each change. Changes arrive as
 * bus signals, so expected ones are waited for with the event loop running, and unexpected ones
 * get a short pause in which to show up.
 */
#include "DBusMock.h"
#include "SystemMonitorHarness.h"
#include "TempDir.h"
#include "platform/LowPowerMode_dbus.h"

#include <QDBusVariant>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <vector>

using namespace ampette;
using namespace ampette::test;
using namespace std::chrono_literals;

namespace {

const QString legacyName = QStringLiteral("net.hadess.PowerProfiles");
const QString legacyPath = QStringLiteral("/net/hadess/PowerProfiles");
const QString currentName = QStringLiteral("org.freedesktop.UPower.PowerProfiles");
const QString currentPath = QStringLiteral("/org/freedesktop/UPower/PowerProfiles");

std::vector<std::string> legacyDaemon(const std::string& profile)
{
    // Builds the template parameter as JSON: "power-saver" gives {"ActiveProfile": "power-saver"},
    // so the daemon has this profile from its start.
    return {"--template", "power_profiles_daemon", "-p", R"({"ActiveProfile": ")" + profile + "\"}"};
}

// The newer name, which the Debian 12 template doesn't serve: a plain mock object given the
// one property we read.
bool startCurrentDaemon(SessionBus& bus, std::unique_ptr<DBusMock>& mock, const char* profile)
{
    // --system makes the mock look for the system bus, whose address DBusMock points at the
    // private bus. The name serves as the interface too. The caller owns the mock even when this
    // function returns false.
    mock = std::make_unique<DBusMock>(bus, currentName,
                                      std::vector<std::string>{"--system", currentName.toStdString(),
                                                               currentPath.toStdString(), currentName.toStdString()});
    if (!mock->problem.empty())
        return false;
    // Until this call succeeds the object has no ActiveProfile, so a reader should be created
    // after it.
    const QDBusMessage reply =
        callOn(bus, currentName, currentPath, QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("AddProperty"),
                 {currentName, QStringLiteral("ActiveProfile"),
                  QVariant::fromValue(QDBusVariant(QString::fromLatin1(profile)))});
    return reply.type() == QDBusMessage::ReplyMessage;
}

void setProfile(SessionBus& bus, const QString& name, const QString& path, const char* profile)
{
    // Goes through the standard Properties interface with the value wrapped in a variant. The bus
    // name is passed as the interface as well, which holds for both daemons.
    const QDBusMessage reply =
        callOn(bus, name, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                 {name, QStringLiteral("ActiveProfile"), QVariant::fromValue(QDBusVariant(QString::fromLatin1(profile)))});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

// A stand-in for the firmware's platform_profile attribute, or a path where there is none.
class ProfileFile {
public:
    // The path is given whether or not write() has created the file; without a write it stands for
    // a machine that lacks the attribute.
    std::filesystem::path path() const { return dir / "platform_profile"; }
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // reader opens the file. A second write replaces the first.
    void write(const char* text) const { std::ofstream(path()) << text << "\n"; }

private:
    TempDir dir{"ampette-profile"};
};

TEST(PowerProfiles, ProfileChangesRaisePowerSaverEventsAgainstTheStartingState)
{
    AMPETTE_REQUIRE_BUS_TOOLS();
    SessionBus bus;
    ASSERT_TRUE(bus.problem.empty()) << bus.problem;
    // Starting in power-saver makes the first real change a switch to off, so an event for the
    // starting state would be noticed.
    DBusMock daemon(bus, legacyName, legacyDaemon("power-saver"));
    ASSERT_TRUE(daemon.problem.empty()) << daemon.problem;

    ProfileFile noFirmwareProfile;
    DBusLowPowerMode lowPower(bus.connection, noFirmwareProfile.path());
    SystemMonitorHarness harness;
    harness.start(nullptr, &lowPower);
    EXPECT_TRUE(lowPower.isLowPowerModeEnabled()) << "on at creation: the baseline, not an event";

    setProfile(bus, legacyName, legacyPath, "balanced");
    // Waiting here makes sure the off event has arrived before the next changes are sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.events.size() == 1; }));
    // From "balanced" to "performance" the answer stays off, so this step must add no event; the
    // exact list below would show one.
    setProfile(bus, legacyName, legacyPath, "performance"); // still not power-saver
    setProfile(bus, legacyName, legacyPath, "power-saver");
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.events.size() == 2; }));
    // Gives a surplus event time to arrive before the list is compared.
    QTest::qWait(100);
    EXPECT_EQ(harness.events, (std::vector<BatteryEvent>{BatteryEvent::powerSaverOff, BatteryEvent::powerSaverOn}));
}

TEST(PowerProfiles, TheNewerNameIsPreferredAndFollowedAlone)
{
    AMPETTE_REQUIRE_BUS_TOOLS();
    SessionBus bus;
    ASSERT_TRUE(bus.problem.empty()) << bus.problem;
    // The two daemons start with opposite answers, so a reading of false can come from the newer
    // one alone.
    DBusMock legacy(bus, legacyName, legacyDaemon("power-saver"));
    ASSERT_TRUE(legacy.problem.empty()) << legacy.problem;
    std::unique_ptr<DBusMock> current;
    ASSERT_TRUE(startCurrentDaemon(bus, current, "balanced"));

    ProfileFile noFirmwareProfile;
    DBusLowPowerMode lowPower(bus.connection, noFirmwareProfile.path());
    int notices = 0;
    auto observation = lowPower.observeLowPowerMode([&] { ++notices; });
    EXPECT_FALSE(lowPower.isLowPowerModeEnabled());

    setProfile(bus, legacyName, legacyPath, "balanced");
    // Goes off and on again, so a reader that still listened to the older name would have a change
    // to report.
    setProfile(bus, legacyName, legacyPath, "power-saver");
    QTest::qWait(200);
    EXPECT_EQ(notices, 0);
    setProfile(bus, currentName, currentPath, "power-saver");
    EXPECT_TRUE(QTest::qWaitFor([&] { return notices == 1; }));
    EXPECT_TRUE(lowPower.isLowPowerModeEnabled());
}

TEST(PowerProfiles, WithoutADaemonTheFirmwareProfileCountsUntilOneStarts)
{
    AMPETTE_REQUIRE_BUS_TOOLS();
    SessionBus bus;
    ASSERT_TRUE(bus.problem.empty()) << bus.problem;

    // The rows cover a firmware profile that saves power, one that doesn't, and no file at all,
    // which must read as off.
    const struct {
        const char* firmware;
        bool expected;
    } rows[] = {{"low-power", true}, {"balanced", false}, {nullptr, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.firmware ? row.firmware : "no platform_profile");
        ProfileFile file;
        if (row.firmware)
            file.write(row.firmware);
        DBusLowPowerMode onBus(bus.connection, file.path());
        EXPECT_EQ(onBus.isLowPowerModeEnabled(), row.expected);
        // The same file must give the same answer with no bus as on a bus without a daemon.
        DBusLowPowerMode withoutBus(unreachableBus(), file.path());
        EXPECT_EQ(withoutBus.isLowPowerModeEnabled(), row.expected);
    }

    // A daemon that starts later has the word, and a different answer is a change.
    ProfileFile file;
    // The file says off and the later daemon says on, so its arrival must produce exactly one
    // notice; two equal answers would prove nothing.
    file.write("balanced");
    DBusLowPowerMode lowPower(bus.connection, file.path());
    int notices = 0;
    auto observation = lowPower.observeLowPowerMode([&] { ++notices; });
    ASSERT_FALSE(lowPower.isLowPowerModeEnabled());
    // The reader already exists at this point, so it has to learn of the daemon from the bus.
    DBusMock daemon(bus, legacyName, legacyDaemon("power-saver"));
    ASSERT_TRUE(daemon.problem.empty()) << daemon.problem;
    EXPECT_TRUE(QTest::qWaitFor([&] { return notices == 1; }));
    EXPECT_TRUE(lowPower.isLowPowerModeEnabled());
}

} // namespace
