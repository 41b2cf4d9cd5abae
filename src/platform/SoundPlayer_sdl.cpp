#include "platform/SoundPlayer_sdl.h"

#include "platform/FileContents.h"
#include "platform/MainLoop.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace ampette {

namespace {

// One fixed mixing format: chunks are converted to it when decoded, so they stay valid when
// the device is closed and opened again. SDL converts to whatever the output really takes.
constexpr int mixFrequency = 48000;
constexpr Uint16 mixFormat = AUDIO_S16SYS;
constexpr int mixChannels = 2;
constexpr int mixBufferFrames = 2048;

// Whether the bytes start like a kind of sound the mixer decodes. Only the headers are looked
// at; whether the rest decodes is learnt when the clip is decoded.
bool looksLikeSound(std::string_view bytes)
{
    const auto at = [&](std::size_t offset, std::string_view magic) {
        return bytes.size() >= offset + magic.size() && bytes.substr(offset, magic.size()) == magic;
    };
    if (at(0, "OggS")) // the first packet (Opus, Vorbis or FLAC) follows a one-segment first page
        return at(28, "OpusHead") || at(28, "\x01vorbis") || at(28, "\x7F" "FLAC");
    if (at(0, "RIFF"))
        return at(8, "WAVE");
    if (at(0, "FORM"))
        return at(8, "AIFF") || at(8, "AIFC");
    if (at(0, "fLaC") || at(0, "ID3"))
        return true;
    // A bare MPEG audio frame: eleven sync bits, then a layer that isn't the reserved one.
    return bytes.size() >= 2 && std::uint8_t(bytes[0]) == 0xFF && (std::uint8_t(bytes[1]) & 0xE0) == 0xE0 &&
           (std::uint8_t(bytes[1]) & 0x06) != 0;
}

// A sound's file and, once decoded, its samples. Touched only by the player's worker once the
// sound exists.
struct Clip {
    Clip() = default;
    ~Clip() { Mix_FreeChunk(chunk); }
    Clip(const Clip&) = delete;
    Clip& operator=(const Clip&) = delete;

    std::string bytes;
    bool decodeTried = false;
    Mix_Chunk* chunk = nullptr;
    int volume = MIX_MAX_VOLUME;
    int channel = -1;

    // Only while the device is open.
    bool isPlaying() const { return chunk && channel >= 0 && Mix_Playing(channel) && Mix_GetChunk(channel) == chunk; }
};

} // namespace

// The mixer's device and the worker that does everything the mixer does: opening and closing
// the device, decoding, starting and stopping sounds. The main thread only hands it work, so an
// event costs the main thread next to nothing. The worker lives while it has work or the device
// is open; once the device has closed it ends, so an idle program has no thread of its own.
class SdlSoundPlayer::Device : public std::enable_shared_from_this<Device> {
public:
    explicit Device(MainLoop& mainLoop) : mainLoop(mainLoop) {}

    // No sound is left by now; a worker still running finishes its work and closes the device.
    ~Device()
    {
        idleTimer.reset();
        {
            std::lock_guard lock(mutex);
            stopping = true;
            wake.notify_one();
        }
        if (worker.joinable())
            worker.join();
    }

    // Main thread: the device is open, or work that opens it is queued or running.
    bool isActive() const { return idleTimer != nullptr; }

    // Main thread: queues work that needs the device, and watches it until it falls idle.
    void postForDevice(std::function<void()> job)
    {
        post(std::move(job));
        if (idleTimer)
            return;
        std::weak_ptr<Device> weak = weak_from_this();
        idleTimer = mainLoop.scheduleRepeating(idleCheckSeconds, [weak] {
            if (auto self = weak.lock())
                self->tick();
        });
    }

    // Any thread: queues work for the worker, starting one if none runs.
    void post(std::function<void()> job)
    {
        std::lock_guard lock(mutex);
        jobs.push_back(std::move(job));
        if (busy)
            wake.notify_one();
        else
            startWorker();
    }

    // Worker only, from here on.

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
        idleChecks = 0;
        return true;
    }

    // Decodes the clip once, if the device can be had and the clip is short enough.
    void decode(Clip& clip)
    {
        if (clip.decodeTried || !ensureOpen())
            return;
        clip.decodeTried = true;
        const auto length = static_cast<int>(clip.bytes.size());
        if (!isShortEnough(clip.bytes.data(), length)) {
            clip.bytes = {};
            return;
        }
        SDL_RWops* source = SDL_RWFromConstMem(clip.bytes.data(), length);
        clip.chunk = source ? Mix_LoadWAV_RW(source, 1) : nullptr;
        clip.bytes = {}; // the samples are all that is needed from now on
        if (clip.chunk)
            Mix_VolumeChunk(clip.chunk, clip.volume);
    }

    // One line at a time: a sound that starts stops the one before. A sound that can't play
    // stops nothing.
    void play(Clip& clip)
    {
        decode(clip);
        if (!clip.chunk || !ensureOpen())
            return;
        Mix_HaltChannel(-1);
        clip.channel = Mix_PlayChannel(-1, clip.chunk, 0);
        idleChecks = 0;
        freeRetired();
    }

    // A released sound plays on to its end; its samples go once nothing plays them.
    void retire(std::shared_ptr<Clip> clip)
    {
        retired.push_back(std::move(clip));
        freeRetired();
    }

