/*
 * Draws a fixed-width button and opens its menu on a click. Layout works from right to left: the
 * chevron's size fixes its place, that sets the room for the text, and the name is elided to fit.
 * Painting and the public rectangles share these calculations, so they agree.
 */
#include "ui/AccentMenuButton.h"

#include "ui/FormStyle.h"
#include "ui/SymbolImages.h"

#include <QMenu>
#include <QPainter>

#include <algorithm>

namespace ampette {

namespace {

constexpr int faceWidth = 140;
constexpr int horizontalPadding = 10;
constexpr int verticalPadding = 5;
constexpr int minimumGap = 4;
constexpr int chevronHeight = 11;

} // namespace

AccentMenuButton::AccentMenuButton(QWidget* parent) : QAbstractButton(parent), itemMenu(new QMenu(this))
{
    // Tab can focus the button, but a click does not.
    setFocusPolicy(Qt::TabFocus);
    setFixedWidth(faceWidth);
    itemMenu->setMinimumWidth(faceWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this,
            [this] { itemMenu->popup(mapToGlobal(QPoint(0, height() + 2))); });
}

QPixmap AccentMenuButton::chevron() const
{
    return symbolImage("chevron.up.chevron.down", chevronHeight, secondaryColor(palette()), devicePixelRatioF());
}

QRect AccentMenuButton::chevronRect() const
{
    // The pixmap is rendered at the screen's pixel ratio, so its size is converted back to widget
    // coordinates before placing it.
    const QSize size = chevron().deviceIndependentSize().toSize();
    return {width() - horizontalPadding - size.width(), (height() - size.height()) / 2, size.width(), size.height()};
}

QRect AccentMenuButton::textRoom() const
{
    // With a chevron 10 wide, its left edge is at 140 - 10 - 10 = 120, leaving 120 - 4 - 10 = 106
    // for the text.
    return {horizontalPadding, verticalPadding, chevronRect().left() - minimumGap - horizontalPadding,
            height() - 2 * verticalPadding};
}

QRect AccentMenuButton::nameRect() const
{
    const QRect room = textRoom();
    const int textWidth = fontMetrics().horizontalAdvance(text());
    // A name too long for the room is reported as filling it, as its elided form may end slightly
    // earlier.
    return {room.left(), room.top(), std::min(room.width(), textWidth), room.height()};
}

QSize AccentMenuButton::sizeHint() const
{
    return {faceWidth, std::max(fontMetrics().height(), chevronHeight) + 2 * verticalPadding};
}

void AccentMenuButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = faceFill();
    if (isDown())
        fill.setAlphaF(std::min(1.0f, fill.alphaF() * 1.6f));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 6, 6);

    const QRect room = textRoom();
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
    const QPixmap mark = chevron();
    if (!mark.isNull())
        painter.drawPixmap(chevronRect().topLeft(), mark);

    drawFocusFrame(painter, *this, rect());
}

} // namespace ampette
