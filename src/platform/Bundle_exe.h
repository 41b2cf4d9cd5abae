#pragma once

#include "ampette/Identity.h"
#include "platform/Bundle.h"

#include <filesystem>
#include <optional>
#include <string>

namespace ampette {

// The main bundle of an installed program, found from where its executable lies: resources in
// <exe dir>/../share/ampette, the identifier when <exe dir>/../share/applications holds our
// desktop entry. A bare build-tree executable has neither. Looked up once, at construction.
class ExecutableBundle final : public Bundle {
public:
    static constexpr const char* identifier = identity::appId;

    explicit ExecutableBundle(const std::filesystem::path& executable = runningExecutable());

    std::optional<std::filesystem::path> resourceURL() const override { return resources; }
    std::optional<std::string> bundleIdentifier() const override { return bundleId; }

    // The running executable, from /proc/self/exe; empty when it cannot be read.
    static std::filesystem::path runningExecutable();

private:
    std::optional<std::filesystem::path> resources;
    std::optional<std::string> bundleId;
};

} // namespace ampette
