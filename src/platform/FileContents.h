#pragma once

#include <filesystem>
#include <string>
#include <variant>

namespace ampette {

// The whole content of the regular file at `file`, or the errno of the failure. Anything but a
// regular file gives EINVAL without being read, so a FIFO or a device named like the file can
// never block the caller.
std::variant<std::string, int> readRegularFile(const std::filesystem::path& file);

} // namespace ampette
