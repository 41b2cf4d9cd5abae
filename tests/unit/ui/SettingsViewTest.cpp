/*
 * Drives the settings form as a user would, with real widgets over a store, login service and log
 * that live in memory. Input passes from a widget to Settings, which announces each assignment at
 * once and saves it; the form catches up when events are processed. Tests therefore read the
 * announcements straight after the input and call settle() before they look at what the form
 * shows. Values meant to be saved from earlier go into the store before open(), because Settings
 * is built there.
 */
#include "core/Settings.h"
#include "ui/AccentMenuButton.h"
#include "ui/SegmentedControl.h"
#include "ui/SettingsView.h"
#include "ui/SwitchRow.h"
#include "ui/SymbolButton.h"

#include "FakeCalendar.h"
#include "FakeLoginItemService.h"
#include "ManualClock.h"
#include "MemoryDefaultsStore.h"
#include "RecordingSystemLog.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QStyle>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace ampette;

namespace {

using Hour = std::optional<std::int64_t>;

// The order of the members matters, as they are destroyed from the last to the first: the
// subscriptions end before the list they write to, the view goes before the Settings it refers to,
// and Settings goes before its store.
class SettingsViewTest : public testing::Test {
protected:
    test::MemoryDefaultsStore store;
    test::FakeLoginItemService loginItems;
    test::RecordingSystemLog log;
    test::ManualClock clock{1'717'243'200.0}; // 2024-06-01 12:00 UTC
    test::FakeCalendar calendar;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<SettingsView> view;
    std::vector<std::string> announced;
    std::vector<Subscription> tokens;

    void open()
    {
        settings = std::make_unique<Settings>(store, loginItems, log);
        view = std::make_unique<SettingsView>(*settings, clock, calendar);
        view->show();
        // An absent hour gets a word of its own, so that it can't be confused with hour 0.
        const auto hour = [](const Hour& h) { return h ? std::to_string(*h) : std::string("none"); };
        // The hour lambda is local to open(), so it is captured by copy; a reference would dangle
        // once open() returns.
        tokens.push_back(settings->quietStart.subscribe([=, this](const Hour& h) { announced.push_back("start=" + hour(h)); }));
        tokens.push_back(settings->quietEnd.subscribe([=, this](const Hour& h) { announced.push_back("end=" + hour(h)); }));
        // std::to_string prints six decimals, hence expected texts such as "volume=0.600000".
        tokens.push_back(settings->volume.subscribe([this](const double& v) { announced.push_back("volume=" + std::to_string(v)); }));
        tokens.push_back(settings->muted.subscribe([this](const bool& m) { announced.push_back(m ? "muted" : "unmuted"); }));
        tokens.push_back(settings->accent.subscribe([this](const Accent& a) { announced.push_back("accent=" + std::string(rawValue(a))); }));
        // Drops whatever building the form and subscribing recorded, so that a test sees only the
        // effects of its own input.
        announced.clear();
        store.writes.clear();
    }

    // Lets the form show what the last assignments stored.
    static void settle() { QCoreApplication::processEvents(); }

    // A save writes "voice" along with the rest, whichever setting changed, so counting that one
    // key counts saves. Assigning quietStart and then quietEnd gives 2.
    std::size_t saves() const
    {
        return static_cast<std::size_t>(std::count(store.writes.begin(), store.writes.end(), "voice"));
    }

    template <class T>
    T* control(const char* name) const
    {
        // The fatal assertions of gtest need a function that returns void, so a missing widget is
        // recorded as a failure under its name and null is returned.
        T* found = view->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // isVisibleTo tells whether the widget would show if the view did, so the answer doesn't
    // depend on the window being on screen.
    bool shown(const char* name) const { return control<QWidget>(name)->isVisibleTo(view.get()); }
    QString pickerText(const char* name) const { return control<QTimeEdit>(name)->text(); }
    // Reads the opacity from the effect itself, so the row has to keep a QGraphicsOpacityEffect
    // installed even at full opacity.
    double rowOpacity() const
    {
        return qobject_cast<QGraphicsOpacityEffect*>(control<QWidget>("volumeRow")->graphicsEffect())->opacity();
    }
};

} // namespace

TEST_F(SettingsViewTest, EnableFromNothingStoresTwentyTwoThenSevenAndShowsBothPickers)
{
    open();
    auto* enable = control<SwitchRow>("quietHoursToggle");
    EXPECT_FALSE(enable->isChecked());
    EXPECT_FALSE(shown("quietFromPicker"));
    EXPECT_FALSE(shown("quietToPicker"));

    QTest::mouseClick(enable, Qt::LeftButton);
    // The start is assigned before the end, and each assignment makes a save of its own.
    EXPECT_EQ(announced, (std::vector<std::string>{"start=22", "end=7"}));
    EXPECT_EQ(saves(), 2u);

    settle();
    EXPECT_TRUE(enable->isChecked());
    EXPECT_TRUE(shown("quietFromPicker"));
    EXPECT_TRUE(shown("quietToPicker"));
    EXPECT_EQ(pickerText("quietFromPicker"), "22:00");
    EXPECT_EQ(pickerText("quietToPicker"), "07:00");
    EXPECT_EQ(saves(), 2u); // showing the values saved nothing more
}

TEST_F(SettingsViewTest, OnlyTheEndPresentShowsFromAtTwentyTwo)
{
    // One hour is enough to count as enabled. The missing start is shown as 22 without being
    // stored.
    store.entries["quietEnd"] = DefaultsValue{std::int64_t{6}};
    open();
    auto* enable = control<SwitchRow>("quietHoursToggle");
    EXPECT_TRUE(enable->isChecked());
    EXPECT_EQ(pickerText("quietFromPicker"), "22:00");
    EXPECT_EQ(pickerText("quietToPicker"), "06:00");

    QTest::mouseClick(enable, Qt::LeftButton);
    settle();
    EXPECT_FALSE(enable->isChecked());
    EXPECT_FALSE(shown("quietFromPicker"));
    EXPECT_FALSE(settings->quietStart.get() || settings->quietEnd.get());
    // Turning the switch off clears both hours. The count is 2 although quietStart was already
    // absent, so assigning an unchanged value saves as well.
    EXPECT_EQ(saves(), 2u);

    // The earlier end of 6 is not remembered: turning the switch on again starts from 22 and 7.
    QTest::mouseClick(enable, Qt::LeftButton);
    settle();
    EXPECT_EQ(settings->quietStart.get(), Hour(22));
    EXPECT_EQ(settings->quietEnd.get(), Hour(7));
}

TEST_F(SettingsViewTest, PickingATimeStoresItsHourAndShowsTheHourAgain)
{
    store.entries["quietStart"] = DefaultsValue{std::int64_t{22}};
    store.entries["quietEnd"] = DefaultsValue{std::int64_t{7}};
    open();
    auto* from = control<QTimeEdit>("quietFromPicker");

    // Only the hour is kept: 23:45 is stored as 23, and the picker falls back to 23:00 once the
    // form catches up.
    from->setTime(QTime(23, 45));
    EXPECT_EQ(announced, (std::vector<std::string>{"start=23"}));
    settle();
    EXPECT_EQ(pickerText("quietFromPicker"), "23:00");

    // The user stepping the hour with the keyboard.
    announced.clear();
    from->setFocus();
    // Home brings the cursor to the hour section, so that Down steps 23 to 22 instead of changing
    // the minutes.
    QTest::keyClick(from, Qt::Key_Home);
    QTest::keyClick(from, Qt::Key_Down);
    settle();
    EXPECT_EQ(announced, (std::vector<std::string>{"start=22"}));
    EXPECT_EQ(pickerText("quietFromPicker"), "22:00");
    EXPECT_EQ(settings->quietEnd.get(), Hour(7));
}

TEST_F(SettingsViewTest, SliderBroughtToZeroMutesAndDimsTheRow)
{
    open();
    auto* slider = control<QSlider>("volumeSlider");
    auto* mute = control<SymbolButton>("muteButton");
    // The slider counts in thousandths, so 800 is a volume of 0.8, the value with nothing stored.
    EXPECT_EQ(slider->value(), 800);
    EXPECT_EQ(mute->symbol(), "speaker.fill");
    EXPECT_EQ(mute->toolTip(), "Mute");
    EXPECT_EQ(rowOpacity(), 1.0);

    slider->triggerAction(QAbstractSlider::SliderToMinimum);
    // The volume is assigned first and the mute follows from its reaching zero, as two separate
    // announcements.
    EXPECT_EQ(announced, (std::vector<std::string>{"volume=0.000000", "muted"}));
    settle();
    EXPECT_EQ(mute->symbol(), "speaker.slash.fill");
    EXPECT_EQ(mute->toolTip(), "Unmute");
    EXPECT_EQ(rowOpacity(), 0.5);
    EXPECT_EQ(slider->value(), 0);
}

TEST_F(SettingsViewTest, PressingTheSliderKnobWithoutMovingItAssignsAgainAndUnmutes)
{
    store.entries["muted"] = DefaultsValue{true};
    store.entries["volume"] = DefaultsValue{0.6};
    open();
    auto* slider = control<QSlider>("volumeSlider");
    const int knob = slider->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, slider);
    // The centre of the knob travels over the width less one knob length, starting half a knob in.
    // With a width of 210 and a knob of 10, a volume of 0.6 puts it at 5 + 0.6 * 200 = 125.
    const QPoint onKnob(knob / 2 + static_cast<int>(std::lround(0.6 * (slider->width() - knob))), slider->height() / 2);

