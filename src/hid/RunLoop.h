#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace ampette::hid {

// A thread's loop over the descriptors it watches: poll(2), then the handler of each descriptor
// that became ready. Sources are added and removed on the loop's own thread.
class RunLoop {
public:
    using Handler = std::function<void(short revents)>;

    RunLoop();
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // The calling thread's loop, for the life of the thread.
    static const std::shared_ptr<RunLoop>& current();

    // Watches `fd` for input; gives an id for remove().
    int add(int fd, Handler handler);
    void remove(int id);
    std::size_t sourceCount() const { return sources.size(); }

    // Runs until no source is left or stop() is called.
    void run();
    // Makes run() return; safe from any thread.
    void stop();

private:
    struct Source {
        int id;
        int fd;
        Handler handler;
    };

    std::vector<std::shared_ptr<Source>> sources;
    int nextId = 1;
    int wakeFd = -1;
    std::atomic<bool> stopRequested{false};
};

} // namespace ampette::hid
