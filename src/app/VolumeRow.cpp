/*
 * Lays out the volume row at fixed positions and passes its children's signals on as its own. User
 * input goes outwards through muteClicked and volumeMoved; the owner sends state back through
 * setSliderValue and applyMuteState. A click on the mute button therefore changes nothing in the
 * row until applyMuteState is called.
 */
#include "app/VolumeRow.h"

#include "ui/FormStyle.h"
#include "ui/SettingsFormRules.h"
#include "ui/SymbolButton.h"
#include "ui/SymbolImages.h"
#include "ui/VolumeSlider.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include <cmath>

namespace ampette {

namespace {

constexpr int rowWidth = 260;
constexpr int rowHeight = 50;
constexpr int symbolSize = 14;

// Frames are given with the origin at the lower left, y upwards; Qt's origin is the upper left.
QRect frame(int x, int y, int w, int h)
{
    // The label's y 30 and height 16 give a top of 50 - 30 - 16 = 4, so it sits above the
    // controls, whose top is 50 - 6 - 20 = 24.
    return QRect(x, rowHeight - y - h, w, h);
}

QPixmap symbol(const QWidget* widget, const char* name)
{
    return symbolImage(name, symbolSize, secondaryColor(widget->palette()), widget->devicePixelRatioF());
}

void setButtonSymbol(SymbolButton* button, const char* name, const QString& description)
{
    button->setSymbol(name);
    button->setAccessibleName(description);
}

} // namespace

VolumeRow::VolumeRow(double volume, QWidget* parent) : QWidget(parent)
{
    setFixedSize(rowWidth, rowHeight);

    label = new QLabel(tr("Volume"), this);
    QFont font = label->font();
    // Sizes here are screen pixels, as in the settings form.
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setForegroundRole(QPalette::WindowText);
    label->setGeometry(frame(14, 30, 232, 16));

    mute = new SymbolButton(24, symbolSize, this); // borderless, also under the pointer
    mute->setGeometry(frame(10, 6, 24, 20));
    // Neither control takes the keyboard by default; an owner that wants keyboard use must set the
    // focus policies itself.
    mute->setFocusPolicy(Qt::NoFocus);
    // The row starts with the unmuted look whatever the real state, so a muted start needs a call
    // to applyMuteState.
    setButtonSymbol(mute, "speaker.fill", tr("Mute"));
    connect(mute, &SymbolButton::clicked, this, &VolumeRow::muteClicked);

    speaker = new QLabel(this);
    speaker->setGeometry(frame(224, 6, 26, 20));
    speaker->setAlignment(Qt::AlignCenter);
    speaker->setPixmap(symbol(speaker, "speaker.wave.3.fill"));

    slider = new VolumeSlider(this);
    slider->setGeometry(frame(40, 6, 178, 20));
    slider->setFocusPolicy(Qt::NoFocus);
    slider->showVolume(volume);
    connect(slider, &VolumeSlider::volumeMoved, this, &VolumeRow::volumeMoved);
}

double VolumeRow::sliderValue() const
{
    return slider->volume();
}

void VolumeRow::setSliderValue(double volume)
{
    slider->showVolume(volume);
}

void VolumeRow::applyMuteState(bool muted)
{
    const MuteLook look = muteLook(muted);
    // The same translated text serves as accessible name and tool tip, so both change together
    // with the symbol.
    setButtonSymbol(mute, look.symbol, tr(look.help));
    mute->setToolTip(tr(look.help));
    // Only the slider dims.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(slider->graphicsEffect());
    // Created on the first call and reused later; the slider owns it. Unmuting keeps the effect
    // and sets its opacity back to 1.0.
    if (!effect) {
        effect = new QGraphicsOpacityEffect(slider);
        slider->setGraphicsEffect(effect);
    }
    effect->setOpacity(muted ? 0.5 : 1.0);
}

} // namespace ampette