    // The value stays at 600, and QSlider emits no valueChanged for that, so the form can't rely
    // on that signal alone to notice the press.
    QTest::mousePress(slider, Qt::LeftButton, {}, onKnob);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, onKnob);
    EXPECT_EQ(announced, (std::vector<std::string>{"volume=0.600000", "unmuted"}));
    EXPECT_EQ(saves(), 2u);
}

TEST_F(SettingsViewTest, AClickOnTheSliderTrackAssignsThePointClickedOnce)
{
    store.entries["volume"] = DefaultsValue{0.5};
    open();
    auto* slider = control<QSlider>("volumeSlider");
    // This point lies left of where the centre of the knob can go, so it stands for the minimum,
    // 0.
    const QPoint farLeft(0, slider->height() / 2);
    QTest::mouseClick(slider, Qt::LeftButton, {}, farLeft);
    EXPECT_EQ(announced, (std::vector<std::string>{"volume=0.000000", "muted"}));
    // One save for the volume and one for the mute; if press and release each assigned the point,
    // there would be more.
    EXPECT_EQ(saves(), 2u);
}

TEST_F(SettingsViewTest, MuteButtonAtZeroWhileMutedRestoresHalfThenUnmutes)
{
    store.entries["muted"] = DefaultsValue{true};
    store.entries["volume"] = DefaultsValue{0.0};
    open();
    auto* mute = control<SymbolButton>("muteButton");
    EXPECT_TRUE(mute->hasImage()); // the theme's or our own drawing

    QTest::mouseClick(mute, Qt::LeftButton, {}, QPoint(1, mute->height() / 2)); // the frame's edge counts too
    // Unmuting alone would leave the sound at zero, so the volume is raised to 0.5 first and the
    // mute is lifted after it.
    EXPECT_EQ(announced, (std::vector<std::string>{"volume=0.500000", "unmuted"}));
    EXPECT_EQ(saves(), 2u);
    settle();
    EXPECT_EQ(control<QSlider>("volumeSlider")->value(), 500);
    EXPECT_EQ(mute->symbol(), "speaker.fill");
    EXPECT_EQ(rowOpacity(), 1.0);
    // Moving the slider to 500 to match the setting must not be taken for user input, which would
    // add a save.
    EXPECT_EQ(saves(), 2u);
}

