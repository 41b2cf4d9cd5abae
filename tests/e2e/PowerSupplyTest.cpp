#include "StagedProgram.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

namespace ampette::test {
namespace {

// The kernel's power-supply folder, faked: the program runs in a mount namespace of its own in
// which a folder of the test is bound over /sys/class/power_supply. The test writes the fake
// supplies' files in its own folder, and the program reads them at their usual place.
class FakePowerSupplyTest : public StagedProgramTest {
protected:
    void SetUp() override
    {
        StagedProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to mount a fake power-supply folder over /sys/class/power_supply";
        if (!installed("unshare"))
            GTEST_SKIP() << "unshare is not installed (util-linux)";
        supplies = desktop.folder() / "power_supply";
        std::filesystem::create_directories(supplies);
        if (!canBindOverPowerSupplies(supplies, desktop.env()))
            GTEST_SKIP() << "cannot bind a folder over /sys/class/power_supply in a new mount namespace here";
    }

    // Writes one attribute file whole, so the program never reads half of it.
    void write(const std::string& supply, const std::string& attribute, const std::string& value) const
    {
        const auto folder = supplies / supply;
        std::filesystem::create_directories(folder);
        const auto temporary = folder / ("." + attribute + ".new");
        std::ofstream(temporary) << value << "\n";
        std::filesystem::rename(temporary, folder / attribute);
    }

    void addDischargingBattery() const
    {
        write("BAT0", "type", "Battery");
        write("BAT0", "present", "1");
        write("BAT0", "status", "Discharging");
        write("BAT0", "energy_full", "50000000");
        write("BAT0", "energy_now", "31000000");
        write("BAT0", "capacity", "62");
        write("AC", "type", "Mains");
        write("AC", "online", "0");
    }

    Process& startOnFakeSupplies(const std::string& logName = "ampette")
    {
        return startProgram({"unshare", "-m", "--propagation", "private", "sh", "-c",
                             "mount --bind \"$0\" /sys/class/power_supply && shift && exec \"$@\"",
                             supplies.string(), "--"},
                            logName);
    }

    int noticesSoFar() const
    {
        const auto all = desktop.notifications();
        return static_cast<int>(std::count_if(all.begin(), all.end(), [](const nlohmann::json& n) {
            return n.value("body", "") == noBatteryNotice;
        }));
    }

    std::filesystem::path supplies;
};

// Waits at most `timeout` for something to open a file in `folder`.
bool awaitRead(int inotify, std::chrono::milliseconds timeout)
{
    pollfd p{inotify, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
        return false;
    char events[4096];
    return read(inotify, events, sizeof events) > 0;
}

TEST_F(FakePowerSupplyTest, PluggingInTheChargerSpeaksAPluggedInLine)
{
    AMPETTE_REQUIRE(desktop.startBuses());
    const auto pluggedIn = shippedLines("plugged_in");
    ASSERT_FALSE(pluggedIn.empty()) << "the default pack lists no plugged_in line";
    addDischargingBattery();

    // The first reading must see the charger out, or plugging it in is no change.
    const int inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(inotify, 0);
    inotify_add_watch(inotify, (supplies / "AC").c_str(), IN_OPEN);
    startOnFakeSupplies();
    const bool read = awaitRead(inotify, std::chrono::seconds(15));
    close(inotify);
    ASSERT_TRUE(read) << "the program never read the fake charger; log: " << desktop.log("ampette");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    write("AC", "online", "1");
    write("BAT0", "status", "Charging");
    const auto line = awaitNotification([&](const std::string& body) { return pluggedIn.count(body) > 0; },
                                        std::chrono::seconds(10));
    ASSERT_TRUE(line) << "no plugged_in line was posted; received: " << desktop.notifications().dump();
    EXPECT_EQ(line->value("summary", ""), "Ampette");

    // This machine has a battery now: no notice, and nothing marked.
    EXPECT_EQ(noticesSoFar(), 0);
    EXPECT_FALSE(storedDefaults().value("noBatteryNoticeShown", false));
}

TEST_F(FakePowerSupplyTest, WithoutABatteryTheNoticeComesOnceAndNotOnTheNextStart)
{
    AMPETTE_REQUIRE(desktop.startBuses());

    const auto started = std::chrono::steady_clock::now();
    auto& first = startOnFakeSupplies("ampette-first");
    const auto notice = awaitNotification([](const std::string& body) { return body == noBatteryNotice; },
                                          std::chrono::seconds(10));
    ASSERT_TRUE(notice) << "no no-battery notice; received: " << desktop.notifications().dump()
                        << "; log: " << desktop.log("ampette-first");
    // It is held back two seconds after start-up, and marked shown before that.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(notice->value("summary", ""), "Ampette");
    EXPECT_EQ(storedDefaults().value("noBatteryNoticeShown", false), true);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(noticesSoFar(), 1);
    first.stop();

    // With a bundle the words go to the notification server, not to standard output.
    std::ifstream firstLog(desktop.log("ampette-first"));
    std::ostringstream log;
    log << firstLog.rdbuf();
    const std::string printed = log.str();
    EXPECT_EQ(printed.find("\xF0\x9F\x94\x94"), std::string::npos) << printed;

    auto& second = startOnFakeSupplies("ampette-second");
    std::this_thread::sleep_for(std::chrono::seconds(5));
    EXPECT_FALSE(second.exited()) << "the second start ended early; log: " << desktop.log("ampette-second");
    EXPECT_EQ(noticesSoFar(), 1) << "the notice came again on the next start";
}

} // namespace
} // namespace ampette::test
