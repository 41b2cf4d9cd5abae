/*
 * Maps whole slider positions to volumes from 0 to 1 and reports them through volumeMoved. A press
 * off the knob first moves the knob, then hands QSlider a substitute press on it; two flags keep
 * that from being reported twice.
 */
#include "ui/VolumeSlider.h"

#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

namespace ampette {

VolumeSlider::VolumeSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    setRange(0, steps);
    // One percent for a single step, ten for a page.
    setSingleStep(steps / 100);
    setPageStep(steps / 10);
    setTracking(true);
    connect(this, &QSlider::valueChanged, this, [this] {
        if (pressing)
            movedByPress = true;
        emit volumeMoved(volume());
    });
    // A press that already moved the knob has been reported.
    connect(this, &QSlider::sliderPressed, this, [this] {
        // When the track is clicked but the value stays the same, valueChanged never fires and
        // this is the only report.
        if (!movedByPress)
            emit volumeMoved(volume());
    });
}

double VolumeSlider::volume() const
{
    return static_cast<double>(value()) / steps;
}

void VolumeSlider::showVolume(double shown)
{
    // NaN is caught first because clamp would pass it through to lround.
    const double clamped = std::isnan(shown) ? 1.0 : std::clamp(shown, 0.0, 1.0);
    const int position = static_cast<int>(std::lround(clamped * steps));
    if (value() == position)
        return;
    // Blocks valueChanged, so the handler that emits volumeMoved doesn't run.
    const QSignalBlocker quiet(this);
    setValue(position);
}

// The value whose knob is centred on `point`, as the slider maps a drag.
int VolumeSlider::valueAt(QPoint point) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect knob = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // The knob's left edge travels the groove less one knob width. With a groove of 210 at x 0 and
    // a knob of 10, the span is 200; a point at 104 gives offset 104 - 4 = 100, which is value
    // 500.
    const int span = groove.width() - knob.width();
    const int offset = point.x() - (knob.center().x() - knob.left()) - groove.x();
    return QStyle::sliderValueFromPosition(minimum(), maximum(), offset, std::max(span, 1), option.upsideDown);
}

QRect VolumeSlider::knobRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

void VolumeSlider::mousePressEvent(QMouseEvent* event)
{
    pressing = true;
    movedByPress = false;
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton && event->buttons() == Qt::LeftButton && !knobRect().contains(at)) {
        // Off the knob: the knob jumps under the pointer and the press grabs it there, so a drag
        // goes on from the point clicked.
        setValue(valueAt(at));
        // Asked for again because setValue has moved the knob. Near the ends it can't centre under
        // the pointer, so the point is clamped into it.
        const QRect knob = knobRect();
        const QPointF onKnob(std::clamp(at.x(), knob.left(), knob.right()), knob.center().y());
        QMouseEvent grab(event->type(), onKnob, event->scenePosition(), event->globalPosition(), event->button(),
                         event->buttons(), event->modifiers(), event->pointingDevice());
        QSlider::mousePressEvent(&grab);
        event->setAccepted(grab.isAccepted());
    } else {
        QSlider::mousePressEvent(event);
    }
    // Cleared so that later drag steps don't count as part of the press.
    pressing = false;
}

} // namespace ampette
