/*
 * Paints a symbol chosen by name. The pixmap is not held here but requested on each paint with the
 * current palette and pixel ratio, so a change of either shows at the next repaint.
 */
#include "ui/SymbolButton.h"

#include "ui/FormStyle.h"
#include "ui/SymbolImages.h"

#include <QPainter>

namespace ampette {

SymbolButton::SymbolButton(int frameWidth_, int symbolHeight_, QWidget* parent)
    : QAbstractButton(parent), frameWidth(frameWidth_), symbolHeight(symbolHeight_)
{
    // Reached by Tab only, so a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    setFixedWidth(frameWidth);
}

void SymbolButton::setSymbol(std::string_view systemName)
{
    if (symbolName == systemName)
        return;
    symbolName = systemName;
    update();
}

bool SymbolButton::hasImage() const
{
    return !image().isNull();
}

QPixmap SymbolButton::image() const
{
    return symbolImage(symbolName, symbolHeight, secondaryColor(palette()), devicePixelRatioF());
}

QSize SymbolButton::sizeHint() const
{
    return {frameWidth, symbolHeight + 6};
}

void SymbolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPixmap pixmap = image();
    if (!pixmap.isNull()) {
        // Centring needs logical units: a pixmap 32 pixels wide at ratio 2 takes up 16.
        const QSizeF size = pixmap.deviceIndependentSize();
        const QPointF topLeft((width() - size.width()) / 2.0, (height() - size.height()) / 2.0);
        painter.setOpacity(isDown() ? 0.6 : 1.0);
        painter.drawPixmap(topLeft, pixmap);
    }
    drawFocusFrame(painter, *this, rect());
}

} // namespace ampette
