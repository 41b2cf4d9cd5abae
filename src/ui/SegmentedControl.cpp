/*
 * Builds one control out of checkable buttons laid edge to edge. The container paints the common
 * rounded face and the dividers, and the segments, being its children, paint over it. An exclusive
 * button group holds the selection, with each button's id equal to its index in the segment list.
 * Clicks leave through segmentClicked, while a selection made in code only repaints.
 */
#include "ui/SegmentedControl.h"

#include "ui/FormStyle.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>

namespace ampette {

namespace {

class Segment final : public QAbstractButton {
public:
    Segment(const QString& title, QWidget* parent) : QAbstractButton(parent)
    {
        setText(title);
        setCheckable(true);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // Text 40 pixels wide gives a width of 64; text 20 wide would give 44 and is raised to 52.
    QSize sizeHint() const override { return {std::max(52, fontMetrics().horizontalAdvance(text()) + 24), 22}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& pal = palette();
        if (isChecked()) {
            const QRectF face = QRectF(rect()).adjusted(2, 2, -2, -2);
            painter.setPen(QPen(QColor(0, 0, 0, 30), 0.5));
            painter.setBrush(pal.color(QPalette::Base));
            painter.drawRoundedRect(face, 4.5, 4.5);
        }
        painter.setPen(pal.color(QPalette::WindowText));
        // Set after the face is drawn, so a press dims the text and the focus frame but not the
        // face.
        painter.setOpacity(isDown() ? 0.6 : 1.0);
        painter.drawText(rect(), Qt::AlignCenter, text());
        drawFocusFrame(painter, *this, rect().adjusted(3, 3, -3, -3));
    }
};

} // namespace

SegmentedControl::SegmentedControl(const QStringList& titles, QWidget* parent)
    : QWidget(parent), group(new QButtonGroup(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    group->setExclusive(true);
    for (int i = 0; i < titles.size(); ++i) {
        auto* button = new Segment(titles[i], this);
        segments.push_back(button);
        group->addButton(button, i);
        layout->addWidget(button);
    }
    // idClicked is not emitted by setChecked(), which is why setCurrentIndex() announces nothing.
    connect(group, &QButtonGroup::idClicked, this, &SegmentedControl::segmentClicked);
    // The dividers depend on which segment is checked, so the container has to repaint on every
    // toggle, including those made in code.
    connect(group, &QButtonGroup::idToggled, this, [this] { update(); });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SegmentedControl::setCurrentIndex(int index)
{
    // An index out of range leaves the selection as it was.
    if (index >= 0 && index < static_cast<int>(segments.size()))
        segments[static_cast<std::size_t>(index)]->setChecked(true);
}

int SegmentedControl::currentIndex() const
{
    // The id is the index given to addButton(); -1 when no segment is checked.
    return group->checkedId();
}

QAbstractButton* SegmentedControl::segment(int index) const
{
    if (index < 0 || index >= static_cast<int>(segments.size()))
        return nullptr;
    return segments[static_cast<std::size_t>(index)];
}

void SegmentedControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(faceFill());
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
    // A hairline between two unselected neighbours.
    QColor divider = secondaryColor(palette());
    divider.setAlphaF(0.25f);
    painter.setPen(QPen(divider, 1));
    for (std::size_t i = 1; i < segments.size(); ++i) {
        // With three segments and the middle one checked no divider is drawn; with the first
        // checked, only the one between the second and third.
        if (segments[i]->isChecked() || segments[i - 1]->isChecked())
            continue;
        const int x = segments[i]->geometry().left();
        painter.drawLine(x, 5, x, height() - 5);
    }
}

} // namespace ampette
