#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Reading and writing the one-value text files of sysfs.
namespace ampette::hid::SysfsAttribute {

// The file's text without trailing white space; absent when it cannot be read.
std::optional<std::string> read(const std::filesystem::path& path);
std::optional<double> readNumber(const std::filesystem::path& path);
// Integer in the given base ("0003" with base 16).
std::optional<long long> readInteger(const std::filesystem::path& path, int base = 10);
// Whether the whole text was written.
bool write(const std::filesystem::path& path, std::string_view text);

std::optional<double> parseNumber(std::string_view text);
std::string formatNumber(double value);

} // namespace ampette::hid::SysfsAttribute
