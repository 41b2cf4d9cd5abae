#pragma once

#include "Process.h"
#include "TempDir.h"

#include <nlohmann/json.hpp>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ampette::test {

using namespace std::chrono_literals;

// Polls `done` every `step` until it holds or `timeout` has passed.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                      std::chrono::milliseconds step = 100ms)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(step);
    }
}

inline bool installed(const std::string& program)
{
    return Process::available(program);
}

struct RunResult {
    int status = -1; // exit status, -1 when it did not end in time or was killed
    std::string output; // standard output
};

// Runs a short command to its end (at most `timeout`), keeping its standard output.
inline RunResult run(const std::vector<std::string>& argv, const Env& env,
                     std::chrono::milliseconds timeout = 10s)
{
    Process p;
    RunResult result;
    if (!p.start(argv, env))
        return result;
    result.output = p.readAll(timeout);
    const auto status = p.waitForExit(1s);
    if (status && WIFEXITED(*status))
        result.status = WEXITSTATUS(*status);
    p.stop();
    return result;
}

// One window of `xwininfo -root -tree`, with its position on the screen.
struct XWindow {
    std::string id;
    std::string name;
    std::string className; // WM_CLASS, both parts, as xwininfo prints them
    int x = 0, y = 0, width = 0, height = 0;
    int depth = 0; // nesting below the root
    int centreX() const { return x + width / 2; }
    int centreY() const { return y + height / 2; }
};

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    std::string geometry() const
    {
        return std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
               std::to_string(y);
    }
};

// The little desktop a test builds for the program: its own home and runtime folders, and, as
// the test asks for them, an X server, trays, private session and system buses with a
// notification server and logind. Everything it starts is stopped when it goes.
class Desktop {
public:
    Desktop()
    {
        // Helpers that daemonise become our children, so nothing outlives the test unreaped.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        for (const char* sub : {"home", "config", "runtime", "cache", "data", "logs"})
            std::filesystem::create_directories(root / sub);
        chmod((root / "runtime").c_str(), 0700);
        base = plainEnvironment({
            {"HOME", (root / "home").string()},
            {"XDG_CONFIG_HOME", (root / "config").string()},
            {"XDG_RUNTIME_DIR", (root / "runtime").string()},
            {"XDG_CACHE_HOME", (root / "cache").string()},
            {"XDG_DATA_HOME", (root / "data").string()},
            {"NO_AT_BRIDGE", "1"}, // no accessibility bus to be spawned behind our back
            {"GDK_BACKEND", "x11"},
            {"SDL_AUDIODRIVER", "dummy"},
        });
    }
    ~Desktop()
    {
        for (auto it = services.rbegin(); it != services.rend(); ++it)
            (*it)->stop();
        endStrays();
    }
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // Why the last start failed; empty while all is well.
    std::string problem;
    // True when that was a missing program rather than one that would not start.
    bool missing = false;

    const std::filesystem::path& folder() const { return root.path(); }
    std::filesystem::path logs() const { return root / "logs"; }
    std::filesystem::path defaultsFile() const { return root / "config" / "ampette" / "defaults.json"; }

    // The environment every program of this desktop gets.
    Env env() const { return base; }

    // ----- services ------------------------------------------------------------------------

