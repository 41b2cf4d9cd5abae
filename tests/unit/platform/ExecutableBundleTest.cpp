/*
 * Checks how a bundle finds its resource folder and its identifier from the path of an executable.
 * The fixture builds a small install prefix on disk, and each test adds the parts it needs before
 * making a bundle. The final test asks for the path of the running program itself.
 */
#include "platform/Bundle_exe.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace ampette;
namespace fs = std::filesystem;

namespace {

// An install prefix in the temp directory: <root>/bin/ampette and whatever a case adds.
class InstallTree : public ::testing::Test {
protected:
    // Members are already initialized when this body runs, so root can be used here.
    InstallTree() { touch(executable()); }

    static void touch(const fs::path& file)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    }
    fs::path executable() const { return root / "bin" / "ampette"; }
    fs::path desktopEntry() const { return root / "share" / "applications" / "com.ampette.Ampette.desktop"; }

    ampette::test::TempDir temp{"ampette-bundle"};
    // Refers to the path inside temp, so it has to be declared after it.
    const fs::path& root = temp.path();
};

} // namespace

TEST_F(InstallTree, BareExecutableHasNeitherResourcesNorIdentifier)
{
    const ExecutableBundle bundle(executable());
    EXPECT_FALSE(bundle.resourceURL());
    EXPECT_FALSE(bundle.bundleIdentifier());
}

TEST_F(InstallTree, InstalledLayoutGivesBoth)
{
    fs::create_directories(root / "share" / "ampette" / "packs");
    touch(desktopEntry());
    const ExecutableBundle bundle(executable());
    // Compared in canonical form, since the temp directory may be reached through a symbolic link.
    EXPECT_EQ(bundle.resourceURL(), fs::canonical(root / "share" / "ampette"));
    // The identifier is the desktop entry's file name without its extension.
    EXPECT_EQ(bundle.bundleIdentifier(), std::optional<std::string>("com.ampette.Ampette"));
}

TEST_F(InstallTree, EachIsFoundOnItsOwn)
{
    fs::create_directories(root / "share" / "ampette");
    EXPECT_TRUE(ExecutableBundle(executable()).resourceURL());
    EXPECT_FALSE(ExecutableBundle(executable()).bundleIdentifier());

    // The folder has to go first, because a file can't be created under a name a directory still
    // holds.
    fs::remove_all(root / "share" / "ampette");
    touch(desktopEntry());
    // A file where the resource folder should be is no resource folder.
    touch(root / "share" / "ampette");
    EXPECT_FALSE(ExecutableBundle(executable()).resourceURL());
    EXPECT_TRUE(ExecutableBundle(executable()).bundleIdentifier());
}

TEST(ExecutableBundle, RunningExecutableIsThisProgram)
{
    const auto self = ExecutableBundle::runningExecutable();
    EXPECT_TRUE(self.is_absolute());
    // The name of the test binary, so renaming that binary means changing this too.
    EXPECT_EQ(self.filename(), "test_platform");
}
