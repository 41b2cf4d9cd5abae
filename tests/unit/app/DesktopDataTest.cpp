/*
 * Validates the desktop files in the source tree's data folder rather than installed copies. Two
 * external tools judge the menu entry and the metainfo, and plain file checks cover the icon
 * paths.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const std::filesystem::path data = std::filesystem::path(AMPETTE_SOURCE_DIR) / "data";

bool have(const char* tool)
{
    // The shell exits with zero only when it can resolve the tool, and both output streams are
    // dropped so that a missing tool adds no noise.
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

int run(const std::string& command)
{
    // The tool's findings go to standard error, so a failed check shows its reason.
    return std::system((command + " >&2").c_str());
}

} // namespace

// The menu entry and the AppStream record are what desktops and software centres read.
TEST(DesktopData, EntryAndMetainfoValidate)
{
    if (!have("desktop-file-validate") || !have("appstreamcli"))
        GTEST_SKIP() << "desktop-file-utils or appstream is not installed";
    EXPECT_EQ(run("desktop-file-validate '" + (data / "com.ampette.Ampette.desktop").string() + "'"), 0);
    EXPECT_EQ(run("appstreamcli validate --no-net '" + (data / "com.ampette.Ampette.metainfo.xml").string() + "'"),
              0);
}

TEST(DesktopData, IconsAreWhereTheThemeLooks)
{
    EXPECT_TRUE(std::filesystem::is_regular_file(data / "icons/hicolor/scalable/apps/com.ampette.Ampette.svg"));
    EXPECT_TRUE(
        std::filesystem::is_regular_file(data / "icons/hicolor/symbolic/apps/com.ampette.Ampette-symbolic.svg"));
}
