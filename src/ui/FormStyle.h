#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRect>

class QPainter;
class QWidget;

namespace ampette {

// The few looks the settings form shares between its widgets.

// Text and symbols that step back from the main text.
QColor secondaryColor(const QPalette& palette);
// The fill of a control face: gray at 0.22.
QColor faceFill();
// Small capitals-style column headers (VOICE, ACCENT).
QFont columnHeaderFont(const QFont& base);
// A section's header above its box.
QFont sectionHeaderFont(const QFont& base);
// A section's footer below its box.
QFont footerFont(const QFont& base);

// The style's keyboard-focus frame around `rect` of `widget`, when the widget has focus.
void drawFocusFrame(QPainter& painter, const QWidget& widget, const QRect& rect);

} // namespace ampette
