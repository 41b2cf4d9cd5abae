#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace ampette {

// A detached thread with a chosen stack size and name. The kernel keeps only the first 15 bytes
// of a thread's name; the whole name stays here.
class SensorThread {
public:
    // Starts `body` on the new thread; nullptr when the thread cannot be created.
    static std::unique_ptr<SensorThread> start(std::string name, std::size_t stackSize, std::function<void()> body);

    const std::string& name() const { return threadName; }
    std::size_t stackSize() const { return threadStackSize; }

    static constexpr std::size_t kernelNameLength = 15;

private:
    SensorThread(std::string name, std::size_t stackSize) : threadName(std::move(name)), threadStackSize(stackSize) {}

    std::string threadName;
    std::size_t threadStackSize;
    pthread_t handle{};
};

} // namespace ampette
