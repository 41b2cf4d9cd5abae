#pragma once

#include "platform/IdleTime.h"

#include <memory>
#include <optional>

namespace ampette {

// Idle time from the X server's screen-saver extension, on a connection of its own. Under
// XWayland the server sees only input to X11 windows, so it is used in real X11 sessions only.
// Xlib has no timeouts, so a read ignores the deadline: the server is local. Use it on one thread.
class X11IdleTime final : public IdleTimeSource {
public:
    // A connection to `display`; absent when it can't be opened or lacks the extension.
    static std::unique_ptr<X11IdleTime> open(const char* display);
    // open(DISPLAY) when this is a real X11 session; absent otherwise.
    static std::unique_ptr<X11IdleTime> openForSession();

    ~X11IdleTime() override;
    X11IdleTime(const X11IdleTime&) = delete;
    X11IdleTime& operator=(const X11IdleTime&) = delete;

    std::optional<double> secondsSinceLastInput(Deadline deadline) override;

private:
    explicit X11IdleTime(void* display) : display(display) {}
    void* display;
};

} // namespace ampette
