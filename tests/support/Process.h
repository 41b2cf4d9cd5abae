#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ampette::test {

using Env = std::map<std::string, std::string>;

// What every helper program gets: the test's PATH and a plain locale, then `extra`.
inline Env plainEnvironment(Env extra = {})
{
    const char* path = std::getenv("PATH");
    extra.try_emplace("PATH", path ? path : "/usr/local/bin:/usr/bin:/bin");
    extra.try_emplace("LANG", "C.UTF-8");
    return extra;
}

// A program a test runs (a bus, a mock service, a server, the program under test): in a process
// group of its own, with exactly the environment given, so nothing of the machine's session
// leaks in. Stopping signals the whole group, so helpers it forks go too, and reaps the leader;
// when the test itself is killed, the kernel kills the program.
class Process {
public:
    enum class Output { pipe, file };

    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() { stop(); }

    // Whether `program` can be found on the test's PATH (or is an executable path).
    static bool available(const std::string& program)
    {
        if (program.find('/') != std::string::npos)
            return access(program.c_str(), X_OK) == 0;
        const char* path = std::getenv("PATH");
        const std::string dirs = path ? path : "/usr/bin:/bin";
        std::size_t start = 0;
        while (start <= dirs.size()) {
            const std::size_t end = std::min(dirs.find(':', start), dirs.size());
            if (access((dirs.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0)
                return true;
            start = end + 1;
        }
        return false;
    }

    // Standard output goes to a pipe (read with readLine) or, with Output::file, to `log`;
    // standard error always goes to `log` when one is named. The program is looked up on the
    // test's own PATH. The sanitizers' settings of the test carry over, so that a sanitized
    // program reports as the test does.
    bool start(const std::vector<std::string>& argv, const Env& env, const std::filesystem::path& log = {},
               Output output = Output::pipe)
    {
        // Everything the child needs is made ready before the fork.
        Env full = env;
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
            if (const char* value = std::getenv(name))
                full.try_emplace(name, value);
        std::vector<std::string> envStrings;
        for (const auto& [name, value] : full)
            envStrings.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& s : envStrings)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = argv;
        std::vector<char*> argp;
        for (auto& a : args)
            argp.push_back(a.data());
        argp.push_back(nullptr);

        int out[2] = {-1, -1};
        if (output == Output::pipe && pipe2(out, O_CLOEXEC) != 0)
            return false;
        const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int logFd = open(log.empty() ? "/dev/null" : log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                               0600);
        const int stdoutFd = output == Output::pipe ? out[1] : logFd;
        const pid_t parent = getpid();
        pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            // Gone with the test, even when the test is killed. (The signal follows the forking
            // thread; tests start their programs from the main thread.)
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(127);
            dup2(input, STDIN_FILENO);
            dup2(stdoutFd, STDOUT_FILENO);
            dup2(logFd, STDERR_FILENO);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execvpe(argp[0], argp.data(), envp.data());
            _exit(127);
        }
        if (pid > 0)
            setpgid(pid, pid); // also here, so the group exists before anyone signals it
        for (const int fd : {input, logFd, out[1]})
            if (fd >= 0)
                close(fd);
        if (pid < 0) {
            if (out[0] >= 0)
                close(out[0]);
            return false;
        }
        outputFd = out[0];
        group = pid;
        return true;
    }

    pid_t id() const { return pid; }
    bool running() const { return pid > 0; }

    // Whether the process has ended by now; keeps its wait status.
    bool exited()
    {
        if (pid <= 0)
            return true;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            endStatus = status;
            pid = -1;
            return true;
        }
        return false;
    }

    // Waits at most `timeout` for the process to end by itself.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!exited()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return endStatus;
    }

    // The next line of standard output (Output::pipe), waiting at most `timeout`.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::size_t nl;
        while ((nl = buffered.find('\n')) == std::string::npos)
            if (!readMore(deadline))
                return std::nullopt;
        std::string line = buffered.substr(0, nl);
        buffered.erase(0, nl + 1);
        return line;
    }

    // All standard output until the pipe closes, waiting at most `timeout`.
    std::string readAll(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (readMore(deadline)) {
        }
        return std::exchange(buffered, {});
    }

    // `sig` (SIGINT lets a recorder write out what it has) to the group, SIGKILL after `grace`;
    // the leader is reaped. Gives its wait status.
    std::optional<int> stop(int sig = SIGTERM, std::chrono::milliseconds grace = std::chrono::seconds(3))
    {
        if (group <= 0)
            return endStatus;
        if (!exited()) {
            kill(-group, sig);
            if (!waitForExit(grace)) {
                kill(-group, SIGKILL);
                waitForExit(std::chrono::seconds(5));
            }
        }
        kill(-group, SIGKILL); // whatever of the group outlived its leader
        group = -1;
        if (outputFd >= 0)
            close(outputFd);
        outputFd = -1;
        return endStatus;
    }

private:
    // Appends what the pipe holds, waiting for it until `deadline`; false at its end or the deadline.
    bool readMore(std::chrono::steady_clock::time_point deadline)
    {
        while (outputFd >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{outputFd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = read(outputFd, chunk, sizeof chunk);
            if (n > 0) {
                buffered.append(chunk, static_cast<std::size_t>(n));
                return true;
            }
            close(outputFd);
            outputFd = -1;
        }
        return false;
    }

    pid_t pid = -1;
    pid_t group = -1;
    int outputFd = -1;
    std::string buffered;
    std::optional<int> endStatus;
};

// Starts a small Xvfb on `server`; -displayfd lets it pick a free display and say which once it
// is ready. The display's name (":N"), or nothing when it didn't come up.
inline std::optional<std::string> startXvfb(Process& server)
{
    if (!server.start({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "320x240x24"},
                      plainEnvironment()))
        return std::nullopt;
    const auto number = server.readLine(std::chrono::seconds(15));
    if (!number || number->empty())
        return std::nullopt;
    return ":" + *number;
}

} // namespace ampette::test
