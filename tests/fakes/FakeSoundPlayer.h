#pragma once

#include "platform/SoundPlayer.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ampette::test {

// Makes sounds for the files listed in `decodable` and none for others. Every call on a sound,
// and its release, is written to `log` as "<call> <file name>" ("play a.ogg", "released a.ogg");
// volumes set go to `volumes` as well.
class FakeSoundPlayer final : public SoundPlayer {
public:
    std::set<std::filesystem::path> decodable;
    std::vector<std::string> log;
    std::vector<float> volumes;
    std::vector<std::filesystem::path> created; // every create() call, decodable or not

    std::unique_ptr<Sound> create(const std::filesystem::path& file) override
    {
        created.push_back(file);
        if (!decodable.contains(file))
            return nullptr;
        return std::make_unique<FakeSound>(*this, file.filename().string());
    }

    // The files that were played, in order.
    std::vector<std::string> played() const
    {
        std::vector<std::string> names;
        for (const auto& entry : log)
            if (entry.starts_with("play "))
                names.push_back(entry.substr(5));
        return names;
    }

private:
    class FakeSound final : public Sound {
    public:
        FakeSound(FakeSoundPlayer& owner, std::string name) : owner(owner), name(std::move(name)) {}
        ~FakeSound() override { owner.log.push_back("released " + name); }
        void setVolume(float volume) override
        {
            owner.volumes.push_back(volume);
            owner.log.push_back("volume " + name);
        }
        void prepareToPlay() override { owner.log.push_back("prepare " + name); }
        void play() override { owner.log.push_back("play " + name); }

    private:
        FakeSoundPlayer& owner;
        std::string name;
    };
};

} // namespace ampette::test
