#pragma once

#include "platform/LowPowerMode.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace ampette {

// Low-power mode as the firmware's platform profile tells it: the profile "low-power". The
// kernel flags a new profile on the open attribute as an exceptional condition (POLLPRI), which
// only an event loop can wait for, so the loop's owner passes `watchFlag`: it calls `flagged`
// on the loop's thread each time `fd` is flagged, until the returned observation is dropped.
// The attribute is open and watched only while someone observes. No attribute means off and no
// notices. Use it on the loop's thread; notices come there.
class SysfsLowPowerMode final : public LowPowerModeSource {
public:
    using WatchFlag = std::function<std::unique_ptr<Observation>(int fd, std::function<void()> flagged)>;

    static constexpr const char* standardPath = "/sys/firmware/acpi/platform_profile";

    explicit SysfsLowPowerMode(WatchFlag watchFlag, std::filesystem::path path = standardPath);
    ~SysfsLowPowerMode() override;

    bool isLowPowerModeEnabled() override;
    std::unique_ptr<Observation> observeLowPowerMode(std::function<void()> handler) override;

private:
    struct Watch;
    class Token;

    std::shared_ptr<Watch> watch;
};

} // namespace ampette
