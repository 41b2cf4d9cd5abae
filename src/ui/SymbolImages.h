#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <string_view>

namespace ampette {

// Stands for the system symbol set. A symbol's name maps to names of the icon theme and, where
// the theme has none of them, to a drawing of our own; a name we don't know gives no image.
// Symbols are drawn in one colour, the tint of the place they are shown in.
//
// Known: "speaker.fill", "speaker.slash.fill", "speaker.wave.3.fill",
// "chevron.up.chevron.down", "battery.100" (theme only).
//
// The image is `height` logical pixels high (as wide as the drawing needs); a null pixmap when
// there is no image for the name.
QPixmap symbolImage(std::string_view systemName, int height, const QColor& tint, qreal devicePixelRatio = 1.0);

// A template image: only the shape of `shape` counts (its coverage), drawn in the colour of the
// place it is shown in; until tinted it draws black. `themeName` names the same shape in the
// icon theme, for panels that draw and tint icons themselves. The result is marked as a mask
// (QIcon::isMask).
QIcon templateImage(const QIcon& shape, const QString& themeName);

// A template image as shown: a silhouette whose every pixel is `tint` at the shape's coverage
// times `opacity`. It keeps the theme name at full opacity only: a panel drawing the theme's
// copy would lose the dimming, so a dimmed image is given by its pixels alone.
QIcon tintedTemplate(const QIcon& templateImage, const QColor& tint, qreal opacity = 1.0);

} // namespace ampette
