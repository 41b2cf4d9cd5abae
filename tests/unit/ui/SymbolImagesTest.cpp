/*
 * Renders several symbols by name and inspects their pixels for size and tint, then checks that an
 * unknown name yields a null pixmap.
 */
#include "ui/SymbolImages.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace ampette;

TEST(SymbolImages, KnownSymbolsAreDrawnInTheTintAndUnknownOnesGiveNoImage)
{
    const QColor tint(200, 30, 60);
    for (const char* name : {"speaker.fill", "speaker.slash.fill", "speaker.wave.3.fill", "chevron.up.chevron.down"}) {
        SCOPED_TRACE(name);
        const QPixmap pixmap = symbolImage(name, 14, tint, 2.0);
        ASSERT_FALSE(pixmap.isNull());
        // This height is divided by the pixmap's ratio, so 28 rows at ratio 2 count as 14.
        EXPECT_EQ(pixmap.deviceIndependentSize().height(), 14.0);
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        int drawn = 0;
        int otherColour = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Partly transparent edge pixels are skipped, as premultiplied storage can round
                // their colour.
                if (c.alpha() == 255) {
                    ++drawn;
                    otherColour += c.rgb() != tint.rgb();
                }
            }
        // Without this, a blank image would pass the colour check below.
        EXPECT_GT(drawn, 10);
        EXPECT_EQ(otherColour, 0);
    }
    EXPECT_TRUE(symbolImage("no.such.symbol", 14, tint).isNull());
}
