#include "platform/SoundPlayer_sdl.h"

#include "platform/FileContents.h"
#include "platform/MainLoop.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

namespace ampette {

namespace {

// One fixed mixing format: chunks are converted to it when decoded, so they stay valid when
// the device is closed and opened again. SDL converts to whatever the output really takes.
constexpr int mixFrequency = 48000;
constexpr Uint16 mixFormat = AUDIO_S16SYS;
constexpr int mixChannels = 2;
constexpr int mixBufferFrames = 2048;

} // namespace

// The mixer's open device, shared by the player and every sound it made.
class SdlSoundPlayer::Device : public std::enable_shared_from_this<Device> {
public:
    explicit Device(MainLoop& mainLoop) : mainLoop(mainLoop) {}
    ~Device() { close(); }

    bool isOpen() const { return open; }

    bool ensureOpen()
    {
        if (open)
            return true;
        // The program's own signal handling stays in charge; the name shows in sound mixers.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Ampette");
        // The audio subsystem is started anew for each opening, so a sound server that came up
        // since the last try is found.
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return false;
        Mix_Init(MIX_INIT_OGG | MIX_INIT_OPUS | MIX_INIT_FLAC | MIX_INIT_MP3);
        if (Mix_OpenAudioDevice(mixFrequency, mixFormat, mixChannels, mixBufferFrames, nullptr, 0) != 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        open = true;
        idleSeconds = 0;
        std::weak_ptr<Device> weak = weak_from_this();
        idleTimer = mainLoop.scheduleRepeating(idleCheckSeconds, [weak] {
            if (auto self = weak.lock())
                self->checkIdle();
        });
        return true;
    }

    void noteStarted() { idleSeconds = 0; }

private:
    void checkIdle()
    {
        if (!open)
            return;
        if (Mix_Playing(-1) > 0) {
            idleSeconds = 0;
            return;
        }
        idleSeconds += idleCheckSeconds;
        if (idleSeconds >= idleCloseSeconds) {
            // This runs inside the timer's own action: let the loop drop the timer afterwards.
            std::shared_ptr<Timer> doomed(std::move(idleTimer));
            mainLoop.async([doomed] {});
            close();
        }
    }

    void close()
    {
        idleTimer.reset();
        if (!open)
            return;
        open = false;
        Mix_HaltChannel(-1);
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    MainLoop& mainLoop;
    bool open = false;
    double idleSeconds = 0;
    std::unique_ptr<Timer> idleTimer;
};

namespace {

class SdlSound final : public Sound {
public:
    SdlSound(std::shared_ptr<SdlSoundPlayer::Device> device, Mix_Chunk* chunk)
        : device(std::move(device)), chunk(chunk)
    {
    }
    // Freeing a chunk first halts, under the mixer's lock, any channel still playing it, so the
    // audio thread never reads freed samples.
    ~SdlSound() override { Mix_FreeChunk(chunk); }
    SdlSound(const SdlSound&) = delete;
    SdlSound& operator=(const SdlSound&) = delete;

    void setVolume(float volume) override
    {
        const float v = std::isnan(volume) ? 1.0f : std::clamp(volume, 0.0f, 1.0f);
        Mix_VolumeChunk(chunk, static_cast<int>(std::lround(v * MIX_MAX_VOLUME)));
    }

    void prepareToPlay() override { device->ensureOpen(); }

    void play() override
    {
        if (!device->ensureOpen())
            return;
        if (Mix_PlayChannel(-1, chunk, 0) >= 0)
            device->noteStarted();
    }

private:
    std::shared_ptr<SdlSoundPlayer::Device> device;
    Mix_Chunk* chunk;
};

} // namespace

SdlSoundPlayer::SdlSoundPlayer(MainLoop& mainLoop) : device(std::make_shared<Device>(mainLoop)) {}

SdlSoundPlayer::~SdlSoundPlayer() = default;

bool SdlSoundPlayer::isDeviceOpen() const
{
    return device->isOpen();
}

std::unique_ptr<Sound> SdlSoundPlayer::create(const std::filesystem::path& file)
{
    const auto contents = readRegularFile(file, fileLimit::soundClip);
    const auto* bytes = std::get_if<std::string>(&contents);
    if (!bytes || bytes->empty() || bytes->size() > static_cast<std::size_t>(INT_MAX))
        return nullptr;
    // SDL_mixer decodes only into the format of an open device.
    if (!device->ensureOpen())
        return nullptr;
    SDL_RWops* source = SDL_RWFromConstMem(bytes->data(), static_cast<int>(bytes->size()));
    if (!source)
        return nullptr;
    Mix_Chunk* chunk = Mix_LoadWAV_RW(source, 1);
    if (!chunk)
        return nullptr;
    return std::make_unique<SdlSound>(device, chunk);
}

} // namespace ampette
