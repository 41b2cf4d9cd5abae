/*
 * Builds the settings form once, then keeps it in step with the settings in a one-way loop. A
 * control's handler hands the user's choice to the settings; their announcement makes
 * scheduleRefresh queue a refresh, which writes the stored values back into the widgets. Each time
 * picker works through an optional HourDateBinding that exists while quiet hours are on and is
 * rebuilt by each refresh. The section builders must all have run before the first refresh, since
 * it uses their widgets unchecked.
 */
#include "ui/SettingsView.h"

#include "core/Settings.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "ui/AccentMenuButton.h"
#include "ui/FormSection.h"
#include "ui/FormStyle.h"
#include "ui/SegmentedControl.h"
#include "ui/SettingsFormRules.h"
#include "ui/SwitchRow.h"
#include "ui/SymbolButton.h"
#include "ui/SymbolImages.h"
#include "ui/VolumeSlider.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ampette {

namespace {

// Two columns take 340 of the 380 points between the form's side margins (440 - 30 - 30), so 40
// are left for the section box's padding and the gap between the columns.
constexpr int columnWidth = 170;

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

QLabel* columnHeader(const char* word, QWidget* parent)
{
    // Shown as it is: the word in capitals, never looked up for a translation.
    auto* label = new QLabel(QString::fromLatin1(word).toUpper(), parent);
    label->setFont(columnHeaderFont(label->font()));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, secondaryColor(pal));
    label->setPalette(pal);
    return label;
}

QWidget* column(const char* header, QWidget* control, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(columnHeader(header, box), 0, Qt::AlignLeft);
    // The voice picker and the accent button are created without a parent; from here on the box
    // owns them and deletes them with the form.
    control->setParent(box);
    layout->addWidget(control, 0, Qt::AlignLeft);
    box->setFixedWidth(columnWidth);
    return box;
}

} // namespace

SettingsView::SettingsView(Settings& settings_, const Clock& clock_, const Calendar& calendar_, QWidget* parent)
    : QWidget(parent), settings(settings_), clock(clock_), calendar(calendar_)
{
    setFixedSize(formSize);
    // Must come before refresh, which dereferences the widget pointers set by the section
    // builders.
    formSections();
    refresh();
    // Announced before the new value is stored, so the form reads the settings once the
    // assignment has finished.
    willChange = settings.objectWillChange.subscribe([this] { scheduleRefresh(); });
}

void SettingsView::formSections()
{
    auto* layout = new QVBoxLayout(this);
    // The window is 20 points narrower and lower than the form, so 10 of these are cut off.
    layout->setContentsMargins(30, 26, 30, 20);
    layout->setSpacing(16);
    layout->addWidget(volumeSection());
    layout->addWidget(voiceAccentSection());
    layout->addWidget(quietHoursSection());
    layout->addWidget(slapSection());
    layout->addWidget(launchAtLoginSection());
    layout->addStretch(1);
}

FormSection* SettingsView::volumeSection()
{
    auto* section = new FormSection(tr("Volume"), {}, this);
    volumeRow = new QWidget(section);
    volumeRow->setObjectName("volumeRow");
    auto* row = new QHBoxLayout(volumeRow);
    row->setContentsMargins(0, 2 + 4, 0, 2 + 4);
    row->setSpacing(8);

    muteButton = new SymbolButton(18, 14, volumeRow);
    muteButton->setObjectName("muteButton");
    connect(muteButton, &QAbstractButton::clicked, this, [this] { muteControlAction(settings); });

    volumeSlider = new VolumeSlider(volumeRow);
    volumeSlider->setObjectName("volumeSlider");
    volumeSlider->setAccessibleName(tr("Volume"));
    connect(volumeSlider, &VolumeSlider::volumeMoved, this, [this](double volume) { volumeBindingSet(settings, volume); });

    speakerImage = new QLabel(volumeRow);
    speakerImage->setObjectName("speakerImage");
    speakerImage->setFixedWidth(20);
    speakerImage->setAlignment(Qt::AlignCenter);
    speakerImage->setPixmap(symbolImage("speaker.wave.3.fill", 14, secondaryColor(palette()), devicePixelRatioF()));

    row->addWidget(muteButton);
    row->addWidget(volumeSlider, 1);
    row->addWidget(speakerImage);

    volumeRowOpacity = new QGraphicsOpacityEffect(volumeRow);
    // The row takes ownership of the effect, which fades the mute button, slider and speaker image
    // together; refresh sets its strength.
    volumeRow->setGraphicsEffect(volumeRowOpacity);
    section->addRow(volumeRow);
    return section;
}

