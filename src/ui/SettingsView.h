#pragma once

#include "core/Published.h"
#include "ui/HourDateBinding.h"

#include <QWidget>

#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QTimeEdit;

namespace ampette {

class AccentMenuButton;
class Calendar;
class Clock;
class FormSection;
class SegmentedControl;
class Settings;
class VolumeSlider;
class SwitchRow;
class SymbolButton;

// The settings form. Each control reads one setting and assigns it; the form shows the stored
// values again after every change the settings announce, whoever made it.
class SettingsView final : public QWidget {
    Q_OBJECT
public:
    // The form's own frame, centred in its window.
    static constexpr QSize formSize{440, 660};

    // `clock` and `calendar` give the day the time pickers show their hours on; they must outlive it.
    SettingsView(Settings& settings, const Clock& clock, const Calendar& calendar, QWidget* parent = nullptr);

    // Shows the current values of the settings (the form's rebuild). Assigns nothing.
    void refresh();

private:
    void formSections();
    FormSection* volumeSection();
    FormSection* voiceAccentSection();
    FormSection* quietHoursSection();
    FormSection* slapSection();
    FormSection* launchAtLoginSection();
    QWidget* timePickerRow(const QString& label, QTimeEdit*& picker, std::optional<HourDateBinding>& binding);
    void showHour(QTimeEdit* picker, std::optional<HourDateBinding>& binding, OptionalHour& hour);
    void scheduleRefresh();

    Settings& settings;
    const Clock& clock;
    const Calendar& calendar;
    Subscription willChange;
    bool refreshPending = false;

    QWidget* volumeRow = nullptr;
    QGraphicsOpacityEffect* volumeRowOpacity = nullptr;
    SymbolButton* muteButton = nullptr;
    VolumeSlider* volumeSlider = nullptr;
    QLabel* speakerImage = nullptr;
    SegmentedControl* voicePicker = nullptr;
    AccentMenuButton* accentMenu = nullptr;
    SwitchRow* quietHoursToggle = nullptr;
    QWidget* fromRow = nullptr;
    QWidget* toRow = nullptr;
    QTimeEdit* fromPicker = nullptr;
    QTimeEdit* toPicker = nullptr;
    std::optional<HourDateBinding> fromBinding;
    std::optional<HourDateBinding> toBinding;
    SwitchRow* slapToggle = nullptr;
    SwitchRow* launchAtLoginToggle = nullptr;
};

} // namespace ampette
