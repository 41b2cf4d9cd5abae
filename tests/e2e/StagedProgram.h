#pragma once

#include "Desktop.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace ampette::test {

// The installed layout the tests run: `cmake --install` of this build into its "stage" folder.
// Installing again only copies what changed, so each test process can afford it.
inline const std::optional<std::filesystem::path>& stagedProgram(std::string& why)
{
    static std::once_flag once;
    static std::optional<std::filesystem::path> program;
    static std::string problem;
    std::call_once(once, [] {
        const std::filesystem::path stage = std::filesystem::path(AMPETTE_BINARY_DIR) / "stage";
        const char* path = std::getenv("PATH");
        const auto result = run({AMPETTE_CMAKE_COMMAND, "--install", AMPETTE_BINARY_DIR, "--prefix", stage.string()},
                                {{"PATH", path ? path : "/usr/bin:/bin"}}, std::chrono::seconds(120));
        const auto exe = stage / "bin" / "ampette";
        if (result.status != 0)
            problem = "cmake --install failed:\n" + result.output;
        else if (access(exe.c_str(), X_OK) != 0)
            problem = "the install put no bin/ampette into " + stage.string();
        else
            program = exe;
    });
    why = problem;
    return program;
}

// The texts the default pack (her, American) lists for an event key, and its rare lines, which
// may stand in for any event's line.
inline std::set<std::string> shippedLines(const std::string& key)
{
    std::set<std::string> texts;
    std::ifstream in(std::string(AMPETTE_SOURCE_DIR) + "/resources/packs/ampette-her-american-flirty/pack.json");
    const auto pack = nlohmann::json::parse(in, nullptr, false);
    if (pack.is_discarded())
        return texts;
    if (pack.contains("events") && pack["events"].contains(key))
        for (const auto& line : pack["events"][key])
            texts.insert(line.value("text", ""));
    if (!texts.empty() && pack.contains("rareDrops"))
        for (const auto& line : pack["rareDrops"])
            texts.insert(line.value("text", ""));
    return texts;
}

// Whether `folder` can be bound over /sys/class/power_supply in a mount namespace of a
// program's own, as the fake-battery tests do: it needs root and a kernel that allows it here.
inline bool canBindOverPowerSupplies(const std::filesystem::path& folder, const Env& env)
{
    return run({"unshare", "-m", "--propagation", "private", "sh", "-c",
                "mount --bind \"$0\" /sys/class/power_supply", folder.string()},
               env)
               .status == 0;
}

inline const std::string noBatteryNotice =
    "This computer has no battery, so the charge & drain lines won't fire, but I'll still pipe up on sleep/wake, "
    "late nights, and when things run hot. \xF0\x9F\x92\x95";

// A test of the staged program on a desktop of its own.
class StagedProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        const auto& exe = stagedProgram(why);
        ASSERT_TRUE(exe) << why;
        program = *exe;
    }

    // The program's defaults store as it is now (null when absent or unreadable).
    nlohmann::json storedDefaults() const
    {
        std::ifstream in(desktop.defaultsFile());
        if (!in)
            return nullptr;
        auto value = nlohmann::json::parse(in, nullptr, false);
        return value.is_discarded() ? nlohmann::json(nullptr) : value;
    }

    void storeDefaults(const nlohmann::json& values) const
    {
        std::filesystem::create_directories(desktop.defaultsFile().parent_path());
        std::ofstream(desktop.defaultsFile()) << values.dump();
    }

    // Starts the staged program, optionally behind a wrapper (e.g. a mount namespace).
    Process& startProgram(std::vector<std::string> wrapper = {}, const std::string& logName = "ampette")
    {
        wrapper.push_back(program.string());
        return desktop.spawn(logName, wrapper, {}, Process::Output::file);
    }

    // The first notification received from now on whose body passes `matches`, within `timeout`.
    std::optional<nlohmann::json> awaitNotification(const std::function<bool(const std::string&)>& matches,
                                                    std::chrono::milliseconds timeout, std::size_t skip = 0)
    {
        std::optional<nlohmann::json> found;
        waitUntil(
            [&] {
                const auto all = desktop.notifications();
                for (std::size_t i = skip; i < all.size(); ++i)
                    if (matches(all[i].value("body", ""))) {
                        found = all[i];
                        return true;
                    }
                return false;
            },
            timeout, std::chrono::milliseconds(250));
        return found;
    }

    // Screenshots go to the folder named by AMPETTE_E2E_ARTIFACTS, when set, to be looked at.
    void keepArtifact(const std::filesystem::path& file) const
    {
        const char* folder = std::getenv("AMPETTE_E2E_ARTIFACTS");
        if (!folder || !*folder)
            return;
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string prefix = info ? std::string(info->name()) + "-" : std::string();
        std::filesystem::copy_file(file, std::filesystem::path(folder) / (prefix + file.filename().string()),
                                   std::filesystem::copy_options::overwrite_existing, ignored);
    }

    Desktop desktop;
    std::filesystem::path program;
};

// Starts a service of the desktop; skips the test when its program is missing here, fails it
// when the program is there but would not start.
#define AMPETTE_REQUIRE(start)                                                                                  \
    do {                                                                                                        \
        if (!(start)) {                                                                                         \
            if (desktop.missing)                                                                                \
                GTEST_SKIP() << desktop.problem;                                                                \
            FAIL() << desktop.problem;                                                                          \
        }                                                                                                       \
    } while (false)

} // namespace ampette::test
