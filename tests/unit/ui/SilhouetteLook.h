#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>

#include <algorithm>
#include <cstdlib>

namespace ampette::test {

// How an icon drawn at `size` px looks as a silhouette: how opaque it gets at most, and how many
// of its visible pixels stray from `colour` (by more than rounding at the edges).
struct SilhouetteLook {
    int maxAlpha = 0;
    int drawn = 0;
    int offColour = 0;
};

inline SilhouetteLook silhouetteLook(const QIcon& icon, int size, const QColor& colour)
{
    SilhouetteLook look;
    const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            look.maxAlpha = std::max(look.maxAlpha, c.alpha());
            if (c.alpha() < 64)
                continue; // too faint for its colour to be read back exactly
            ++look.drawn;
            const int off = std::max({std::abs(c.red() - colour.red()), std::abs(c.green() - colour.green()),
                                      std::abs(c.blue() - colour.blue())});
            look.offColour += off > 6;
        }
    return look;
}

} // namespace ampette::test
