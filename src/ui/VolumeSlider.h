#pragma once

#include <QSlider>

namespace ampette {

// The slider of every volume row (the tray's and the settings form's): 0 to 1 in fine steps,
// reporting each step of a drag and also a press on the knob, so the volume rule runs even when
// the value doesn't change.
class VolumeSlider final : public QSlider {
    Q_OBJECT
public:
    static constexpr int steps = 1000;

    explicit VolumeSlider(QWidget* parent = nullptr);

    double volume() const;
    // Shows a volume without reporting it; out of range as playback clamps it (not a number is full).
    void showVolume(double volume);

signals:
    void volumeMoved(double volume);
};

} // namespace ampette
