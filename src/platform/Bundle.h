#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ampette {

// The program's main bundle: where its resources live and under which identifier it runs.
class Bundle {
public:
    virtual ~Bundle() = default;
    // Absent for a bare executable.
    virtual std::optional<std::filesystem::path> resourceURL() const = 0;
    // Absent for a bare executable.
    virtual std::optional<std::string> bundleIdentifier() const = 0;
};

} // namespace ampette
