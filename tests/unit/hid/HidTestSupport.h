#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace ampette::test {

// A recorded tree from tests/data/hid copied into a fresh temporary folder, so that what the
// module writes (buffer controls, rates) lands in the copy.
class FixtureTree {
public:
    explicit FixtureTree(const std::string& name)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ampette-hid-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        root = pattern;
        if (!name.empty())
            std::filesystem::copy(std::filesystem::path(AMPETTE_TEST_DATA) / "hid" / name, root,
                                  std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(dev());
    }
    ~FixtureTree()
    {
        std::error_code error;
        std::filesystem::remove_all(root, error);
    }
    FixtureTree(const FixtureTree&) = delete;
    FixtureTree& operator=(const FixtureTree&) = delete;

    std::filesystem::path sys() const { return root / "sys"; }
    std::filesystem::path dev() const { return root / "dev"; }

    std::string read(const std::filesystem::path& relative) const
    {
        std::ifstream in(root / relative);
        std::string text;
        std::getline(in, text);
        return text;
    }
    void write(const std::filesystem::path& relative, const std::string& text) const
    {
        std::ofstream(root / relative) << text << "\n";
    }

    // A FIFO standing for a device node.
    std::filesystem::path makeNode(const std::filesystem::path& relative) const
    {
        const auto path = dev() / relative;
        std::filesystem::create_directories(path.parent_path());
        if (mkfifo(path.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo failed");
        return path;
    }

    std::filesystem::path root;
};

// Opens the writing end of a FIFO once a reader has it open; -1 after the timeout.
inline int openWriterWhenRead(const std::filesystem::path& fifo,
                              std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            return fd;
        if (errno != ENXIO)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

} // namespace ampette::test
