/*
 * Helpers for tests that read content from disk: one writes files, one loads fixtures, and two
 * scope guards swap process-wide state, namely the main bundle and the working directory. Each
 * guard saves the old value when built and restores it when destroyed, so guards of one kind must
 * end in reverse order of their creation.
 */
#pragma once

#include "FakeBundle.h"
#include "TempDir.h"
#include "platform/PlatformServices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>

namespace ampette::test {

inline void writeFile(const std::filesystem::path& file, const std::string& content)
{
    // Creates missing parent folders, so a test can name a deep path directly. An existing file is
    // replaced.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    // A failed ASSERT returns from this helper only; the calling test runs on with the failure
    // recorded.
    ASSERT_TRUE(out.good()) << file;
}

// A fixture file under the test data's "core" folder.
inline std::string fixture(const std::string& relative)
{
    std::ifstream in(std::filesystem::path(AMPETTE_TEST_DATA) / "core" / relative, std::ios::binary);
    // A missing fixture marks the test as failed, but the function still returns, with an empty
    // string.
    EXPECT_TRUE(in.good()) << relative;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes `resources` (or no resource folder at all) the main bundle's for the scope.
class BundleResources {
public:
    explicit BundleResources(std::optional<std::filesystem::path> resources)
        : previous(platformServices().bundle)
    {
        auto bundle = std::make_shared<FakeBundle>();
        bundle->resources = std::move(resources);
        platformServices().bundle = bundle;
    }
    ~BundleResources() { platformServices().bundle = previous; }
    // A copy would restore the old bundle a second time, possibly in the middle of another scope.
    BundleResources(const BundleResources&) = delete;
    BundleResources& operator=(const BundleResources&) = delete;

private:
    std::shared_ptr<Bundle> previous;
};

// Runs the scope in `folder` as the working directory.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& folder) : previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~WorkingDirectory()
    {
        std::error_code ignored;
        // Uses the overload that reports through an error code, because an exception leaving a
        // destructor would end the process, for instance when the previous folder no longer
        // exists.
        std::filesystem::current_path(previous, ignored);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path previous;
};

} // namespace ampette::test
