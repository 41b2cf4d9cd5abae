#include "platform/IdleTime_x11.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <cstdlib>
#include <string_view>

namespace ampette {

namespace {

bool isX11Session()
{
    // XDG_SESSION_TYPE decides when it is set. Otherwise DISPLAY alone proves nothing, as XWayland
    // sets it too, so WAYLAND_DISPLAY must also be unset or empty.
    const char* type = std::getenv("XDG_SESSION_TYPE");
    if (type && *type)
        return std::string_view(type) == "x11";
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x = std::getenv("DISPLAY");
    return !(wayland && *wayland) && x && *x;
}

} // namespace

std::unique_ptr<X11IdleTime> X11IdleTime::open(const char* name)
{
    Display* display = XOpenDisplay(name);
    if (!display)
        return nullptr;
    int eventBase = 0;
    int errorBase = 0;
    if (!XScreenSaverQueryExtension(display, &eventBase, &errorBase)) {
        // No object owns the display yet, so it is closed by hand.
        XCloseDisplay(display);
        return nullptr;
    }
    return std::unique_ptr<X11IdleTime>(new X11IdleTime(display));
}

std::unique_ptr<X11IdleTime> X11IdleTime::openForSession()
{
    if (!isX11Session())
        return nullptr;
    return open(nullptr);
}

X11IdleTime::~X11IdleTime()
{
    XCloseDisplay(static_cast<Display*>(display));
}

std::optional<double> X11IdleTime::secondsSinceLastInput(Deadline)
{
    auto* dpy = static_cast<Display*>(display);
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info)
        return std::nullopt;
    std::optional<double> result;
    if (XScreenSaverQueryInfo(dpy, DefaultRootWindow(dpy), info))
        result = static_cast<double>(info->idle) / 1000.0;
    XFree(info);
    return result;
}

} // namespace ampette
