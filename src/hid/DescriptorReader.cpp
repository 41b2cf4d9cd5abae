/*
 * Fills a buffer sized to a whole number of records, hands out the whole ones and carries a
 * partial tail of `pending` bytes into the next read or drain() call.
 */
#include "hid/DescriptorReader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ampette::hid {

// Records of 24 bytes get 170 slots, 4080 bytes; those above 256 bytes get 16 slots.
DescriptorReader::DescriptorReader(std::size_t recordSize)
    : size(std::max<std::size_t>(recordSize, 1)), buffer(std::max<std::size_t>(4096 / size, 16) * size)
{
}

DescriptorReader::Status DescriptorReader::drain(int fd, const std::function<void(const std::uint8_t*)>& onRecord)
{
    while (true) {
        const ssize_t n = ::read(fd, buffer.data() + pending, buffer.size() - pending);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return Status::Drained;
            return Status::Failed;
        }
        if (n == 0)
            return Status::EndOfStream;
        const std::size_t available = pending + static_cast<std::size_t>(n);
        std::size_t at = 0;
        for (; at + size <= available; at += size)
            onRecord(buffer.data() + at);
        pending = available - at;
        // With the tail at the front and shorter than one record, the next read has room.
        if (pending > 0)
            std::memmove(buffer.data(), buffer.data() + at, pending);
    }
}

} // namespace ampette::hid
