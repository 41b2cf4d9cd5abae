#pragma once

#include "platform/SoundPlayer.h"

#include <memory>

namespace ampette {

class MainLoop;

// Sounds over SDL2_mixer. Files are decoded whole when a sound is created. The audio device is
// opened when a sound needs it and closed again once nothing has played for a few seconds, so
// an idle program holds no audio stream and no audio thread. With no sound output nothing
// plays, quietly, and the next sound tries again. One per process (the mixer is global). Its
// sounds may outlive it, not the main loop.
class SdlSoundPlayer final : public SoundPlayer {
public:
    explicit SdlSoundPlayer(MainLoop& mainLoop);
    ~SdlSoundPlayer() override;
    SdlSoundPlayer(const SdlSoundPlayer&) = delete;
    SdlSoundPlayer& operator=(const SdlSoundPlayer&) = delete;

    std::unique_ptr<Sound> create(const std::filesystem::path& file) override;

    bool isDeviceOpen() const;

    // How often an open device is checked, and how long it stays open with nothing playing.
    static constexpr double idleCheckSeconds = 1.0;
    static constexpr double idleCloseSeconds = 3.0;

    class Device;

private:
    std::shared_ptr<Device> device;
};

} // namespace ampette