    bool startDisplay()
    {
        if (!require("Xvfb"))
            return false;
        auto& x = spawn("xvfb", {"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                                 "-noreset"});
        // It prints its display number once it accepts connections.
        const auto number = x.readLine(15s);
        if (!number || number->empty())
            return fail("Xvfb printed no display number (see " + log("xvfb") + ")");
        base["DISPLAY"] = ":" + *number;
        return true;
    }

    bool startXembedTray() { return startXembedTray({"--transparent", "false", "--tint", "0x303030"}); }

    // A tray of the given look (trayer's options), e.g. {"--transparent", "true", "--alpha", "0",
    // "--tint", "0xf0f0f0"} for a light one. Stopped with stopXembedTray or with the desktop.
    bool startXembedTray(const std::vector<std::string>& look)
    {
        if (!require("trayer"))
            return false;
        std::vector<std::string> argv{"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                                      "200", "--height", "32", "--SetDockType", "true"};
        argv.insert(argv.end(), look.begin(), look.end());
        trayer = &spawn("trayer", argv);
        if (!waitUntil([&] { return trayWindow().has_value(); }, 10s))
            return fail("trayer's panel did not appear");
        return true;
    }

    void stopXembedTray()
    {
        if (trayer)
            trayer->stop();
        trayer = nullptr;
        waitUntil([&] { return !trayWindow(); }, 5s);
    }

    // The window owning the tray selection of screen 0, as "0x…"; empty when no tray runs.
    std::string xembedTrayOwner() const
    {
        static const char* const script = R"py(
import ctypes
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XGetSelectionOwner.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
d = x.XOpenDisplay(None)
owner = x.XGetSelectionOwner(d, x.XInternAtom(d, b"_NET_SYSTEM_TRAY_S0", 0)) if d else 0
print(hex(owner) if owner else "")
)py";
        auto result = run({"/usr/bin/python3", "-c", script}, base, 10s);
        while (!result.output.empty() && result.output.back() == '\n')
            result.output.pop_back();
        return result.status == 0 ? result.output : std::string();
    }

    // Sets the colours the tray asks icons to take, as a tray that has them does: foreground,
    // error, warning and success, each red, green and blue from 0 to 65535.
    bool setXembedTrayForeground(int red, int green, int blue) const
    {
        const auto owner = xembedTrayOwner();
        if (owner.empty())
            return false;
        const std::string colours = std::to_string(red) + "," + std::to_string(green) + "," + std::to_string(blue) +
                                    ",65535,0,0,65535,65535,0,0,65535,0";
        return run({"xprop", "-id", owner, "-f", "_NET_SYSTEM_TRAY_COLORS", "32c", "-set", "_NET_SYSTEM_TRAY_COLORS",
                    colours},
                   base, 5s)
                   .status == 0;
    }

    // Openbox, with its stock configuration, once it has taken the screen.
    bool startWindowManager()
    {
        if (!require("openbox") || !require("xprop"))
            return false;
        spawn("openbox", {"openbox", "--sm-disable"});
        const bool managing = waitUntil(
            [&] {
                const auto root = run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, base, 5s);
                return root.status == 0 && root.output.find("window id") != std::string::npos;
            },
            10s);
        return managing || fail("openbox did not take the screen (see " + log("openbox") + ")");
    }

    bool startSessionBus() { return startBus("session", "DBUS_SESSION_BUS_ADDRESS"); }
    bool startSystemBus() { return startBus("system", "DBUS_SYSTEM_BUS_ADDRESS"); }

    // python3-dbusmock's notification server; it records every Notify call. Plain bodies only,
    // so the words arrive as they are.
    bool startNotificationServer()
    {
        return startMock("notifications", {"--session", "-t", "notification_daemon", "-p",
                                           R"({"capabilities": "body actions"})"},
                         "DBUS_SESSION_BUS_ADDRESS", "org.freedesktop.Notifications");
    }

    bool startLogind()
    {
        return startMock("logind", {"--system", "-t", "logind"}, "DBUS_SYSTEM_BUS_ADDRESS", "org.freedesktop.login1");
    }

    // Both buses with the services the program talks to: notifications, logind.
    bool startBuses()
    {
        return startSessionBus() && startNotificationServer() && startSystemBus() && startLogind();
    }

    // A StatusNotifierItem watcher and a host showing the items in a bar of its own.
    bool startStatusNotifierHost()
    {
        if (!require("status-notifier-watcher") || !require("gtk-sni-tray-standalone"))
            return false;
        spawn("sni-watcher", {"status-notifier-watcher"});
        if (!waitUntil([&] { return nameOwned("DBUS_SESSION_BUS_ADDRESS", "org.kde.StatusNotifierWatcher"); }, 10s))
            return fail("status-notifier-watcher did not take its name (see " + log("sni-watcher") + ")");
        spawn("sni-tray", {"gtk-sni-tray-standalone", "--top", "--end", "--size", "32", "--color", "#303030"});
        if (!waitUntil([&] { return helper({"sni-host"}) == "true"; }, 15s))
            return fail("gtk-sni-tray-standalone registered no host (see " + log("sni-tray") + ")");
        if (!waitUntil([&] { return windowNamed("gtk-sni-tray-standalone", "").has_value(); }, 10s))
            return fail("gtk-sni-tray-standalone showed no window");
        return true;
    }

    // Starts a program of the test's own on this desktop; stopped with the desktop at the latest.
    Process& spawn(const std::string& name, const std::vector<std::string>& argv, Env extra = {},
                   Process::Output output = Process::Output::pipe)
    {
        Env env = base;
        for (auto& [key, value] : extra)
            env[key] = value;
        services.push_back(std::make_unique<Process>());
        auto& process = *services.back();
        if (!process.start(argv, env, root / "logs" / (name + ".log"), output))
            problem = "could not run " + argv.at(0);
        return process;
    }

    std::string log(const std::string& name) const { return (root / "logs" / (name + ".log")).string(); }

    // ----- the buses -----------------------------------------------------------------------

    // Runs the bus helper; its answer (JSON) with the trailing newline taken off.
    std::string helper(const std::vector<std::string>& args) const
    {
        std::vector<std::string> argv{"/usr/bin/python3", helperScript()};
        argv.insert(argv.end(), args.begin(), args.end());
        auto result = run(argv, base, 15s);
        while (!result.output.empty() && result.output.back() == '\n')
            result.output.pop_back();
        return result.status == 0 ? result.output : std::string();
    }

    nlohmann::json helperJson(const std::vector<std::string>& args) const
    {
        const auto text = helper(args);
        auto value = nlohmann::json::parse(text, nullptr, false);
        return value.is_discarded() ? nlohmann::json() : value;
    }

    // Every notification the server received so far.
    nlohmann::json notifications() const
    {
        auto value = helperJson({"notifications"});
        return value.is_array() ? value : nlohmann::json::array();
    }

    // The items registered with the StatusNotifier watcher, once there is one (at most `timeout`).
    std::vector<std::string> awaitStatusNotifierItems(std::chrono::milliseconds timeout) const
    {
        std::vector<std::string> items;
        waitUntil(
            [&] {
                const auto listed = helperJson({"sni-items"});
                items.clear();
                if (listed.is_array())
                    for (const auto& item : listed)
                        items.push_back(item.get<std::string>());
                return !items.empty();
            },
            timeout);
        return items;
    }

    bool nameOwned(const std::string& busVariable, const std::string& name) const
    {
        const auto address = base.find(busVariable);
        if (address == base.end())
            return false;
        const auto result = run({"dbus-send", "--bus=" + address->second, "--print-reply",
                                 "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus.NameHasOwner", "string:" + name},
                                base, 5s);
        return result.status == 0 && result.output.find("boolean true") != std::string::npos;
    }

    // ----- the screen ----------------------------------------------------------------------

    std::vector<XWindow> windows() const
    {
        std::vector<XWindow> list;
        const auto result = run({"xwininfo", "-root", "-tree"}, base, 5s);
        static const std::regex line(R"re(^(\s*)(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \((.*)\)\s+(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+))re");
        std::stringstream lines(result.output);
        for (std::string text; std::getline(lines, text);) {
            std::smatch m;
            if (!std::regex_search(text, m, line))
                continue;
            XWindow w;
            w.depth = static_cast<int>(m[1].length());
            w.id = m[2];
            w.name = m[3];
            w.className = m[4];
            w.width = std::stoi(m[5]);
            w.height = std::stoi(m[6]);
            w.x = std::stoi(m[7]);
            w.y = std::stoi(m[8]);
            list.push_back(w);
        }
        return list;
    }

    // The first window with this name whose WM_CLASS mentions `classPart` (any class when empty).
    std::optional<XWindow> windowNamed(const std::string& name, const std::string& classPart) const
    {
        for (const auto& w : windows())
            if (w.name == name && (classPart.empty() || w.className.find(classPart) != std::string::npos))
                return w;
        return std::nullopt;
    }

    std::optional<XWindow> trayWindow() const { return windowNamed("panel", "\"trayer\""); }

    // The icon embedded in trayer's panel whose WM_CLASS mentions `classPart` (any case).
    std::optional<XWindow> trayIcon(const std::string& classPart) const
    {
        const auto tray = trayWindow();
        if (!tray)
            return std::nullopt;
        const auto lower = [](std::string text) {
            for (auto& c : text)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return text;
        };
        for (const auto& w : windowsInside(*tray))
            if (lower(w.className).find(lower(classPart)) != std::string::npos && w.width > 1 && w.height > 1)
                return w;
        return std::nullopt;
    }

    // Where the StatusNotifierItem host (startStatusNotifierHost) shows its bar.
    std::optional<Rect> statusNotifierBar() const
    {
        const auto bar = windowNamed("gtk-sni-tray-standalone", "");
        if (!bar)
            return std::nullopt;
        return Rect{bar->x, bar->y, bar->width, bar->height};
    }

    // Windows nested below `parent` in the tree (its icons, for a tray).
    std::vector<XWindow> windowsInside(const XWindow& parent) const
    {
        std::vector<XWindow> inside;
        bool within = false;
        for (const auto& w : windows()) {
            if (w.id == parent.id) {
                within = true;
                continue;
            }
            if (within && w.depth <= parent.depth)
                break;
            if (within)
                inside.push_back(w);
        }
        return inside;
    }

    // Mapped windows whose WM_CLASS matches `pattern` (xdotool's case-insensitive match).
    std::vector<XWindow> visibleWindowsOfClass(const std::string& pattern) const
    {
        std::vector<XWindow> found;
        const auto ids = run({"xdotool", "search", "--onlyvisible", "--class", pattern}, base, 5s);
        std::stringstream lines(ids.output);
        for (std::string id; std::getline(lines, id);) {
            if (id.empty())
                continue;
            if (auto w = windowGeometry(id))
                found.push_back(*w);
        }
        return found;
    }

    std::optional<XWindow> windowGeometry(const std::string& id) const
    {
        const auto result = run({"xwininfo", "-id", id}, base, 5s);
        if (result.status != 0)
            return std::nullopt;
        auto field = [&](const std::string& label) {
            const auto at = result.output.find(label);
            return at == std::string::npos ? 0 : std::atoi(result.output.c_str() + at + label.size());
        };
        XWindow w;
        w.id = id;
        w.x = field("Absolute upper-left X:");
        w.y = field("Absolute upper-left Y:");
        w.width = field("Width:");
        w.height = field("Height:");
        return w;
    }

    // A PNG of a part of the screen once it has stopped changing (two shots alike), or the last.
    bool settledScreenshot(const Rect& area, const std::filesystem::path& file) const
    {
        const auto previous = root / "settling.png";
        if (!screenshot(area, previous))
            return false;
        waitUntil(
            [&] {
                if (!screenshot(area, file))
                    return false;
                if (differingPixels(previous, file) == 0)
                    return true;
                std::filesystem::copy_file(file, previous, std::filesystem::copy_options::overwrite_existing);
                return false;
            },
            5s, 200ms);
        return std::filesystem::exists(file);
    }

    // Shoots `area` into `after` until it differs from `before` in more than `pixels` pixels, for
    // at most `timeout`; gives the number of differing pixels last seen.
    long awaitChange(const Rect& area, const std::filesystem::path& before, const std::filesystem::path& after,
                     long pixels, std::chrono::milliseconds timeout) const
    {
        long changed = 0;
        waitUntil(
            [&] {
                screenshot(area, after);
                changed = differingPixels(before, after);
                return changed > pixels;
            },
            timeout, 250ms);
        return changed;
    }

    // Shoots `area` into `after` until it differs from `before` in a patch at least `size` pixels
    // each way, for at most `timeout`: where something was drawn, on the screen (empty if nothing).
    Rect awaitDrawn(const Rect& area, const std::filesystem::path& before, const std::filesystem::path& after,
                    int size, std::chrono::milliseconds timeout) const
    {
        Rect drawn;
        waitUntil(
            [&] {
                screenshot(area, after);
                drawn = differingArea(before, after);
                return drawn.width >= size && drawn.height >= size;
            },
            timeout, 250ms);
        if (drawn.width < size || drawn.height < size)
            return {};
        drawn.x += area.x;
        drawn.y += area.y;
        return drawn;
    }

    // A PNG of a part of the screen.
    bool screenshot(const Rect& area, const std::filesystem::path& file) const
    {
        return run({"import", "-window", "root", "-crop", area.geometry(), "+repage", file.string()}, base, 15s)
                   .status == 0 &&
               std::filesystem::exists(file);
    }

    // How many pixels of two same-sized pictures differ; -1 when they cannot be compared.
    long differingPixels(const std::filesystem::path& a, const std::filesystem::path& b) const
    {
        // compare prints the count on standard error: route it through the shell.
        const auto result =
            run({"sh", "-c", "compare -metric AE \"$0\" \"$1\" null: 2>&1", a.string(), b.string()}, base, 15s);
        if (result.status != 0 && result.status != 1)
            return -1;
        return std::atol(result.output.c_str());
    }

    // The smallest rectangle holding every pixel that differs between two same-sized pictures.
    Rect differingArea(const std::filesystem::path& a, const std::filesystem::path& b) const
    {
        const auto result = run({"convert", a.string(), b.string(), "-compose", "difference", "-composite",
                                 "-colorspace", "gray", "-threshold", "0", "-format", "%@", "info:"},
                                base, 15s);
        Rect r;
        if (std::sscanf(result.output.c_str(), "%dx%d+%d+%d", &r.width, &r.height, &r.x, &r.y) != 4)
            return {};
        return r;
    }

    // How many pixels of a picture lie within `fuzz` percent of `colour` ("#rrggbb").
    long pixelsNear(const std::filesystem::path& file, const std::string& colour, int fuzz = 12) const
    {
        const auto result = run({"convert", file.string(), "-fuzz", std::to_string(fuzz) + "%", "-fill", "black",
                                 "+opaque", colour, "-fill", "white", "-opaque", colour, "-colorspace", "gray",
                                 "-format", "%[fx:round(mean*w*h)]", "info:"},
                                base, 15s);
        return result.status == 0 ? std::atol(result.output.c_str()) : -1;
    }

    // How many colours a picture holds: a drawn menu has many, an empty window one or two.
    long colours(const std::filesystem::path& file) const
    {
        const auto result = run({"identify", "-format", "%k", file.string()}, base, 15s);
        return result.status == 0 ? std::atol(result.output.c_str()) : -1;
    }

    bool click(int x, int y, int button = 1) const
    {
        return run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click",
                    std::to_string(button)},
                   base, 10s)
                   .status == 0;
    }

    // Keys as xdotool names them ("ctrl+comma", "Escape"), to whichever window has the keyboard.
    bool key(const std::string& keys) const { return run({"xdotool", "key", keys}, base, 10s).status == 0; }

    // One pixel of a picture, as ImageMagick names its colour ("srgb(48,48,48)").
    std::string pixel(const std::filesystem::path& file, int x, int y) const
    {
        const std::string at = "%[pixel:p{" + std::to_string(x) + "," + std::to_string(y) + "}]";
        return run({"convert", file.string(), "-format", at, "info:"}, base, 15s).output;
    }

