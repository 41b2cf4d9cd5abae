/*
 * Turns a symbol name into an icon, either the bundled status image or the first match in the
 * current icon theme, and returns nothing for unknown names.
 */
#include "app/SymbolImages.h"

#include <QHash>

namespace ampette {

std::optional<QIcon> symbolImage(const QString& symbolName)
{
    if (symbolName == QLatin1String("bolt.heart.fill")) {
        QIcon icon(QStringLiteral(":/ampette/status.svg"));
        if (!icon.isNull())
            return icon;
        return std::nullopt;
    }
    // Candidates are listed in order of preference.
    static const QHash<QString, QStringList> themeNames = {
        {"battery.100", {"battery-full", "battery-100", "battery"}},
        {"speaker.fill", {"audio-volume-medium", "audio-speakers"}},
        {"speaker.slash.fill", {"audio-volume-muted"}},
        {"speaker.wave.3.fill", {"audio-volume-high"}},
    };
    const auto it = themeNames.find(symbolName);
    if (it == themeNames.end())
        return std::nullopt;
    for (const QString& name : *it) {
        // The symbolic form is tried first for each name, but a plain "battery-full" still beats
        // "battery-100-symbolic".
        if (QIcon::hasThemeIcon(name + "-symbolic"))
            return QIcon::fromTheme(name + "-symbolic");
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    return std::nullopt;
}

} // namespace ampette
