#pragma once

#include "core/AudioPlayer.h"
#include "core/BatteryEvent.h"
#include "core/Line.h"

#include <memory>
#include <optional>
#include <string>

namespace ampette {

class Calendar;
class Clock;
class Random;
class Settings;

// Turns each event into one spoken line: unless muted or inside the quiet hours, it picks a line
// (from the slap table for a slap, else from the active voice pack), plays it, shows its words
// and remembers them so the next line can avoid them. Main thread only.
class EventCoordinator {
public:
    EventCoordinator(Settings& settings, std::unique_ptr<AudioPlayer> audio, const Calendar& calendar,
                     const Clock& clock, Random& random);

    void handle(BatteryEvent event);
    // An unprompted remark: one of the active pack's rare lines.
    void playAmbient();

    // The words spoken last, by any path; none before the first line.
    const std::optional<std::string>& lastSpokenText() const { return lastText; }

    static constexpr const char* notificationTitle = "Ampette";

private:
    bool silencedNow() const;
    void speak(const ChosenLine& line);

    Settings& settings;
    std::unique_ptr<AudioPlayer> audio;
    std::optional<std::string> lastText;
    const Calendar& calendar;
    const Clock& clock;
    Random& random;
};

} // namespace ampette
