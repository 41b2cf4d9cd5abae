#pragma once

#include <QSlider>

namespace ampette {

// The slider of every volume row (the tray's and the settings form's): 0 to 1 in fine steps,
// reporting each step of a drag and also a press on the knob, so the volume rule runs even when
// the value doesn't change. A press on the track puts the knob under the pointer, reported once,
// and a drag goes on from there.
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

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    int valueAt(QPoint point) const;
    QRect knobRect() const;

    bool pressing = false;
    bool movedByPress = false;
};

} // namespace ampette
