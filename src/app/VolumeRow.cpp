#include "app/VolumeRow.h"

#include "app/SymbolImages.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>

#include <cmath>

namespace ampette {

namespace {

constexpr int rowWidth = 260;
constexpr int rowHeight = 50;
constexpr int symbolSize = 14;

// Frames are given with the origin at the lower left, y upwards; Qt's origin is the upper left.
QRect frame(int x, int y, int w, int h)
{
    return QRect(x, rowHeight - y - h, w, h);
}

void setButtonSymbol(QToolButton* button, const QString& symbol, const QString& description)
{
    if (const auto image = symbolImage(symbol)) {
        button->setIcon(*image);
        button->setAccessibleName(description);
    } else {
        button->setIcon(QIcon());
        button->setAccessibleName(description);
    }
}

} // namespace

VolumeRow::VolumeRow(double volume, QWidget* parent) : QWidget(parent)
{
    setFixedSize(rowWidth, rowHeight);

    label = new QLabel(QStringLiteral("Volume"), this);
    QFont font = label->font();
    font.setPointSizeF(12);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setForegroundRole(QPalette::WindowText);
    label->setGeometry(frame(14, 30, 232, 16));

    mute = new QToolButton(this);
    mute->setAutoRaise(true); // borderless
    mute->setIconSize(QSize(symbolSize, symbolSize));
    mute->setGeometry(frame(10, 6, 24, 20));
    mute->setFocusPolicy(Qt::NoFocus);
    setButtonSymbol(mute, QStringLiteral("speaker.fill"), QStringLiteral("Mute"));
    connect(mute, &QToolButton::clicked, this, &VolumeRow::muteClicked);

    speaker = new QLabel(this);
    speaker->setGeometry(frame(224, 6, 26, 20));
    speaker->setAlignment(Qt::AlignCenter);
    if (const auto image = symbolImage(QStringLiteral("speaker.wave.3.fill")))
        speaker->setPixmap(image->pixmap(symbolSize, symbolSize));

    slider = new QSlider(Qt::Horizontal, this);
    slider->setRange(0, sliderSteps);
    slider->setTracking(true); // continuous: every step of a drag reports
    slider->setGeometry(frame(40, 6, 178, 20));
    slider->setFocusPolicy(Qt::NoFocus);
    setSliderValue(volume);
    connect(slider, &QSlider::valueChanged, this, [this] { emit volumeMoved(sliderValue()); });
}

double VolumeRow::sliderValue() const
{
    return static_cast<double>(slider->value()) / sliderSteps;
}

void VolumeRow::setSliderValue(double volume)
{
    const double clamped = std::isnan(volume) ? 1.0 : std::clamp(volume, 0.0, 1.0);
    const QSignalBlocker quiet(slider);
    slider->setValue(static_cast<int>(std::lround(clamped * sliderSteps)));
}

void VolumeRow::applyMuteState(bool muted)
{
    if (muted)
        setButtonSymbol(mute, QStringLiteral("speaker.slash.fill"), QStringLiteral("Unmute"));
    else
        setButtonSymbol(mute, QStringLiteral("speaker.fill"), QStringLiteral("Mute"));
    mute->setToolTip(muted ? QStringLiteral("Unmute") : QStringLiteral("Mute"));
    // Only the slider dims.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(slider->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(slider);
        slider->setGraphicsEffect(effect);
    }
    effect->setOpacity(muted ? 0.5 : 1.0);
}

} // namespace ampette
