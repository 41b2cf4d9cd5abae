#pragma once

#include <QIcon>

#include <optional>

namespace ampette {

// Images by the symbol names the interface is described in. Each name maps to an icon-theme
// name (our own status image is bundled); a name the theme lacks gives no image.
std::optional<QIcon> symbolImage(const QString& symbolName);

} // namespace ampette
