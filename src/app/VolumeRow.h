#pragma once

#include "ui/VolumeSlider.h"

#include <QWidget>

class QLabel;

namespace ampette {

class SymbolButton;

// The status menu's first row: a "Volume" label over a mute button, a slider and a speaker icon.
// 260 × 50, laid out by hand to the row's fixed geometry.
class VolumeRow final : public QWidget {
    Q_OBJECT
public:
    explicit VolumeRow(double volume, QWidget* parent = nullptr);

    SymbolButton* muteButton() const { return mute; }
    VolumeSlider* volumeSlider() const { return slider; }
    QLabel* speakerIcon() const { return speaker; }

    // The slider as a volume in 0…1; setting it from code sends no volumeMoved.
    double sliderValue() const;
    void setSliderValue(double volume);
    // The look of a mute state: button symbol and tool tip, slider opacity.
    void applyMuteState(bool muted);

    static constexpr int sliderSteps = VolumeSlider::steps;

signals:
    void muteClicked();
    // Every change the user makes, also each step of a drag, and a press on the knob.
    void volumeMoved(double volume);

private:
    QLabel* label;
    SymbolButton* mute;
    QLabel* speaker;
    VolumeSlider* slider;
};

} // namespace ampette
