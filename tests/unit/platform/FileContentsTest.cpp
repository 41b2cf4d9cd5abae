/*
 * Checks readRegularFile against real files, a device and /proc: its answer holds either the whole
 * contents as a string or an errno value as an int. One table covers the limit and paths that are
 * no regular file. The memory test reads in a child process, so that the address space limit ends
 * with the child.
 */
#include "InChild.h"
#include "TempDir.h"
#include "TextFiles.h"
#include "platform/FileContents.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

using namespace ampette;
namespace fs = std::filesystem;

namespace {

// Two variants can be compared with ==, a variant and a bare int can't, so the expected errno is
// wrapped first.
std::variant<std::string, int> failure(int error) { return error; }

TEST(ReadRegularFile, ReadsWholeFilesUpToTheLimitAndNothingElse)
{
    ampette::test::TempDir temp;
    writeFile(temp / "ten", "0123456789");
    writeFile(temp / "empty", "");
    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", temp / "zero");
    fs::create_directories(temp / "folder");
    struct Case {
        fs::path file;
        std::size_t limit;
        std::variant<std::string, int> expected;
    };
    // The limit is inclusive: ten bytes fit a limit of 10 and fail at 9, and an empty file fits 0.
    // The link is followed and judged by the device it leads to.
    const std::vector<Case> cases = {
        {temp / "ten", 10, std::string("0123456789")},
        {temp / "ten", 9, failure(EFBIG)},
        {temp / "empty", 0, std::string()},
        {temp / "fifo", 100, failure(EINVAL)},
        {temp / "zero", 100, failure(EINVAL)},
        {temp / "folder", 100, failure(EINVAL)},
        {temp / "missing", 100, failure(ENOENT)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string() + " within " + std::to_string(c.limit));
        EXPECT_EQ(readRegularFile(c.file, c.limit), c.expected);
    }
}

TEST(ReadRegularFile, TheLimitHoldsForFilesThatGiveNoSize)
{
    // /proc gives its files no size; only what is read can tell.
    const auto whole = readRegularFile("/proc/self/status", fileLimit::sysfsValue);
    ASSERT_TRUE(std::holds_alternative<std::string>(whole));
    EXPECT_GT(std::get<std::string>(whole).size(), 16u);
    EXPECT_EQ(readRegularFile("/proc/self/status", 16), failure(EFBIG));
}

TEST(ReadRegularFile, RunningOutOfMemoryIsAFailureNotAnException)
{
#ifdef AMPETTE_TEST_SANITIZED
    GTEST_SKIP() << "a sanitizer's address space can't be limited";
#else
    ampette::test::TempDir temp;
    const fs::path file = temp / "large";
    writeFile(file, "x");
    // 512 MiB, made by truncate without writing data, so the file takes next to no disk space.
    constexpr off_t size = off_t{512} << 20;
    ASSERT_EQ(::truncate(file.c_str(), size), 0);
    // Address space for what the process already maps and a little more, not for the file.
    std::ifstream statm("/proc/self/statm");
    // The first number in statm is the mapped size in pages. The child inherits these mappings, so
    // a limit below them would fail every allocation.
    std::size_t pages = 0;
    statm >> pages;
    const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{64} << 20);
    EXPECT_TRUE(ampette::test::inChild(
        [&] { return readRegularFile(file, static_cast<std::size_t>(size)) == failure(ENOMEM); },
        std::chrono::seconds(20), room));
#endif
}

} // namespace
