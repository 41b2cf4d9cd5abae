#pragma once

#include "platform/SoundPlayer.h"

#include <memory>

namespace ampette {

class MainLoop;

// Sounds over SDL2_mixer. A sound is read when it is created, and refused then unless its file
// starts like a sound; opening the device, decoding and playing happen on a worker thread, so
// the main thread never waits for them. One line plays at a time: a sound that starts stops the
// one before, and a sound that turns out not to decode, or to run longer than a spoken line
// may, plays nothing and stops nothing. The audio device is opened when a sound needs it and
// closed again once nothing has played for a few seconds; then the worker ends, so an idle
// program holds no audio stream and no thread. With no sound output nothing plays, quietly, and
// the next sound tries again. One per process (the mixer is global). Its sounds may outlive it,
// not the main loop.
class SdlSoundPlayer final : public SoundPlayer {
public:
    explicit SdlSoundPlayer(MainLoop& mainLoop);
    ~SdlSoundPlayer() override;
    SdlSoundPlayer(const SdlSoundPlayer&) = delete;
    SdlSoundPlayer& operator=(const SdlSoundPlayer&) = delete;

    std::unique_ptr<Sound> create(const std::filesystem::path& file) override;

    // From the first sound that asks for output until the device has closed again.
    bool isDeviceOpen() const;

    // Longer clips are refused, before they are decoded.
    static constexpr double maxClipSeconds = 30.0;

    // How often an open device is checked, and how long it stays open with nothing playing.
    static constexpr double idleCheckSeconds = 1.0;
    static constexpr double idleCloseSeconds = 3.0;

    class Device;

private:
    std::shared_ptr<Device> device;
};

} // namespace ampette
