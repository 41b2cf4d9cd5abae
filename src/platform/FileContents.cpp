/*
 * Opens the file once, checks its type on the open descriptor and reads from that same descriptor,
 * so the check and the data concern one file even if the path is replaced in between.
 */
#include "platform/FileContents.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ampette {

namespace {

struct FileDescriptor {
    int fd;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

std::variant<std::string, int> readRegularFile(const std::filesystem::path& file)
{
    // Non-blocking, so that opening a FIFO returns at once; it is turned away below.
    const FileDescriptor handle{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    const int fd = handle.fd;
    if (fd < 0)
        return errno;

    struct stat info {};
    // The errno is copied into the result before the destructor calls close, which could change
    // it.
    if (::fstat(fd, &info) != 0)
        return errno;
    if (!S_ISREG(info.st_mode))
        return EINVAL;

    std::string content;
    // The size only sets the first allocation. The loop reads to the end of the file, so one that
    // has grown or reports size 0 still comes back whole.
    if (info.st_size > 0)
        content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return content;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace ampette