TEST_F(SettingsViewTest, AccentMenuListsTheNamesAndTheChosenOneAnnouncesAgain)
{
    store.entries["accent"] = DefaultsValue{std::string("russian")};
    open();
    auto* button = control<AccentMenuButton>("accentMenuButton");
    EXPECT_EQ(button->text(), "Russian");
    EXPECT_EQ(button->width(), 140);
    // QRect::right() is the last pixel inside the rectangle, hence the extra 1: a name ending at
    // 99 and a chevron starting at 104 leave 104 - 99 - 1 = 4 pixels.
    EXPECT_GE(button->chevronRect().left() - button->nameRect().right() - 1, 4);

    QStringList names;
    for (const QAction* item : button->menu()->actions()) {
        names << item->text();
        EXPECT_FALSE(item->isCheckable()) << item->text().toStdString();
    }
    EXPECT_EQ(names, (QStringList{"American", "British", "Jamaican", "Indian", "Russian"}));

    // Russian is already the accent, yet choosing it again announces and saves like any other
    // choice.
    button->menu()->actions().at(4)->trigger();
    EXPECT_EQ(announced, (std::vector<std::string>{"accent=russian"}));
    EXPECT_EQ(saves(), 1u);

    button->menu()->actions().at(1)->trigger();
    settle();
    EXPECT_EQ(button->text(), "British");
    EXPECT_EQ(store.entries.at("accent"), DefaultsValue{std::string("british")});
}

