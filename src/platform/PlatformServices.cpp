/*
 * Keeps one registry for the process and substitutes an empty bundle while none is set.
 */
#include "platform/PlatformServices.h"

namespace ampette {

namespace {

class NoBundle final : public Bundle {
public:
    std::optional<std::filesystem::path> resourceURL() const override { return std::nullopt; }
    std::optional<std::string> bundleIdentifier() const override { return std::nullopt; }
};

} // namespace

PlatformServices& platformServices()
{
    static PlatformServices services;
    return services;
}

const Bundle& mainBundle()
{
    static const NoBundle none;
    const auto& bundle = platformServices().bundle;
    // The caller gets a reference without ownership, so don't keep it across a bundle replacement.
    return bundle ? *bundle : static_cast<const Bundle&>(none);
}

} // namespace ampette
