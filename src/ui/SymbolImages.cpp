/*
 * Turns symbol names into tinted pixmaps, and icons into silhouettes that take a colour.
 * symbolImage finds the name in a fixed table, tries the icon theme, falls back to a built-in SVG,
 * then recolours the result and keeps it in QPixmapCache. The template functions wrap an icon in
 * an engine that recolours its shape whenever a pixmap is asked for, so one icon serves different
 * sizes and scales.
 */
#include "ui/SymbolImages.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <algorithm>
#include <array>
#include <cmath>

namespace ampette {

namespace {

struct Symbol {
    std::string_view name;
    std::array<const char*, 2> themeNames; // most fitting first; null for none
    const char* drawing;                    // our own, or null
};

constexpr std::array<Symbol, 5> symbols{{
    {"speaker.fill", {"audio-volume-low-symbolic", "audio-volume-low"}, ":/ampette/symbols/speaker.fill.svg"},
    {"speaker.slash.fill",
     {"audio-volume-muted-symbolic", "audio-volume-muted"},
     ":/ampette/symbols/speaker.slash.fill.svg"},
    {"speaker.wave.3.fill",
     {"audio-volume-high-symbolic", "audio-volume-high"},
     ":/ampette/symbols/speaker.wave.3.fill.svg"},
    {"chevron.up.chevron.down", {nullptr, nullptr}, ":/ampette/symbols/chevron.up.chevron.down.svg"},
    {"battery.100", {"battery-full-symbolic", "battery-full"}, nullptr},
}};

// SourceIn keeps the image's alpha and replaces its colour, so antialiased edges survive. The two
// alphas multiply: a half-covered pixel under a half-transparent tint ends up a quarter opaque.
QImage tinted(QImage image, const QColor& tint)
{
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), tint);
    // The painter must let go of the image before it is moved out to the caller.
    painter.end();
    return image;
}

QImage themeImage(const Symbol& symbol, int pixels)
{
    for (const char* name : symbol.themeNames) {
        if (name == nullptr || !QIcon::hasThemeIcon(QString::fromLatin1(name)))
            continue;
        // `pixels` already counts device pixels, so a ratio of 1.0 is given to keep it from being
        // scaled a second time.
        const QPixmap pixmap = QIcon::fromTheme(QString::fromLatin1(name)).pixmap(QSize(pixels, pixels), 1.0);
        if (!pixmap.isNull())
            return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    return {};
}

QImage ownImage(const Symbol& symbol, int pixels)
{
    if (symbol.drawing == nullptr)
        return {};
    QSvgRenderer renderer(QString::fromLatin1(symbol.drawing));
    const QRectF box = renderer.viewBoxF();
    // A missing or broken drawing stops here, as does a flat view box, whose height would be a
    // zero divisor below.
    if (!renderer.isValid() || box.height() <= 0)
        return {};
    // Keeps the drawing's proportions: a 24 by 16 view box at 20 pixels high gives 20 * 24 / 16 =
    // 30 wide. A very narrow one still gets one pixel, since an image of zero width is null.
    const int width = std::max(1, static_cast<int>(std::lround(pixels * box.width() / box.height())));
    QImage image(width, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, and the drawing doesn't cover all of it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    return image;
}

// Draws the shape of another icon in one colour, at whatever size is asked, and answers to a
// theme name so that a panel given the name can draw its own copy.
class TemplateEngine final : public QIconEngine {
public:
    TemplateEngine(QIcon shape, QColor tint, qreal opacity, QString themeName)
        : shape(std::move(shape)), tint(tint), opacity(opacity), themeName(std::move(themeName))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, ratio));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // Both paint and pixmap end here. The shape's own colours are dropped and only its alpha is
    // kept, so wrapping an icon that is already a template works too.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        const QPixmap source = shape.pixmap(size, scale, mode, state);
        if (source.isNull())
            return {};
        QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // An invalid tint marks a template that hasn't been given a colour yet.
        painter.fillRect(image.rect(), tint.isValid() ? tint : QColor(Qt::black));
        if (opacity < 1.0) {
            // DestinationIn scales the alpha already there and leaves the hue alone; an opacity of
            // 0.5 becomes a mask alpha of 128 out of 255.
            painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            painter.fillRect(image.rect(), QColor(0, 0, 0, static_cast<int>(std::lround(opacity * 255))));
        }
        painter.end();
        QPixmap result = QPixmap::fromImage(std::move(image));
        // Carries the source's ratio over, so the silhouette has the same logical size as the
        // shape it came from.
        result.setDevicePixelRatio(source.devicePixelRatio());
        return result;
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return shape.actualSize(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return shape.availableSizes(mode, state);
    }

    QString iconName() override { return themeName; }
    QString key() const override { return QStringLiteral("ampette-template"); }
    // QIcon calls this when a shared icon has to detach; the copy must hold all four fields to
    // draw the same.
    QIconEngine* clone() const override { return new TemplateEngine(*this); }

    QIcon shape;
    QColor tint;
    qreal opacity;
    QString themeName;
};

} // namespace

QIcon templateImage(const QIcon& shape, const QString& themeName)
{
    QIcon icon(new TemplateEngine(shape, QColor(), 1.0, themeName));
    icon.setIsMask(true);
    return icon;
}

QIcon tintedTemplate(const QIcon& templ, const QColor& tint, qreal opacity)
{
    // Clamping comes first because the name depends on it: 1.5 becomes 1.0 and keeps the theme
    // name, while 0.4 drops it.
    opacity = std::clamp(opacity, 0.0, 1.0);
    return QIcon(new TemplateEngine(templ, tint, opacity, opacity < 1.0 ? QString() : templ.name()));
}

QPixmap symbolImage(std::string_view systemName, int height, const QColor& tint, qreal devicePixelRatio)
{
    const auto it = std::find_if(symbols.begin(), symbols.end(), [&](const Symbol& s) { return s.name == systemName; });
    if (it == symbols.end() || height <= 0)
        return {};
    // Drawn on every paint of a control, so kept once made.
    const QString key = QStringLiteral("ampette-symbol/%1/%2/%3/%4")
                            .arg(QString::fromLatin1(systemName.data(), static_cast<qsizetype>(systemName.size())))
                            .arg(height)
                            .arg(tint.rgba(), 0, 16)
                            .arg(devicePixelRatio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;

    // Logical height to device pixels: 16 at a ratio of 1.25 is 20.
    const int pixels = std::max(1, static_cast<int>(std::lround(height * devicePixelRatio)));
    QImage image = themeImage(*it, pixels);
    if (image.isNull())
        image = ownImage(*it, pixels);
    // A miss isn't cached, so the next call looks in the theme again.
    if (image.isNull())
        return {};
    pixmap = QPixmap::fromImage(tinted(std::move(image), tint));
    // Set after tinting, so that the fill in tinted works in plain pixels.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace ampette
