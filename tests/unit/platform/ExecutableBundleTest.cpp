#include "platform/Bundle_exe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

using namespace ampette;
namespace fs = std::filesystem;

namespace {

// An install prefix in the temp directory: <root>/bin/ampette and whatever a case adds.
class InstallTree : public ::testing::Test {
protected:
    InstallTree()
    {
        std::string pattern = (fs::temp_directory_path() / "ampette-bundle-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        root = pattern;
        touch(executable());
    }
    ~InstallTree() override
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    static void touch(const fs::path& file)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    }
    fs::path executable() const { return root / "bin" / "ampette"; }
    fs::path desktopEntry() const { return root / "share" / "applications" / "com.ampette.Ampette.desktop"; }

    fs::path root;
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
    EXPECT_EQ(bundle.resourceURL(), fs::canonical(root / "share" / "ampette"));
    EXPECT_EQ(bundle.bundleIdentifier(), std::optional<std::string>("com.ampette.Ampette"));
}

TEST_F(InstallTree, EachIsFoundOnItsOwn)
{
    fs::create_directories(root / "share" / "ampette");
    EXPECT_TRUE(ExecutableBundle(executable()).resourceURL());
    EXPECT_FALSE(ExecutableBundle(executable()).bundleIdentifier());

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
    EXPECT_EQ(self.filename(), "test_platform");
}
