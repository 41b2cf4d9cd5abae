#include "StagedProgram.h"

namespace ampette::test {
namespace {

const std::vector<std::string> lightTray{"--transparent", "true", "--alpha", "0", "--tint", "0xf0f0f0"};
const std::vector<std::string> darkTray{"--transparent", "true", "--alpha", "0", "--tint", "0x202020"};

// A panel that starts after the program announces itself; the icon follows at once.
TEST_F(StagedProgramTest, ATrayStartingAfterTheProgramGetsTheIconWithinMoments)
{
    AMPETTE_REQUIRE(desktop.startDisplay());
    AMPETTE_REQUIRE(desktop.startBuses());
    storeDefaults({{"noBatteryNoticeShown", true}});

    startProgram();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const auto before = std::chrono::steady_clock::now();
    AMPETTE_REQUIRE(desktop.startXembedTray());
    ASSERT_TRUE(waitUntil([&] { return desktop.trayIcon("ampette").has_value(); }, std::chrono::seconds(20)))
        << "no icon of ours was embedded in the tray; program log: " << desktop.log("ampette");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
    EXPECT_LE(took.count(), 2000) << "the icon came " << took.count() << " ms after the tray started";
}

// The status image is a one-colour silhouette: black (the palette's text) on a tray that names
// no colour, then the colour each tray asks for, light or dark, also after the tray restarts.
TEST_F(StagedProgramTest, TheIconIsASilhouetteInTheColourTheTrayAsksFor)
{
    AMPETTE_REQUIRE(desktop.startDisplay());
    AMPETTE_REQUIRE(desktop.startBuses());
    AMPETTE_REQUIRE(desktop.startXembedTray(lightTray));
    storeDefaults({{"noBatteryNoticeShown", true}});
    startProgram();
    std::optional<XWindow> icon;
    ASSERT_TRUE(waitUntil([&] { return (icon = desktop.trayIcon("ampette")).has_value(); }, std::chrono::seconds(20)))
        << "no icon of ours was embedded in the tray; program log: " << desktop.log("ampette");

    const auto shots = desktop.folder();
    // Shoots the icon until `colour` shows in it; gives how many of its pixels have that colour.
    const auto shoot = [&](const std::string& name, const std::string& colour) {
        const auto file = shots / (name + ".png");
        long near = 0;
        waitUntil(
            [&] {
                if (auto now = desktop.trayIcon("ampette"))
                    icon = now;
                desktop.screenshot({icon->x, icon->y, icon->width, icon->height}, file);
                near = desktop.pixelsNear(file, colour);
                return near > 40;
            },
            std::chrono::seconds(5), std::chrono::milliseconds(200));
        keepArtifact(file);
        EXPECT_EQ(desktop.pixelsNear(file, "#e91e63", 20), 0) << name << ": the icon is still pink";
        return near;
    };

    EXPECT_GT(shoot("light-tray-no-colours", "#000000"), 40) << "no black silhouette on a tray naming no colour";
    ASSERT_TRUE(desktop.setXembedTrayForeground(0x2000, 0x2000, 0xa000));
    EXPECT_GT(shoot("light-tray-blue", "#2020a0"), 40) << "the icon did not take the light tray's colour";

    // A dark tray in its place, asking for a light foreground.
    desktop.stopXembedTray();
    AMPETTE_REQUIRE(desktop.startXembedTray(darkTray));
    ASSERT_TRUE(waitUntil([&] { return (icon = desktop.trayIcon("ampette")).has_value(); }, std::chrono::seconds(5)))
        << "the icon was not embedded in the new tray";
    ASSERT_TRUE(desktop.setXembedTrayForeground(0xeeee, 0xeeee, 0xeeee));
    EXPECT_GT(shoot("dark-tray-light", "#eeeeee"), 40) << "the icon did not take the dark tray's colour";
}

} // namespace
} // namespace ampette::test

namespace ampette::test {
namespace {

// One property of a StatusNotifier item ("service/path" as the watcher lists it), as dbus-send
// prints it.
std::string itemProperty(const Desktop& desktop, const std::string& item, const std::string& name)
{
    const auto slash = item.find('/');
    const std::string service = item.substr(0, slash);
    const std::string path = slash == std::string::npos ? "/StatusNotifierItem" : item.substr(slash);
    return run({"dbus-send", "--session", "--print-reply", "--dest=" + service, path,
                "org.freedesktop.DBus.Properties.Get", "string:org.kde.StatusNotifierItem", "string:" + name},
               desktop.env(), std::chrono::seconds(5))
        .output;
}

// A host that draws icons itself is told the symbolic icon's name, to tint its own copy, and
// gets the pixels as well; while muted only the dimmed pixels, which its copy would not show.
TEST_F(StagedProgramTest, OnAStatusNotifierHostTheItemNamesTheSymbolicIconUnlessMuted)
{
    AMPETTE_REQUIRE(desktop.startDisplay());
    AMPETTE_REQUIRE(desktop.startBuses());
    AMPETTE_REQUIRE(desktop.startStatusNotifierHost());
    for (const bool muted : {false, true}) {
        SCOPED_TRACE(muted ? "muted" : "not muted");
        storeDefaults({{"noBatteryNoticeShown", true}, {"muted", muted}});
        auto& program = startProgram({}, muted ? "ampette-muted" : "ampette");
        const auto items = desktop.awaitStatusNotifierItems(std::chrono::seconds(20));
        ASSERT_FALSE(items.empty()) << "no item was registered with the watcher";
        const auto& item = items.back();
        const auto name = itemProperty(desktop, item, "IconName");
        if (muted)
            EXPECT_NE(name.find("variant       string \"\""), std::string::npos) << name;
        else
            EXPECT_NE(name.find("\"com.ampette.Ampette-symbolic\""), std::string::npos) << name;
        EXPECT_NE(itemProperty(desktop, item, "IconPixmap").find("array of bytes"), std::string::npos);
        program.stop();
        waitUntil([&] { return desktop.helperJson({"sni-items"}).empty(); }, std::chrono::seconds(5));
    }
}

} // namespace
} // namespace ampette::test
