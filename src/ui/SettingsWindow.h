#pragma once

#include <QPoint>
#include <QWidget>

#include <optional>

namespace ampette {

class Calendar;
class Clock;
class Settings;
class SettingsView;

// The settings window: a fixed-size window titled "Ampette" that can be closed (which only
// hides it) but not resized or minimised, and can be dragged by any part of its background.
class SettingsWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize contentSize{420, 640};

    SettingsWindow(Settings& settings, const Clock& clock, const Calendar& calendar, QWidget* parent = nullptr);

    SettingsView* view() const { return form; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    SettingsView* form;
    // Where the left button went down on the background, until it is released or the window
    // manager takes the move over.
    std::optional<QPoint> pressedAt;
    // The pointer's place in the window during a move by hand, when the window manager doesn't
    // move the window for us.
    std::optional<QPoint> dragOffset;
};

} // namespace ampette
