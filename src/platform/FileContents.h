#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <variant>

namespace ampette {

// How much each kind of outside file may hold. Each is far above what a real one needs, and low
// enough that reading it whole on the main thread stays cheap.
namespace fileLimit {
// A voice pack's pack.json: the shipped ones are about 8 KB. It is read at every event.
inline constexpr std::size_t manifest = 256 * 1024;
// The slap table, slaps.json: about 1 KB shipped.
inline constexpr std::size_t slapTable = 256 * 1024;
// defaults.json: a few hundred bytes of eight settings, plus whatever another version left.
inline constexpr std::size_t settings = 1024 * 1024;
// An autostart desktop entry: a handful of short lines.
inline constexpr std::size_t autostartEntry = 64 * 1024;
// One spoken line's sound file: the shipped ones are under 16 KB.
inline constexpr std::size_t soundClip = 8 * 1024 * 1024;
// One sysfs attribute, or a power supply's uevent: the kernel fills at most one page.
inline constexpr std::size_t sysfsValue = 4096;
} // namespace fileLimit

// The whole content of the regular file at `file`, or the errno of the failure. Anything but a
// regular file gives EINVAL without being read, so a FIFO or a device named like the file can
// never block the caller; a file of more than `limit` bytes gives EFBIG, and running out of
// memory while reading gives ENOMEM. Never throws.
std::variant<std::string, int> readRegularFile(const std::filesystem::path& file, std::size_t limit);

} // namespace ampette
