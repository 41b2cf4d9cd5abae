#pragma once

#include "Process.h"
#include "TempDir.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ampette::test {

// A PulseAudio server of the test's own with one null sink, reached through its own socket, and
// a recorder on that sink's monitor. Runs as the test's direct child, also as root.
class PulseServer {
public:
    static constexpr int rate = 48000;
    static constexpr int channels = 2;

    PulseServer()
    {
        for (const char* tool : {"pulseaudio", "pactl", "parecord"})
            if (!Process::available(tool)) {
                problem = std::string(tool) + " is not installed";
                return;
            }
        std::filesystem::create_directories(dir / "home");
        std::filesystem::create_directories(dir / "runtime");
        chmod((dir / "runtime").c_str(), 0700);
        // No client may start a server of its own behind the test's back.
        std::ofstream(dir / "client.conf") << "autospawn = no\n";
    }
    ~PulseServer()
    {
        recorder.stop(SIGINT);
        daemon.stop();
    }
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Empty while things work; otherwise what failed.
    std::string problem;

    std::string serverAddress() const { return "unix:" + (dir / "socket").string(); }
    std::string clientConfig() const { return (dir / "client.conf").string(); }

    bool start()
    {
        const std::vector<std::string> argv = {
            "pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-n", "--use-pid-file=no",
            "--disable-shm", "--log-target=stderr", "--log-level=warning",
            "--load=module-null-sink sink_name=ampette_out rate=" + std::to_string(rate),
            "--load=module-native-protocol-unix auth-anonymous=1 socket=" + (dir / "socket").string()};
        if (!daemon.start(argv, environment(), dir / "pulseaudio.log")) {
            problem = "pulseaudio did not start";
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!answers()) {
            if (std::chrono::steady_clock::now() > deadline) {
                problem = "pulseaudio did not answer";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // A fresh null sink takes a moment before it consumes audio in real time.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        return true;
    }

    // Starts recording the sink's output as raw signed 16-bit stereo.
    bool startRecording()
    {
        return recorder.start({"parecord", "--server=" + serverAddress(), "--device=ampette_out.monitor", "--raw",
                               "--format=s16le", "--rate=" + std::to_string(rate),
                               "--channels=" + std::to_string(channels), "--latency-msec=20",
                               (dir / "recording.raw").string()},
                              environment(), dir / "parecord.log");
    }

    // Stops the recorder (SIGINT lets it write out what it has) and gives its samples.
    std::vector<std::int16_t> stopRecording()
    {
        recorder.stop(SIGINT);
        return readRaw(dir / "recording.raw");
    }

    // What `pactl <args>` prints.
    std::string pactl(const std::string& args) const
    {
        const auto out = dir / "pactl.out";
        const std::string command = "PULSE_CLIENTCONFIG='" + clientConfig() + "' pactl --server='" + serverAddress() +
                                    "' " + args + " > '" + out.string() + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0)
            return "<pactl failed>";
        std::ifstream in(out);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static std::vector<std::int16_t> readRaw(const std::filesystem::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::vector<std::int16_t> samples;
        char pair[2];
        while (in.read(pair, 2))
            samples.push_back(static_cast<std::int16_t>(std::uint8_t(pair[0]) | (std::uint8_t(pair[1]) << 8)));
        return samples;
    }

    const std::filesystem::path& folder() const { return dir.path(); }

private:
    Env environment() const
    {
        return plainEnvironment({{"HOME", (dir / "home").string()},
                                 {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
                                 {"XDG_CONFIG_HOME", (dir / "home").string()},
                                 {"PULSE_CLIENTCONFIG", clientConfig()},
                                 {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}});
    }

    bool answers() const { return pactl("info").find("Server Name") != std::string::npos; }

    TempDir dir{"ampette-pulse"};
    Process daemon;
    Process recorder;
};

} // namespace ampette::test
