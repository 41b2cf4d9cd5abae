#include "platform/FileContents.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <stdexcept>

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

std::variant<std::string, int> readRegularFile(const std::filesystem::path& file, std::size_t limit)
{
    // Non-blocking, so that opening a FIFO returns at once; it is turned away below.
    const FileDescriptor handle{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    const int fd = handle.fd;
    if (fd < 0)
        return errno;

    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return errno;
    if (!S_ISREG(info.st_mode))
        return EINVAL;
    if (info.st_size > 0 && static_cast<std::uintmax_t>(info.st_size) > limit)
        return EFBIG;

    try {
        std::string content;
        // The size is only a hint (sysfs says 4096, /proc says 0, a file may grow): the limit is
        // checked again on what is read.
        content.reserve(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)));
        char buffer[64 * 1024];
        for (;;) {
            const std::size_t room = limit - content.size();
            // One byte more than the room left, to tell a file of exactly `limit` from a longer one.
            const ssize_t n = ::read(fd, buffer, room < sizeof buffer ? room + 1 : sizeof buffer);
            if (n == 0)
                return content;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            if (static_cast<std::size_t>(n) > room)
                return EFBIG;
            content.append(buffer, static_cast<std::size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    } catch (const std::length_error&) {
        return ENOMEM;
    }
}

} // namespace ampette
