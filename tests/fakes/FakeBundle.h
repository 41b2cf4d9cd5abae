/*
 * Answers with whatever a test last put in its two public fields; until one is set, its answer is
 * std::nullopt.
 */
#pragma once

#include "platform/Bundle.h"

namespace ampette::test {

class FakeBundle final : public Bundle {
public:
    std::optional<std::filesystem::path> resources;
    std::optional<std::string> identifier;

    std::optional<std::filesystem::path> resourceURL() const override { return resources; }
    std::optional<std::string> bundleIdentifier() const override { return identifier; }
};

} // namespace ampette::test
