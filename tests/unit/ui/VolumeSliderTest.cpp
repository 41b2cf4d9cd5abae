/*
 * Drives the slider with simulated mouse events and checks both the volume it ends at and the
 * volumeMoved signals sent on the way. Each case builds a fresh SliderAt, so the recorded signals
 * belong to that case alone. Volumes become press positions through pointOf, and the signalled
 * values come back through reports.
 */
#include "ui/VolumeSlider.h"

#include <QSignalSpy>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace ampette;

namespace {

// The slider as the tray row lays it out, showing `volume`.
struct SliderAt {
    VolumeSlider slider;
    // Declared after slider, whose address it needs. It listens before the constructor calls
    // showVolume, so the exact counts below also require that showVolume emits nothing.
    QSignalSpy moved{&slider, &VolumeSlider::volumeMoved};

    explicit SliderAt(double volume)
    {
        slider.setGeometry(0, 0, 178, 20);
        slider.showVolume(volume);
        slider.show();
    }

    // The point where the knob's centre sits at `volume`.
    QPoint pointOf(double volume) const
    {
        const int knob = slider.style()->pixelMetric(QStyle::PM_SliderLength, nullptr, &slider);
        // The knob's centre travels over the width less one knob. With a 20 px knob, 0.5 gives 10
        // + 79 = 89.
        return {knob / 2 + static_cast<int>(std::lround(volume * (slider.width() - knob))), slider.height() / 2};
    }

    std::vector<double> reports() const
    {
        std::vector<double> values;
        for (const auto& args : moved)
            values.push_back(args.at(0).toDouble());
        return values;
    }
};

} // namespace

TEST(VolumeSliderTest, APressOnTheTrackPutsTheKnobUnderThePointerAndReportsOnce)
{
    struct Case {
        double shown;
        int x; // -1: the far left, -2: the far right
        // Used only when x is 0.
        double pointed;
        double expected;
    };
    const Case cases[] = {
        {0.5, -1, 0, 0.0}, // the far left of 0.5 is silence, not one page less
        {0.5, 0, 0.75, 0.75},
        {0.2, 0, 0.9, 0.9},
        {0.8, 0, 0.1, 0.1},
        {0.3, -2, 0, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.shown << " at " << c.pointed << " / " << c.x);
        SliderAt s(c.shown);
        const QPoint at = c.x == -1 ? QPoint(0, 10) : c.x == -2 ? QPoint(177, 10) : s.pointOf(c.pointed);
        QTest::mousePress(&s.slider, Qt::LeftButton, {}, at);
        QTest::mouseRelease(&s.slider, Qt::LeftButton, {}, at);
        // The pointer lands on whole pixels, and one pixel is about 0.006 of the travel with a 20
        // px knob.
        EXPECT_NEAR(s.slider.volume(), c.expected, 0.01);
        ASSERT_EQ(s.moved.count(), 1);
        EXPECT_EQ(s.reports().front(), s.slider.volume());
    }
}

TEST(VolumeSliderTest, APressOnTheKnobReportsTheSameVolumeOnce)
{
    SliderAt s(0.6);
    QTest::mousePress(&s.slider, Qt::LeftButton, {}, s.pointOf(0.6));
    QTest::mouseRelease(&s.slider, Qt::LeftButton, {}, s.pointOf(0.6));
    // Compared exactly: working the volume out again from the pixel would give about 0.601 with a
    // 20 px knob, a small jump on a mere click.
    EXPECT_EQ(s.reports(), std::vector<double>{0.6});
}

TEST(VolumeSliderTest, ADragGoesOnFromThePointPressedOnTheTrack)
{
    SliderAt s(0.8);
    QTest::mousePress(&s.slider, Qt::LeftButton, {}, s.pointOf(0.25));
    QTest::mouseMove(&s.slider, s.pointOf(0.5));
    QTest::mouseRelease(&s.slider, Qt::LeftButton, {}, s.pointOf(0.5));
    EXPECT_NEAR(s.slider.volume(), 0.5, 0.01);
    const auto values = s.reports();
    // One report for the press and at least one for the move; how many come in between is left
    // open.
    ASSERT_GE(values.size(), 2u);
    EXPECT_NEAR(values.front(), 0.25, 0.01);
    EXPECT_EQ(values.back(), s.slider.volume());
}
