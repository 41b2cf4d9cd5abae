/*
 * Forks and executes a program, reads its output through a pipe, and ends it with a signal.
 * start() stores the process id and the pipe's read end; readLine() collects chunks in a buffer
 * and cuts lines from it. stop(), which the destructor also calls, reaps the child and resets
 * both, so a second call does nothing. Call stop() before starting another program, or the first
 * child's id and pipe are lost.
 */
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ampette::test {

// A service a test starts as its own direct child, so it can always be stopped and reaped.
// Standard output is kept in a pipe for readLine(); standard error goes to `errorLog` when set.
class ChildProcess {
public:
    ChildProcess() = default;
    // Two copies would signal and reap the same process and close the same descriptor.
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { stop(); }

    // Whether `program` can be found on PATH (or is an executable path).
    static bool available(const std::string& program)
    {
        if (program.find('/') != std::string::npos)
            return access(program.c_str(), X_OK) == 0;
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        std::size_t start = 0;
        while (start <= dirs.size()) {
            // The last entry has no colon, so the string's length stands in. With "/usr/bin:/bin"
            // the ends are 8 and 13; `start` then becomes 14, which is past the length, and the
            // loop stops.
            const std::size_t end = std::min(dirs.find(':', start), dirs.size());
            const std::string candidate = dirs.substr(start, end - start) + "/" + program;
            if (access(candidate.c_str(), X_OK) == 0)
                return true;
            start = end + 1;
        }
        return false;
    }

    // True means only that the fork worked. A program that can't be executed shows up later as
    // exit code 127 in the status from stop().
    bool start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
               const std::filesystem::path& errorLog = {})
    {
        int out[2];
        // Close-on-exec drops both pipe ends in the new program. The copy made by dup2 doesn't
        // inherit the flag, so standard output stays open.
        if (pipe2(out, O_CLOEXEC) != 0)
            return false;
        pid = fork();
        if (pid < 0) {
            close(out[0]);
            close(out[1]);
            return false;
        }
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            if (!errorLog.empty()) {
                const int err = open(errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (err >= 0)
                    dup2(err, STDERR_FILENO);
            }
            // Added to the inherited environment, replacing variables of the same name.
            for (const auto& [name, value] : env)
                setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> args;
            for (const auto& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            // Unlike exit(), this skips the exit handlers and buffered output that the child
            // copied from the test process.
            _exit(127);
        }
        // While the parent held a write end of its own, reading would not report the end of output
        // after the child exits.
        close(out[1]);
        output = out[0];
        return true;
    }

    // Tells whether a child was started and not yet stopped; a child that exits by itself still
    // counts.
    bool running() const { return pid > 0; }
    pid_t id() const { return pid; }

    // The next line of standard output, waiting at most `timeout`.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            // Looks in the buffer first, as one read may bring several lines; those are returned
            // even with a timeout of zero.
            if (const auto nl = buffered.find('\n'); nl != std::string::npos) {
                std::string line = buffered.substr(0, nl);
                buffered.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || output < 0)
                return std::nullopt;
            pollfd p{output, POLLIN, 0};
            // After a timeout or an interrupted wait, the loop works out the remaining time again
            // and decides there whether to give up.
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[512];
            const ssize_t n = read(output, chunk, sizeof chunk);
            // At the end of output, a last piece without a newline stays in the buffer and isn't
            // returned.
            if (n <= 0)
                return std::nullopt;
            buffered.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Sends `sig` and waits up to `timeout` for the exit; SIGKILL after that. Gives the wait status.
    std::optional<int> stop(int sig = SIGTERM, std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        if (pid <= 0)
            return std::nullopt;
        kill(pid, sig);
        auto status = waitFor(timeout);
        if (!status) {
            kill(pid, SIGKILL);
            status = waitFor(std::chrono::seconds(5));
        }
        // Once reaped, the id may be given to another process, so it must not be signalled again.
        pid = -1;
        if (output >= 0)
            close(output);
        output = -1;
        return status;
    }

private:
    std::optional<int> waitFor(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            int status = 0;
            // WNOHANG returns at once while the child is still running. The check comes before the
            // deadline test, so it happens at least once even with a timeout of zero.
            if (waitpid(pid, &status, WNOHANG) == pid)
                return status;
            if (std::chrono::steady_clock::now() >= deadline)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    pid_t pid = -1;
    int output = -1;
    std::string buffered;
};

} // namespace ampette::test
