#pragma once

#include <QColor>
#include <QPixmap>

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

} // namespace ampette
