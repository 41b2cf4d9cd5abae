#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace ampette::hid {

// Reads fixed-size records from a non-blocking descriptor (a device node, a pipe), keeping a
// record that arrives in pieces until it is whole.
class DescriptorReader {
public:
    enum class Status { Drained, EndOfStream, Failed };

    explicit DescriptorReader(std::size_t recordSize);

    // Reads everything available, calling onRecord for each whole record.
    Status drain(int fd, const std::function<void(const std::uint8_t* record)>& onRecord);

    std::size_t recordSize() const { return size; }

private:
    std::size_t size;
    std::vector<std::uint8_t> buffer;
    std::size_t pending = 0;
};

} // namespace ampette::hid