TEST_F(SettingsViewTest, PickingAVoiceSegmentStoresIt)
{
    open();
    auto* voice = control<SegmentedControl>("voicePicker");
    EXPECT_EQ(voice->segment(0)->text(), "Her");
    EXPECT_EQ(voice->segment(1)->text(), "Him");
    // With nothing stored the first segment is the current one, so the click below is a real
    // change.
    EXPECT_EQ(voice->currentIndex(), 0);

    QTest::mouseClick(voice->segment(1), Qt::LeftButton);
    settle();
    EXPECT_EQ(settings->voice.get(), Voice::him);
    EXPECT_EQ(store.entries.at("voice"), DefaultsValue{std::string("him")});
    EXPECT_EQ(voice->currentIndex(), 1);
}

TEST_F(SettingsViewTest, AChangeAssignedElsewhereShowsWithoutBeingAssignedBack)
{
    open();
    settings->muted = true;
    settings->volume = 0.25;
    settings->voice = Voice::him;
    settings->accent = Accent::indian;
    settings->quietStart = Hour(3);
    settings->slapEnabled = false;
    settings->launchAtLogin = true;
    // Taken after the direct assignments and before the form catches up, so any save made by the
    // form itself would raise the count. The subscription below is placed here for the same
    // reason.
    const std::size_t assigned = saves();
    int willChange = 0;
    auto token = settings->objectWillChange.subscribe([&] { ++willChange; });

    settle();
    EXPECT_EQ(control<QSlider>("volumeSlider")->value(), 250);
    EXPECT_EQ(control<SymbolButton>("muteButton")->toolTip(), "Unmute");
    EXPECT_EQ(rowOpacity(), 0.5);
    EXPECT_EQ(control<SegmentedControl>("voicePicker")->currentIndex(), 1);
    EXPECT_EQ(control<AccentMenuButton>("accentMenuButton")->text(), "Indian");
    EXPECT_TRUE(control<SwitchRow>("quietHoursToggle")->isChecked());
    EXPECT_EQ(pickerText("quietFromPicker"), "03:00");
    EXPECT_EQ(pickerText("quietToPicker"), "22:00"); // absent end shows 22, not 7
    EXPECT_FALSE(control<SwitchRow>("slapToggle")->isChecked());
    EXPECT_TRUE(control<SwitchRow>("launchAtLoginToggle")->isChecked());

    // If updating a widget were handled as user input, the value would be assigned back and show
    // up here as a change or another save.
    EXPECT_EQ(willChange, 0);
    EXPECT_EQ(saves(), assigned);
    // The 22 shown for the end is display only; the setting stays absent.
    EXPECT_FALSE(settings->quietEnd.get().has_value());
}

TEST_F(SettingsViewTest, FailedLaunchAtLoginTurnsTheToggleBack)
{
    loginItems.failWith = "not allowed";
    open();
    auto* toggle = control<SwitchRow>("launchAtLoginToggle");
    QTest::mouseClick(toggle, Qt::LeftButton);
    settle();
    EXPECT_FALSE(toggle->isChecked());
    // The setting itself goes back to false, not just the switch on screen, and the failure leaves
    // a single line in the log.
    EXPECT_EQ(store.entries.at("launchAtLogin"), DefaultsValue{false});
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST_F(SettingsViewTest, SectionsInOrderWithTheirHeadersAndFooter)
{
    open();
    std::vector<std::pair<int, QString>> texts;
    // Finds hidden labels as well. Each is stored with its height in the view's coordinates,
    // because labels inside different rows have positions that can't be compared directly.
    for (const QLabel* label : view->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            texts.emplace_back(label->mapTo(view.get(), QPoint()).y(), label->text());
    for (const char* name : {"quietHoursToggle", "slapToggle", "launchAtLoginToggle"}) {
        // The text of a switch row doesn't come from a QLabel, so these three are added by name.
        const auto* row = control<SwitchRow>(name);
        texts.emplace_back(row->mapTo(view.get(), QPoint()).y(), row->text());
    }
    std::sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList order;
    // ACCENT stands at the height of VOICE, and the sort, which looks at height alone, leaves the
    // order of equals open; it is left out so that the result is fixed.
    for (const auto& [y, text] : texts)
        if (text != "ACCENT" && text != "From" && text != "To") // beside VOICE / below Enable
            order << text;
    EXPECT_EQ(order, (QStringList{"Volume", "VOICE", "Quiet hours", "Enable", "Moan when I slap her",
                                  "Uses the built-in motion sensor to feel a tap on the chassis. Needs a laptop with "
                                  "an accelerometer; does nothing on a desktop computer.",
                                  "Launch at login"}));
}
