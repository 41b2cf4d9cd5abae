/*
 * Checks that SysfsLowPowerMode reads the profile file correctly and reports changes only while
 * somebody observes. FlagWatches plays the event loop: it keeps the descriptor and callback it is
 * given, and a test calls flag() after rewriting the file. Dropping the returned observation
 * empties the slot, which lets the tests see when a watch ends.
 */
#include "platform/LowPowerMode_sysfs.h"

#include "TempDir.h"
#include "TextFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <functional>
#include <optional>

using namespace ampette;
using ampette::test::TempDir;

namespace {

// The event loop's side of the watch: who is watched, and a way to flag them.
struct FlagWatches {
    struct Watched {
        int fd;
        std::function<void()> flagged;
    };

    SysfsLowPowerMode::WatchFlag watchFlag()
    {
        // Captures this, so the FlagWatches has to outlive the object using the function; the
        // tests declare it first for that reason. There is a single slot, and a second watch would
        // replace the first.
        return [this](int fd, std::function<void()> flagged) {
            watched = Watched{fd, std::move(flagged)};
            return std::make_unique<Dropped>(*this);
        };
    }
    // Only valid while something is watched; the optional is not checked.
    void flag() const { watched->flagged(); }

    std::optional<Watched> watched;

private:
    struct Dropped final : Observation {
        explicit Dropped(FlagWatches& watches) : watches(watches) {}
        ~Dropped() override { watches.watched.reset(); }
        FlagWatches& watches;
    };
};

bool isOpen(int fd)
{
    // F_GETFD changes nothing and fails on a descriptor that is closed.
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(SysfsLowPowerMode, TheLowPowerProfileIsLowPowerMode)
{
    // The final newline is optional, and a null row writes no file, which counts as not low-power
    // just like an empty one.
    const struct {
        const char* contents;
        bool expected;
    } rows[] = {{"low-power\n", true}, {"low-power", true}, {"balanced\n", false}, {"quiet\n", false}, {"", false},
                {nullptr, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.contents ? row.contents : "no attribute");
        TempDir dir;
        if (row.contents)
            writeFile(dir / "platform_profile", row.contents);
        FlagWatches watches;
        SysfsLowPowerMode lowPower(watches.watchFlag(), dir / "platform_profile");
        EXPECT_EQ(lowPower.isLowPowerModeEnabled(), row.expected);
    }
}

TEST(SysfsLowPowerMode, AFlaggedProfileIsANoticeOnlyWhenItChanged)
{
    TempDir dir;
    const auto path = dir / "platform_profile";
    writeFile(path, "balanced\n");
    FlagWatches watches;
    SysfsLowPowerMode lowPower(watches.watchFlag(), path);
    EXPECT_FALSE(watches.watched) << "nothing is watched before anyone observes";

    int notices = 0;
    auto observation = lowPower.observeLowPowerMode([&] { ++notices; });
    ASSERT_TRUE(watches.watched);
    // Copied now, because the slot is empty once the observation is gone.
    const int fd = watches.watched->fd;
    EXPECT_TRUE(isOpen(fd));

    writeFile(path, "low-power\n");
    watches.flag();
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(lowPower.isLowPowerModeEnabled());
    watches.flag(); // the same profile again
    writeFile(path, "performance\n");
    watches.flag();
    writeFile(path, "balanced\n");
    watches.flag(); // still not low-power
    // Entering low-power gave the first notice and leaving it for performance the second. The
    // repeated flag and the change from performance to balanced gave none.
    EXPECT_EQ(notices, 2);

    observation.reset();
    EXPECT_FALSE(watches.watched) << "the last observer gone, the watch goes";
    EXPECT_FALSE(isOpen(fd));
}

TEST(SysfsLowPowerMode, WithoutTheAttributeNothingIsWatched)
{
    TempDir dir;
    FlagWatches watches;
    SysfsLowPowerMode lowPower(watches.watchFlag(), dir / "platform_profile");
    auto observation = lowPower.observeLowPowerMode([] {});
    EXPECT_FALSE(watches.watched);
    EXPECT_FALSE(lowPower.isLowPowerModeEnabled());
}

} // namespace
