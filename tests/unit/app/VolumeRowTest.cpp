#include "app/VolumeRow.h"

#include "ui/SymbolButton.h"

#include <QAbstractButton>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace ampette;

namespace {

QLabel* titleOf(const VolumeRow& row)
{
    for (QLabel* label : row.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Volume"))
            return label;
    return nullptr;
}

} // namespace

// Sizes in the row are screen pixels, as in the settings form: the 12-unit title fits its
// 16-pixel frame instead of growing a third past the menu's own items.
TEST(VolumeRowTest, TheTitleIsTwelvePixelsAndFitsItsFrame)
{
    VolumeRow row(0.5);
    QLabel* title = titleOf(row);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(QFontInfo(title->font()).pixelSize(), 12);
    EXPECT_EQ(title->font().weight(), QFont::DemiBold);
    EXPECT_EQ(title->geometry(), QRect(14, 50 - 30 - 16, 232, 16));
    EXPECT_LE(QFontMetrics(title->font()).height(), title->height());
}

// Borderless means borderless: the pointer over the mute button draws no frame around it.
TEST(VolumeRowTest, TheMuteButtonLooksTheSameUnderThePointer)
{
    VolumeRow row(0.5);
    row.show();
    QAbstractButton* mute = row.muteButton();
    EXPECT_EQ(mute->geometry(), QRect(10, 50 - 6 - 20, 24, 20));
    const QImage resting = mute->grab().toImage();
    QTest::mouseMove(mute, mute->rect().center());
    mute->setAttribute(Qt::WA_UnderMouse, true);
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(mute, &enter);
    const QImage hovered = mute->grab().toImage();
    EXPECT_EQ(hovered, resting);
}
