/*
 * Works out where each enabled channel lies within a scan and extracts the accelerometer's axes
 * from it. fromScanElements() collects names, indexes and types from sysfs, and fromChannels()
 * orders them, assigns offsets and locates x, y and z. decodeAccel() then applies these to each
 * scan through decodeValue(). An enabled channel that can't be described, or a missing axis, gives
 * no layout at all.
 */
#include "hid/IioScanLayout.h"

#include "hid/SysfsAttribute.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace ampette::hid {

namespace {

// Consumes a leading decimal number from `text`; on failure the text is left as it was.
bool readUnsigned(std::string_view& text, unsigned& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data())
        return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

bool take(std::string_view& text, std::string_view prefix)
{
    if (text.substr(0, prefix.size()) != prefix)
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

std::size_t elementBytes(const IioScanLayout::ChannelType& type) { return type.storageBits / 8; }

// 3 gives 4, 4 stays 4.
std::size_t roundUpToPowerOfTwo(std::size_t n)
{
    std::size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

} // namespace

// Consumes the text from left to right: "le:s12/16>>4" is little-endian, signed, 12 real bits
// stored in 16, shifted by 4. Anything left over rejects the whole text.
std::optional<IioScanLayout::ChannelType> IioScanLayout::parseType(std::string_view text)
{
    ChannelType type;
    if (take(text, "le:"))
        type.bigEndian = false;
    else if (take(text, "be:"))
        type.bigEndian = true;
    else
        return std::nullopt;
    if (take(text, "s"))
        type.isSigned = true;
    else if (take(text, "u"))
        type.isSigned = false;
    else
        return std::nullopt;
    if (!readUnsigned(text, type.realBits) || !take(text, "/") || !readUnsigned(text, type.storageBits))
        return std::nullopt;
    // The repeat part is optional; without it the count stays 1.
    if (take(text, "X") && !readUnsigned(text, type.repeat))
        return std::nullopt;
    if (!take(text, ">>") || !readUnsigned(text, type.shift) || !text.empty())
        return std::nullopt;
    const unsigned s = type.storageBits;
    // Storage of 1, 2, 4 or 8 bytes fits the 64-bit word of decodeValue(). In the example above,
    // 12 real bits and a shift of 4 exactly fill 16.
    if ((s != 8 && s != 16 && s != 32 && s != 64) || type.realBits == 0 || type.realBits + type.shift > s
        || type.repeat == 0 || type.repeat > 16)
        return std::nullopt;
    return type;
}

std::optional<IioScanLayout> IioScanLayout::fromScanElements(const std::filesystem::path& dir)
{
    std::vector<Channel> channels;
    std::error_code error;
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        const std::string file = it->path().filename().string();
        if (file.size() <= 3 || file.compare(file.size() - 3, 3, "_en") != 0)
            continue;
        // Disabled channels take no room in a scan.
        if (SysfsAttribute::read(it->path()) != std::string("1"))
            continue;
        Channel channel;
        channel.name = file.substr(0, file.size() - 3);
        const auto index = SysfsAttribute::readInteger(dir / (channel.name + "_index"));
        const auto typeText = SysfsAttribute::read(dir / (channel.name + "_type"));
        const auto type = typeText ? parseType(*typeText) : std::nullopt;
        // Skipping an unreadable channel would misplace the ones after it, so the layout is given
        // up.
        if (!index || !type || *index < 0)
            return std::nullopt;
        channel.index = static_cast<int>(*index);
        channel.type = *type;
        channels.push_back(std::move(channel));
    }
    return fromChannels(std::move(channels));
}

std::optional<IioScanLayout> IioScanLayout::fromChannels(std::vector<Channel> channels)
{
    // A folder is listed in no set order, while the scan follows the index.
    std::sort(channels.begin(), channels.end(), [](const Channel& a, const Channel& b) { return a.index < b.index; });
    IioScanLayout layout;
    std::size_t offset = 0;
    std::size_t largest = 1;
    for (auto& channel : channels) {
        std::size_t length = elementBytes(channel.type);
        // Repeated elements take the room of a power of two: three 16-bit ones occupy 8 bytes.
        if (channel.type.repeat > 1)
            length *= roundUpToPowerOfTwo(channel.type.repeat);
        // Rounds up to a multiple of the length, which parseType() keeps above zero. Three 16-bit
        // axes land at 0, 2 and 4; a 64-bit channel after them moves from 6 to 8, for a scan of 16
        // bytes.
        offset = (offset + length - 1) / length * length;
        channel.offset = offset;
        offset += length;
        largest = std::max(largest, length);
    }
    layout.bytes = (offset + largest - 1) / largest * largest;
    const char* names[3] = {"in_accel_x", "in_accel_y", "in_accel_z"};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const auto it = std::find_if(channels.begin(), channels.end(),
                                     [&](const Channel& c) { return c.name == names[axis]; });
        if (it == channels.end())
            return std::nullopt;
        // Positions rather than pointers, so they stay valid when the layout is copied.
        layout.accel[axis] = static_cast<std::size_t>(it - channels.begin());
    }
    layout.all = std::move(channels);
    if (layout.bytes == 0)
        return std::nullopt;
    return layout;
}

std::int64_t IioScanLayout::decodeValue(const std::uint8_t* data, const ChannelType& type)
{
    const std::size_t n = elementBytes(type);
    std::uint64_t raw = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Takes the most significant byte first in either byte order.
        const std::uint8_t byte = type.bigEndian ? data[i] : data[n - 1 - i];
        raw = (raw << 8) | byte;
    }
    raw >>= type.shift;
    // At 64 real bits the mask's shift would be undefined, and there is nothing to cut off. For
    // le:s12/16>>4, bytes F0 FF form 0xFFF0, shift to 0xFFF, and the set top bit extends to -1.
    if (type.realBits < 64) {
        const std::uint64_t mask = (std::uint64_t{1} << type.realBits) - 1;
        raw &= mask;
        if (type.isSigned && (raw >> (type.realBits - 1)) & 1u)
            raw |= ~mask;
    }
    return static_cast<std::int64_t>(raw);
}

std::array<double, 3> IioScanLayout::decodeAccel(const std::uint8_t* scan) const
{
    std::array<double, 3> values{};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const Channel& channel = all[accel[axis]];
        const std::int64_t v = decodeValue(scan + channel.offset, channel.type);
        // An unsigned 64-bit value with its top bit set would otherwise turn negative. Of a
        // repeated channel, only the first element is read.
        values[axis] = channel.type.isSigned ? static_cast<double>(v)
                                             : static_cast<double>(static_cast<std::uint64_t>(v));
    }
    return values;
}

} // namespace ampette::hid
