#include "core/Notifications.h"

#include "platform/PlatformServices.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>

namespace ampette {

namespace {

// A version 4 UUID in its lowercase string form, from the system's entropy source.
std::string randomUuidString()
{
    std::random_device device;
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const std::uint32_t word = device();
        for (std::size_t j = 0; j < 4; ++j)
            bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);

    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += hex[bytes[i] >> 4];
        text += hex[bytes[i] & 0x0F];
    }
    return text;
}

} // namespace

void postNotification(const std::string& title, const std::string& body)
{
    if (!mainBundle().bundleIdentifier()) {
        // One write, flushed at once, so a pipe or a supervisor sees the line as it happens.
        const std::string line = "\xF0\x9F\x94\x94 [" + title + "] " + body + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        return;
    }
    const auto center = platformServices().notificationCenter;
    if (!center)
        return;
    center->add(NotificationRequest{randomUuidString(), title, body});
}

} // namespace ampette