private:
    bool require(const std::string& program)
    {
        if (installed(program))
            return true;
        problem = program + " is not installed (tools/setup-deps installs it)";
        missing = true;
        return false;
    }

    bool fail(const std::string& why)
    {
        problem = why;
        return false;
    }

    bool startBus(const std::string& type, const std::string& variable)
    {
        if (!require("dbus-daemon") || !require("dbus-send"))
            return false;
        const auto config = root / (type + "-bus.conf");
        // No service folders: nothing of the machine can be activated on these buses.
        std::ofstream(config) << "<busconfig><type>" << type << "</type>"
                              << "<listen>unix:path=" << (root / (type + "-bus")).string() << "</listen>"
                              << "<auth>EXTERNAL</auth>"
                              << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                              << "<allow eavesdrop=\"true\"/><allow own=\"*\"/><allow user=\"*\"/></policy>"
                              << "</busconfig>";
        auto& daemon = spawn(type + "-bus", {"dbus-daemon", "--config-file=" + config.string(), "--nofork",
                                             "--print-address=1"});
        const auto address = daemon.readLine(10s);
        if (!address || address->empty())
            return fail("the " + type + " bus printed no address (see " + log(type + "-bus") + ")");
        base[variable] = *address;
        return true;
    }

    bool startMock(const std::string& name, const std::vector<std::string>& args, const std::string& busVariable,
                   const std::string& busName)
    {
        if (!installed("/usr/bin/python3") ||
            run({"/usr/bin/python3", "-c", "import dbusmock"}, base, 10s).status != 0) {
            problem = "python3-dbusmock is not installed for /usr/bin/python3 (tools/setup-deps installs it)";
            missing = true;
            return false;
        }
        std::vector<std::string> argv{"/usr/bin/python3", "-m", "dbusmock"};
        argv.insert(argv.end(), args.begin(), args.end());
        spawn(name, argv);
        if (!waitUntil([&] { return nameOwned(busVariable, busName); }, 15s))
            return fail(busName + " did not appear (see " + log(name) + ")");
        return true;
    }

    // Kills whatever of ours is left (helpers that left their group and were handed to us as
    // orphans), then reaps it all.
    static void endStrays()
    {
        const pid_t self = getpid();
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
            std::ifstream stat(entry.path() / "stat");
            std::string text;
            if (!std::getline(stat, text))
                continue;
            const auto close = text.rfind(')');
            if (close == std::string::npos)
                continue;
            char state = 0;
            int parent = 0;
            if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == self)
                kill(std::atoi(entry.path().filename().c_str()), SIGKILL);
        }
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        while (std::chrono::steady_clock::now() < deadline) {
            const pid_t reaped = waitpid(-1, nullptr, WNOHANG);
            if (reaped < 0)
                break; // no children left
            if (reaped == 0)
                std::this_thread::sleep_for(20ms);
        }
    }

    static std::string helperScript() { return std::string(AMPETTE_SOURCE_DIR) + "/tests/e2e/mockbus.py"; }

    TempDir root{"ampette-e2e"};
    Env base;
    std::vector<std::unique_ptr<Process>> services;
    Process* trayer = nullptr;
};

} // namespace ampette::test
