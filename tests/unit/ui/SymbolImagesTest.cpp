/*
 * Renders symbols and template icons to images and judges them pixel by pixel, by colour and
 * coverage, with no stored pictures to compare against. The first test reads what symbolImage
 * returns directly. The second sends a two-coloured shape through templateImage and then
 * tintedTemplate, and measures the outcome with silhouetteLook.
 */
#include "SilhouetteLook.h"
#include "ui/SymbolImages.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace ampette;

TEST(SymbolImages, KnownSymbolsAreDrawnInTheTintAndUnknownOnesGiveNoImage)
{
    const QColor tint(200, 30, 60);
    for (const char* name : {"speaker.fill", "speaker.slash.fill", "speaker.wave.3.fill", "chevron.up.chevron.down"}) {
        SCOPED_TRACE(name);
        const QPixmap pixmap = symbolImage(name, 14, tint, 2.0);
        ASSERT_FALSE(pixmap.isNull());
        // The height is in logical pixels: at a ratio of 2.0 the image scanned below has 28 rows.
        EXPECT_EQ(pixmap.deviceIndependentSize().height(), 14.0);
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        int drawn = 0;
        int otherColour = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Antialiased edges are partly transparent and may lose colour precision, so only
                // opaque pixels are compared exactly.
                if (c.alpha() == 255) {
                    ++drawn;
                    otherColour += c.rgb() != tint.rgb();
                }
            }
        // A blank image would also give otherColour 0, so some pixels must have been drawn.
        EXPECT_GT(drawn, 10);
        EXPECT_EQ(otherColour, 0);
    }
    EXPECT_TRUE(symbolImage("no.such.symbol", 14, tint).isNull());
}

TEST(SymbolImages, ATemplateImageIsDrawnAsASilhouetteInTheTintAndKeepsItsThemeNameUnlessDimmed)
{
    // A coloured shape: only its coverage may show through.
    QPixmap shape(20, 20);
    // A new QPixmap holds undefined pixels until it is filled.
    shape.fill(Qt::transparent);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(233, 30, 99));
        painter.setPen(QPen(QColor(255, 248, 225), 2));
        painter.drawEllipse(2, 2, 16, 16);
    }
    const QIcon templ = templateImage(QIcon(shape), QStringLiteral("some-app-symbolic"));
    EXPECT_TRUE(templ.isMask());
    EXPECT_EQ(templ.name(), "some-app-symbolic");

    const QColor tint(40, 200, 120);
    for (int size : {12, 16, 20}) {
        SCOPED_TRACE(size);
        const QIcon shown = tintedTemplate(templ, tint);
        EXPECT_EQ(shown.name(), "some-app-symbolic");
        const auto look = test::silhouetteLook(shown, size, tint);
        EXPECT_EQ(look.maxAlpha, 255);
        // The outlined circle covers about 64% of its square, roughly 163 of 256 pixels at size
        // 16, where the bound is 85.
        EXPECT_GT(look.drawn, size * size / 3);
        EXPECT_EQ(look.offColour, 0);

        const QIcon faded = tintedTemplate(templ, tint, 0.4);
        EXPECT_EQ(faded.name(), QString()); // a panel drawing the theme's copy would not dim it
        const auto fadedLook = test::silhouetteLook(faded, size, tint);
        // 0.4 * 255 is 102, still above silhouetteLook's cut-off of 64, so the colour check below
        // has pixels to count.
        EXPECT_NEAR(fadedLook.maxAlpha, 102, 2);
        EXPECT_EQ(fadedLook.offColour, 0);
    }
}