FormSection* SettingsView::voiceAccentSection()
{
    auto* section = new FormSection({}, {}, this);
    auto* rowWidget = new QWidget(section);
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 4 + 6, 0, 4 + 6);
    row->setSpacing(0);

    QStringList voices;
    for (const Voice v : allVoices())
        voices << text(voiceTitle(v));
    voicePicker = new SegmentedControl(voices);
    voicePicker->setObjectName("voicePicker");
    voicePicker->setAccessibleName(tr("Voice"));
    connect(voicePicker, &SegmentedControl::segmentClicked, this, [this](int index) {
        // Checked before the cast to size_t, where an index of -1 would turn into a huge position.
        if (index >= 0 && index < static_cast<int>(allVoices().size()))
            settings.voice = allVoices()[static_cast<std::size_t>(index)];
    });

    accentMenu = new AccentMenuButton();
    accentMenu->setObjectName("accentMenuButton");
    for (const Accent a : allAccents()) {
        QAction* item = accentMenu->menu()->addAction(text(accentTitle(a)));
        // The accent is captured by value, so each item keeps its own after the loop moves on.
        // Picking the current accent again triggers too and still reaches selectAccent.
        connect(item, &QAction::triggered, this, [this, a] { selectAccent(settings, a); });
    }

    row->addWidget(column("Voice", voicePicker, rowWidget), 0, Qt::AlignTop);
    row->addStretch(1);
    row->addWidget(column("Accent", accentMenu, rowWidget), 0, Qt::AlignTop);
    section->addRow(rowWidget);
    return section;
}

// Returns the row and hands the new time edit back through `picker`. The handler keeps a reference
// to `binding`, not a copy, so the argument must be a member that lives as long as the form; that
// way it sees each binding showHour puts there later.
QWidget* SettingsView::timePickerRow(const QString& label, QTimeEdit*& picker, std::optional<HourDateBinding>& binding)
{
    auto* rowWidget = new QWidget(this);
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 4, 0, 4);
    auto* title = new QLabel(label, rowWidget);
    picker = new QTimeEdit(rowWidget);
    picker->setDisplayFormat("HH:mm");
    // A picked time counts once the user has finished typing it (arrows and wheel count at once).
    picker->setKeyboardTracking(false);
    picker->setAccessibleName(label);
    title->setBuddy(picker);
    row->addWidget(title, 1);
    row->addWidget(picker);
    connect(picker, &QTimeEdit::timeChanged, this, [&binding](const QTime& time) {
        // The binding is empty while quiet hours are off, and a pick is then ignored.
        if (!binding || !time.isValid())
            return;
        // A time that doesn't exist on the binding's day leaves the stored hour as it was.
        // Otherwise just the hour is kept: 23:45 stores 23, and the next refresh puts the picker
        // back to 23:00.
        if (const auto picked = binding->dateAt(time.hour(), time.minute()))
            binding->set(*picked);
    });
    return rowWidget;
}

FormSection* SettingsView::quietHoursSection()
{
    auto* section = new FormSection(tr("Quiet hours"), {}, this);
    quietHoursToggle = new SwitchRow(tr("Enable"), section);
    quietHoursToggle->setObjectName("quietHoursToggle");
    // Uses clicked rather than toggled: setChecked in refresh emits toggled but not clicked, so
    // showing the stored state never writes to the hours.
    connect(quietHoursToggle, &QAbstractButton::clicked, this,
            [this](bool on) { quietHoursEnabledSet(settings, on); });
    section->addRow(quietHoursToggle);

    fromRow = timePickerRow(tr("From"), fromPicker, fromBinding);
    fromPicker->setObjectName("quietFromPicker");
    toRow = timePickerRow(tr("To"), toPicker, toBinding);
    toPicker->setObjectName("quietToPicker");
    section->addRow(fromRow);
    section->addRow(toRow);
    return section;
}

