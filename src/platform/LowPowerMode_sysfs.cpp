#include "platform/LowPowerMode_sysfs.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>

namespace ampette {

namespace {

bool saysLowPower(int fd)
{
    // Reading from the start is also what re-arms the kernel's change notice.
    char buffer[64];
    const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    std::string text(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text == "low-power";
}

} // namespace

// The attribute, open while observed, with the last profile read from it.
struct SysfsLowPowerMode::Watch {
    Watch(std::filesystem::path path, WatchFlag watchFlag) : path(std::move(path)), watchFlag(std::move(watchFlag)) {}

    std::filesystem::path path;
    WatchFlag watchFlag;
    ObserverList observers;
    int fd = -1;
    bool lowPower = false;
    std::unique_ptr<Observation> flag;

    void open()
    {
        if (fd >= 0)
            return;
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        lowPower = saysLowPower(fd);
        flag = watchFlag(fd, [this] {
            // Read in any case: an unread notice would fire again at once.
            const bool now = saysLowPower(fd);
            if (std::exchange(lowPower, now) != now)
                observers.notify();
        });
    }

    void close()
    {
        flag.reset();
        if (fd >= 0)
            ::close(std::exchange(fd, -1));
    }

    ~Watch() { close(); }
};

// An observer's registration; the last one to go closes the attribute.
class SysfsLowPowerMode::Token final : public Observation {
public:
    Token(std::unique_ptr<Observation> entry, std::weak_ptr<Watch> watch) : entry(std::move(entry)), watch(std::move(watch)) {}
    ~Token() override
    {
        entry.reset();
        if (const auto w = watch.lock(); w && w->observers.size() == 0)
            w->close();
    }

private:
    std::unique_ptr<Observation> entry;
    std::weak_ptr<Watch> watch;
};

SysfsLowPowerMode::SysfsLowPowerMode(WatchFlag watchFlag, std::filesystem::path path)
    : watch(std::make_shared<Watch>(std::move(path), std::move(watchFlag)))
{
}

SysfsLowPowerMode::~SysfsLowPowerMode() = default;

bool SysfsLowPowerMode::isLowPowerModeEnabled()
{
    // A descriptor of its own, so that the watched one's notice stays for the watch to see.
    const int fd = ::open(watch->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool on = saysLowPower(fd);
    ::close(fd);
    return on;
}

std::unique_ptr<Observation> SysfsLowPowerMode::observeLowPowerMode(std::function<void()> handler)
{
    auto entry = watch->observers.add(std::move(handler));
    watch->open();
    return std::make_unique<Token>(std::move(entry), watch);
}

} // namespace ampette
