/*
 * Runs the build-tree program once per display variable, each naming a display that cannot be
 * reached, and checks that it still prints the no-battery notice and keeps running. SetUp skips
 * where the program, root, unshare or the bind mount is lacking; start then launches the program
 * behind that mount, and the test reads its standard output line by line.
 */
#include "StagedProgram.h"
#include "TextFiles.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ampette::test {
namespace {

// The build tree's own program: with no bundle around it, it writes its notifications to
// standard output. It runs on a machine without a battery (an empty folder bound over
// /sys/class/power_supply), so it has the no-battery notice to say within seconds.
class DisplayFallbackTest : public ::testing::TestWithParam<std::pair<std::string, std::string>> {
protected:
    void SetUp() override
    {
        if (access(program.c_str(), X_OK) != 0)
            GTEST_SKIP() << "no build-tree program at " << program;
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to mount an empty power-supply folder over /sys/class/power_supply";
        if (!installed("unshare"))
            GTEST_SKIP() << "unshare is not installed (util-linux)";
        // The folder must exist before the trial bind below, and it stays empty so that no battery
        // is found.
        std::filesystem::create_directories(supplies);
        if (!canBindOverPowerSupplies(supplies, desktop.env()))
            GTEST_SKIP() << "cannot bind a folder over /sys/class/power_supply in a new mount namespace here";
    }

    // The whole environment is the desktop's, which names no display, plus the one variable.
    Process& start(const std::string& name, const std::string& value)
    {
        // sh takes the folder as $0 and "--" as $1; shift drops the "--", leaving the program as
        // "$@". Both unshare and exec replace themselves, so the process watched here ends up
        // being the program itself.
        return desktop.spawn("ampette",
                             {"unshare", "-m", "--propagation", "private", "sh", "-c",
                              "mount --bind \"$0\" /sys/class/power_supply && shift && exec \"$@\"",
                              supplies.string(), "--", program.string()},
                             {{name, value}}, Process::Output::pipe);
    }

    // An X display number that nothing listens on here.
    static std::string absentDisplay()
    {
        // If X250 and X251 have socket files, the result is ":252".
        int n = 250;
        struct stat st {};
        while (stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) == 0)
            ++n;
        return ":" + std::to_string(n);
    }

    static std::string howItEnded(Process& process)
    {
        if (!process.exited())
            return "still running";
        // With no status to report, this reads as "exit status 0".
        const int status = process.stop().value_or(0);
        return WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                   : "exit status " + std::to_string(WEXITSTATUS(status));
    }

    Desktop desktop;
    std::filesystem::path program = std::filesystem::path(AMPETTE_BINARY_DIR) / "bin" / "ampette";
    // Built from desktop, so it has to be declared after it.
    std::filesystem::path supplies = desktop.folder() / "power_supply";
};

TEST_P(DisplayFallbackTest, ADisplayThatCannotBeReachedLeavesAProgramThatSpeaks)
{
    const auto& [name, value] = GetParam();
    // The placeholder is swapped for a free display number only when the test runs.
    auto& ampette = start(name, value == "absent X display" ? absentDisplay() : value);
    ASSERT_TRUE(ampette.running()) << desktop.problem;

    std::optional<std::string> line;
    // Other lines may come before the notice. The 15 seconds apply to each read, and an empty line
    // afterwards means the notice never came.
    while ((line = ampette.readLine(std::chrono::seconds(15))))
        if (line->find(noBatteryNotice) != std::string::npos)
            break;
    const std::string errors = readFile(desktop.log("ampette"));
    ASSERT_TRUE(line) << "nothing spoken on standard output; " << howItEnded(ampette) << "; standard error:\n"
                      << errors;
    // The search above accepts the notice anywhere in a line; this also fixes the prefix and
    // allows nothing after it.
    EXPECT_EQ(*line, "\xF0\x9F\x94\x94 [Ampette] " + noBatteryNotice);
    EXPECT_FALSE(ampette.exited()) << "the program ended after speaking; standard error:\n" << errors;
}

// The variable's name becomes the test's suffix, so a second pair for the same variable would
// clash.
INSTANTIATE_TEST_SUITE_P(Sessions, DisplayFallbackTest,
                         ::testing::Values(std::pair<std::string, std::string>{"DISPLAY", "absent X display"},
                                           std::pair<std::string, std::string>{"WAYLAND_DISPLAY",
                                                                               "ampette-no-such-socket"}),
                         [](const auto& info) { return info.param.first; });

} // namespace
} // namespace ampette::test
