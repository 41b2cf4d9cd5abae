/*
 * Derives the form's shared fonts and text colour from what the caller passes in, so its other
 * attributes carry over, and draws the style's focus frame.
 */
#include "ui/FormStyle.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QWidget>

namespace ampette {

QColor secondaryColor(const QPalette& palette)
{
    // Only the alpha changes, so the hue follows the palette's own text colour in light and dark
    // themes.
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.55f);
    return color;
}

QColor faceFill()
{
    QColor gray(Qt::gray);
    gray.setAlphaF(0.22f);
    return gray;
}

QFont columnHeaderFont(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    return font;
}

QFont sectionHeaderFont(const QFont& base)
{
    QFont font = base;
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont footerFont(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(11);
    return font;
}

void drawFocusFrame(QPainter& painter, const QWidget& widget, const QRect& rect)
{
    if (!widget.hasFocus())
        return;
    QStyleOptionFocusRect option;
    // initFrom() sets the option's rect to the whole widget, so the caller's rect has to be
    // assigned after it.
    option.initFrom(&widget);
    option.rect = rect;
    widget.style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, &widget);
}

} // namespace ampette
