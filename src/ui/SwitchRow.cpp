/*
 * Draws a form row by hand: text at the left, a switch at the right. Checked and pressed state
 * live in QAbstractButton, so painting only reads them, and the size hint uses the same track
 * width as the drawing.
 */
#include "ui/SwitchRow.h"

#include "ui/FormStyle.h"

#include <QPainter>

namespace ampette {

namespace {

constexpr int trackWidth = 32;
constexpr int trackHeight = 18;
constexpr int rowHeight = 30;

} // namespace

SwitchRow::SwitchRow(const QString& label, QWidget* parent) : QAbstractButton(parent)
{
    setText(label);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SwitchRow::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(text()) + 16 + trackWidth, rowHeight};
}

QSize SwitchRow::minimumSizeHint() const
{
    return sizeHint();
}

void SwitchRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();

    // The label stops 8 pixels short of the track: in a row 200 wide the track starts at 168 and
    // the label gets 160, elided if longer.
    const QRect track(width() - trackWidth, (height() - trackHeight) / 2, trackWidth, trackHeight);
    const QRect label(0, 0, track.left() - 8, height());
    painter.setPen(pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, label.width()));

    QColor fill = isChecked() ? pal.color(QPalette::Highlight) : QColor(Qt::gray);
    if (!isChecked())
        fill.setAlphaF(0.35f);
    if (isDown())
        fill = fill.darker(115);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, trackHeight / 2.0, trackHeight / 2.0);

    const int knob = trackHeight - 4;
    // QRect::right() is left + width - 1, so 1 is taken off, not 2. With the track at 0 the
    // 14-pixel knob covers 2 to 15 when off and 16 to 29 when on.
    const int knobX = isChecked() ? track.right() - 1 - knob : track.left() + 2;
    painter.setBrush(QColor(Qt::white));
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.drawEllipse(QRect(knobX, track.top() + 2, knob, knob));

    drawFocusFrame(painter, *this, track.adjusted(-2, -2, 2, 2));
}

} // namespace ampette
