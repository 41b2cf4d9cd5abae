#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ampette::hid {

// The layout of one scan read from an IIO buffer: the enabled channels in index order, each at
// an offset aligned to its size, the whole padded to its largest channel.
class IioScanLayout {
public:
    struct ChannelType {
        bool bigEndian = false;
        bool isSigned = false;
        unsigned realBits = 0;
        unsigned storageBits = 0;
        unsigned shift = 0;
        unsigned repeat = 1;
    };
    struct Channel {
        std::string name; // "in_accel_x"
        int index = 0;
        ChannelType type;
        std::size_t offset = 0;
    };

    // "le:s12/16>>4", "be:u16/16X2>>0".
    static std::optional<ChannelType> parseType(std::string_view text);

    // From a scan_elements folder: every channel whose _en reads 1. Absent unless x, y and z of
    // the accelerometer are among them.
    static std::optional<IioScanLayout> fromScanElements(const std::filesystem::path& dir);
    static std::optional<IioScanLayout> fromChannels(std::vector<Channel> channels);

    std::size_t scanBytes() const { return bytes; }
    const std::vector<Channel>& channels() const { return all; }

    // The raw x, y and z of one scan of scanBytes() bytes.
    std::array<double, 3> decodeAccel(const std::uint8_t* scan) const;

    static std::int64_t decodeValue(const std::uint8_t* data, const ChannelType& type);

private:
    std::vector<Channel> all;
    std::array<std::size_t, 3> accel{};
    std::size_t bytes = 0;
};

} // namespace ampette::hid