FormSection* SettingsView::slapSection()
{
    auto* section = new FormSection({},
                                    tr("Uses the built-in motion sensor to feel a tap on the chassis. Needs a laptop "
                                       "with an accelerometer; does nothing on a desktop computer."),
                                    this);
    slapToggle = new SwitchRow(tr("Moan when I slap her"), section);
    slapToggle->setObjectName("slapToggle");
    connect(slapToggle, &QAbstractButton::clicked, this, [this](bool on) { settings.slapEnabled = on; });
    section->addRow(slapToggle);
    return section;
}

FormSection* SettingsView::launchAtLoginSection()
{
    auto* section = new FormSection({}, {}, this);
    launchAtLoginToggle = new SwitchRow(tr("Launch at login"), section);
    launchAtLoginToggle->setObjectName("launchAtLoginToggle");
    // Refresh later sets the switch from the stored value, so a change made elsewhere shows here
    // as well.
    connect(launchAtLoginToggle, &QAbstractButton::clicked, this, [this](bool on) { settings.launchAtLogin = on; });
    section->addRow(launchAtLoginToggle);
    return section;
}

// Merges a burst of announcements into one refresh: the first queues it, and the rest return early
// until it has run. The queued call waits for the event loop, so it also can't replace or reset a
// binding while a picker's handler is still inside its set. The flag has no lock, so settings must
// be changed on the form's thread.
void SettingsView::scheduleRefresh()
{
    if (refreshPending)
        return;
    refreshPending = true;
    QMetaObject::invokeMethod(this, &SettingsView::refresh, Qt::QueuedConnection);
}

void SettingsView::showHour(QTimeEdit* picker, std::optional<HourDateBinding>& binding, OptionalHour& hour)
{
    // Made afresh each time so that the day is today's, even if the form has stayed open past
    // midnight. Uses emplace because the binding's reference members rule out assignment.
    binding.emplace(hour, calendar, clock.now());
    const TimeOfDay shown = calendar.timeOfDay(binding->get());
    const QTime time(shown.hour, shown.minute);
    if (picker->time() != time) {
        // Without the blocker, setTime would emit timeChanged and the handler would store the hour
        // just read, announcing a change and queuing another refresh.
        const QSignalBlocker quiet(picker);
        picker->setTime(time);
    }
}

void SettingsView::refresh()
{
    // Cleared first, so that a change announced while the widgets are being updated queues a new
    // refresh instead of being dropped.
    refreshPending = false;

    const MuteLook look = muteLook(settings.muted);
    muteButton->setSymbol(look.symbol);
    muteButton->setToolTip(tr(look.help));
    muteButton->setAccessibleName(tr(look.help));
    volumeRowOpacity->setOpacity(look.opacity);
    volumeSlider->showVolume(volumeBindingGet(settings));

    // Uses the enum's value as the segment index, while a click looks the voice up by position in
    // allVoices(). The two agree only as long as the enum counts from 0 in the order of that list.
    voicePicker->setCurrentIndex(static_cast<int>(settings.voice.get()));
    accentMenu->setText(text(accentTitle(settings.accent)));
    accentMenu->update();

    const bool quiet = quietHoursEnabledGet(settings);
    quietHoursToggle->setChecked(quiet);
    fromRow->setVisible(quiet);
    toRow->setVisible(quiet);
    if (quiet) {
        showHour(fromPicker, fromBinding, settings.quietStart);
        showHour(toPicker, toBinding, settings.quietEnd);
    } else {
        // Dropping the bindings turns the hidden pickers' handlers into no-ops, so they can't
        // store an hour and thereby switch quiet hours back on.
        fromBinding.reset();
        toBinding.reset();
    }

    slapToggle->setChecked(settings.slapEnabled);
    launchAtLoginToggle->setChecked(settings.launchAtLogin);
}

} // namespace ampette
