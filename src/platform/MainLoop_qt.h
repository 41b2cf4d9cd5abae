#pragma once

#include "platform/MainLoop.h"

namespace ampette {

// The Qt application's event loop. Needs a QCoreApplication, created on the main thread.
class QtMainLoop final : public MainLoop {
public:
    std::unique_ptr<Timer> scheduleRepeating(double intervalSeconds, std::function<void()> action) override;
    void async(std::function<void()> work) override;
    void asyncAfter(double delaySeconds, std::function<void()> work) override;
};

} // namespace ampette
