/*
 * Moves the one-value text files of sysfs in and out through raw descriptors and turns their text
 * into numbers and back. The number readers go through read() and then parse the whole text, so an
 * unreadable file and a malformed one both come back absent. No state is kept between calls.
 */
#include "hid/SysfsAttribute.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>

namespace ampette::hid::SysfsAttribute {

std::optional<std::string> read(const std::filesystem::path& path)
{
    // O_NONBLOCK makes a read with no data ready fail with EAGAIN, which ends as absent below,
    // instead of stalling the caller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[512];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
            // Bounds memory on an endless source; the text gathered so far is still returned.
            if (text.size() > 64 * 1024)
                break; // no attribute is this long
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A failure midway discards the pieces already read, so a partial value is not mistaken
        // for a whole one.
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        break;
    }
    ::close(fd);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t' || text.back() == '\0'))
        text.pop_back();
    return text;
}

std::optional<double> parseNumber(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n'))
        text.remove_suffix(1);
    // from_chars takes a leading minus but not a plus.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the text: "9.8" gives 9.8, while "9.8 g", "inf" and blank text are
    // absent.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<double> readNumber(const std::filesystem::path& path)
{
    const auto text = read(path);
    return text ? parseNumber(*text) : std::nullopt;
}

std::optional<long long> readInteger(const std::filesystem::path& path, int base)
{
    const auto text = read(path);
    if (!text || text->empty())
        return std::nullopt;
    long long value = 0;
    const char* first = text->data();
    const char* last = first + text->size();
    // from_chars does not know the 0x prefix, so "0x1f" is parsed from "1f" and gives 31.
    if (base == 16 && text->size() > 2 && (*text)[0] == '0' && ((*text)[1] == 'x' || (*text)[1] == 'X'))
        first += 2;
    const auto [end, error] = std::from_chars(first, last, value, base);
    if (error != std::errc() || end != last)
        return std::nullopt;
    return value;
}

bool write(const std::filesystem::path& path, std::string_view text)
{
    // Without O_CREAT, a missing attribute fails here rather than being created as a plain file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    // close() can report a late error, so it counts towards success too.
    const bool closed = ::close(fd) == 0;
    return done == text.size() && closed;
}

std::string formatNumber(double value)
{
    char buffer[64];
    // Gives the shortest text that reads back as the same double, with a point whatever the
    // locale: 12.5 becomes "12.5".
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc())
        return "0";
    return std::string(buffer, end);
}

} // namespace ampette::hid::SysfsAttribute
