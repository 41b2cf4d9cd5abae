/*
 * Checks the desktop integration files in the source tree's data folder: the menu entry and
 * AppStream record through outside validators, the icons by their place and the symbolic one also
 * by its colours. The validators' test is skipped when either tool is absent; the others need only
 * the files.
 */
#include "TextFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

namespace {

const std::filesystem::path data = std::filesystem::path(AMPETTE_SOURCE_DIR) / "data";

bool have(const char* tool)
{
    // The shell's status is 0 only when it finds the tool; the output is dropped.
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

int run(const std::string& command)
{
    // Standard output joins stderr, so a validator's complaints appear in the test log.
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

TEST(DesktopData, TheSymbolicIconIsOneColourForTheDesktopToRecolour)
{
    const std::string svg = readFile(data / "icons/hicolor/symbolic/apps/com.ampette.Ampette-symbolic.svg");
    ASSERT_FALSE(svg.empty());
    EXPECT_EQ(svg.find("Gradient"), std::string::npos);
    EXPECT_EQ(svg.find("<image"), std::string::npos);
    std::set<std::string> colours;
    static const std::regex paint(R"re((?:fill|stroke|stop-color|color)\s*[=:]\s*"?\s*(#[0-9a-fA-F]{3,8}|rgb\([^)]*\)|[a-z]+))re");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), paint); it != std::sregex_iterator(); ++it) {
        std::string value = (*it)[1];
        // Lower case makes #4A4A4A and #4a4a4a count as one colour; the words skipped below paint
        // nothing.
        std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
        if (value != "none" && value != "evenodd" && value != "nonzero")
            colours.insert(value);
    }
    ASSERT_EQ(colours.size(), 1u) << "colours used: " << colours.size();
    // A grey, as symbolic icons are drawn: a hue would show wherever the desktop doesn't recolour.
    std::string grey = *colours.begin();
    // The short form doubles each digit: #444 becomes #444444, whose three pairs agree.
    if (grey.size() == 4)
        grey = {'#', grey[1], grey[1], grey[2], grey[2], grey[3], grey[3]};
    // Colour names of another length and rgb() forms stop here, before the pairs are cut out.
    ASSERT_EQ(grey.size(), 7u) << grey;
    EXPECT_TRUE(grey.substr(1, 2) == grey.substr(3, 2) && grey.substr(3, 2) == grey.substr(5, 2)) << grey;
}
