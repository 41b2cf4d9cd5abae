#include "core/EventCoordinator.h"

#include "core/LineChoice.h"
#include "core/Notifications.h"
#include "core/Pack.h"
#include "core/Settings.h"
#include "core/SlapLines.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"

#include <cmath>
#include <limits>

namespace ampette {

namespace {

// A stored volume is any double; one beyond float's range would be undefined to convert, so it
// saturates to an infinity, which the player then clamps.
float toSinglePrecision(double value)
{
    constexpr double largest = std::numeric_limits<float>::max();
    if (value > largest)
        return std::numeric_limits<float>::infinity();
    if (value < -largest)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

} // namespace

EventCoordinator::EventCoordinator(Settings& settings, std::unique_ptr<AudioPlayer> audio, const Calendar& calendar,
                                   const Clock& clock, Random& random)
    : settings(settings), audio(std::move(audio)), calendar(calendar), clock(clock), random(random)
{
}

bool EventCoordinator::silencedNow() const
{
    const int hour = calendar.hour(clock.now());
    return settings.muted.get() || settings.isQuietHour(hour);
}

void EventCoordinator::handle(BatteryEvent event)
{
    if (silencedNow())
        return;
    std::optional<ChosenLine> line;
    if (event == BatteryEvent::slap) {
        line = slapLine(settings.voice.get(), lastText, random);
    } else if (const auto pack = loadPack(settings.activePackFolder())) {
        line = pack->pickLine(std::string(rawValue(event)), lastText, random);
    }
    if (line)
        speak(*line);
}

void EventCoordinator::playAmbient()
{
    if (silencedNow())
        return;
    const auto pack = loadPack(settings.activePackFolder());
    if (!pack)
        return;
    // Rare lines only, chosen as one key's lines are: the single one even when it repeats the
    // last words, else any whose words differ.
    if (const auto line = chooseLine(pack->rareDrops, lastText, random, pack->directory))
        speak(*line);
}

void EventCoordinator::speak(const ChosenLine& line)
{
    // An empty path is one that must not be opened: the words are shown all the same.
    if (!line.audio.empty())
        audio->play(line.audio, toSinglePrecision(settings.volume.get()));
    postNotification(notificationTitle, line.text);
    lastText = line.text;
}

} // namespace ampette
