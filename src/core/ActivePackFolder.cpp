#include "core/Pack.h"
#include "core/Settings.h"

namespace ampette {

std::string Settings::activePackFolder() const
{
    auto chosen = packFolderName(voice.get(), accent.get());
    if (loadPack(chosen))
        return chosen;
    // Unchecked: it may be missing or broken too.
    return packFolderName(voice.get(), Accent::american);
}

} // namespace ampette