private:
    // Reads the clip's length from its headers, without decoding it: a long recording would
    // otherwise be decoded whole into memory before the line could start.
    static bool isShortEnough(const char* bytes, int length)
    {
        SDL_RWops* source = SDL_RWFromConstMem(bytes, length);
        Mix_Music* music = source ? Mix_LoadMUS_RW(source, 1) : nullptr;
        if (!music)
            return false;
        const double seconds = Mix_MusicDuration(music);
        Mix_FreeMusic(music);
        return seconds > 0 && seconds <= maxClipSeconds;
    }

    void startWorker()
    {
        if (worker.joinable())
            worker.join(); // it has said it is done and touches nothing more
        try {
            worker = std::thread([this] { run(); });
            busy = true;
        } catch (const std::system_error&) {
            // No thread to be had: this work is dropped, so nothing plays; the device is closed.
            jobs.clear();
        }
    }

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            if (!jobs.empty()) {
                auto job = std::move(jobs.front());
                jobs.pop_front();
                lock.unlock();
                job();
                lock.lock();
                continue;
            }
            if (stopping || !open) {
                lock.unlock();
                close();
                SDL_TLSCleanup(); // SDL keeps per-thread data (its error text) for threads not its own
                lock.lock();
                busy = false;
                return;
            }
            wake.wait(lock);
        }
    }

    // Main thread, once a second while the device is in use.
    void tick()
    {
        {
            std::lock_guard lock(mutex);
            if (busy) {
                jobs.push_back([this] { checkIdle(); });
                wake.notify_one();
                return;
            }
        }
        // The worker closed the device and ended. This runs inside the timer's own action: let
        // the loop drop the timer afterwards.
        std::shared_ptr<Timer> doomed(std::move(idleTimer));
        mainLoop.async([doomed] {});
    }

    void checkIdle()
    {
        freeRetired();
        if (!open)
            return;
        if (Mix_Playing(-1) > 0) {
            idleChecks = 0;
            return;
        }
        if (++idleChecks * idleCheckSeconds >= idleCloseSeconds)
            close();
    }

    void freeRetired()
    {
        std::erase_if(retired, [this](const std::shared_ptr<Clip>& clip) {
            if (open && clip->isPlaying())
                return false;
            // Freeing a chunk also halts, under the mixer's lock, a channel still playing it.
            Mix_FreeChunk(clip->chunk);
            clip->chunk = nullptr;
            return true;
        });
    }

    void close()
    {
        if (!open) {
            freeRetired();
            return;
        }
        Mix_HaltChannel(-1);
        freeRetired();
        open = false;
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    MainLoop& mainLoop;
    std::unique_ptr<Timer> idleTimer; // main thread

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs; // under mutex
    bool busy = false;                      // under mutex: a worker runs
    bool stopping = false;                  // under mutex
    std::thread worker;

    bool open = false; // worker
    int idleChecks = 0;
    std::vector<std::shared_ptr<Clip>> retired;
};

namespace {

class SdlSound final : public Sound {
public:
    SdlSound(std::shared_ptr<SdlSoundPlayer::Device> device, std::string bytes)
        : device(std::move(device)), clip(std::make_shared<Clip>())
    {
        clip->bytes = std::move(bytes);
    }
    ~SdlSound() override
    {
        // A sound the worker never saw has nothing to stop or free there.
        if (handedOver)
            device->post([device = device.get(), clip = std::move(clip)]() mutable { device->retire(std::move(clip)); });
    }
    SdlSound(const SdlSound&) = delete;
    SdlSound& operator=(const SdlSound&) = delete;

    void setVolume(float volume) override
    {
        const float v = std::isnan(volume) ? 1.0f : std::clamp(volume, 0.0f, 1.0f);
        const int level = static_cast<int>(std::lround(v * MIX_MAX_VOLUME));
        if (!handedOver) { // still ours alone: no need to wake the worker
            clip->volume = level;
            return;
        }
        device->post([clip = clip, level] {
            clip->volume = level;
            if (clip->chunk)
                Mix_VolumeChunk(clip->chunk, level);
        });
    }

    void prepareToPlay() override
    {
        handedOver = true;
        device->postForDevice([device = device.get(), clip = clip] { device->decode(*clip); });
    }

    void play() override
    {
        handedOver = true;
        device->postForDevice([device = device.get(), clip = clip] { device->play(*clip); });
    }

private:
    std::shared_ptr<SdlSoundPlayer::Device> device;
    std::shared_ptr<Clip> clip;
    bool handedOver = false;
};

} // namespace

SdlSoundPlayer::SdlSoundPlayer(MainLoop& mainLoop) : device(std::make_shared<Device>(mainLoop)) {}

SdlSoundPlayer::~SdlSoundPlayer() = default;

bool SdlSoundPlayer::isDeviceOpen() const
{
    return device->isActive();
}

std::unique_ptr<Sound> SdlSoundPlayer::create(const std::filesystem::path& file)
{
    auto contents = readRegularFile(file, fileLimit::soundClip);
    auto* bytes = std::get_if<std::string>(&contents);
    if (!bytes || bytes->empty() || bytes->size() > static_cast<std::size_t>(INT_MAX) || !looksLikeSound(*bytes))
        return nullptr;
    return std::make_unique<SdlSound>(device, std::move(*bytes));
}

} // namespace ampette
