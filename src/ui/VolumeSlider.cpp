/*
 * Maps a 0 to 1 volume onto whole slider positions and back; 0.5 is position 500.
 */
#include "ui/VolumeSlider.h"

#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace ampette {

VolumeSlider::VolumeSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    setRange(0, steps);
    setSingleStep(steps / 100);
    setPageStep(steps / 10);
    setTracking(true);
    connect(this, &QSlider::valueChanged, this, [this] { emit volumeMoved(volume()); });
    connect(this, &QSlider::sliderPressed, this, [this] { emit volumeMoved(volume()); });
}

double VolumeSlider::volume() const
{
    return static_cast<double>(value()) / steps;
}

void VolumeSlider::showVolume(double shown)
{
    // NaN is tested first because std::clamp would pass it through to lround.
    const double clamped = std::isnan(shown) ? 1.0 : std::clamp(shown, 0.0, 1.0);
    const int position = static_cast<int>(std::lround(clamped * steps));
    if (value() == position)
        return;
    // Blocks valueChanged until return, so volumeMoved isn't emitted for a value set from code.
    const QSignalBlocker quiet(this);
    setValue(position);
}

} // namespace ampette
