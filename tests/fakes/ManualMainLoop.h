#pragma once

#include "ManualClock.h"
#include "platform/MainLoop.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace ampette::test {

// A main loop on a manual clock. Nothing runs by itself: advance() moves virtual time and runs,
// in time order (submission order among equals), every timer firing and every piece of queued
// work that falls due. Work may be queued from any thread.
class ManualMainLoop final : public MainLoop {
public:
    explicit ManualMainLoop(ManualClock& clock) : clock(clock) {}

    std::unique_ptr<Timer> scheduleRepeating(double intervalSeconds, std::function<void()> action) override
    {
        auto alive = std::make_shared<bool>(true);
        auto shared = std::make_shared<std::function<void()>>(std::move(action));
        std::lock_guard lock(mutex);
        scheduleFiring(clock.now() + intervalSeconds, intervalSeconds, shared, alive);
        ++timerCount;
        return std::make_unique<Handle>(alive);
    }

    void async(std::function<void()> work) override { asyncAfter(0, std::move(work)); }

    void asyncAfter(double delaySeconds, std::function<void()> work) override
    {
        std::lock_guard lock(mutex);
        const Date due = clock.now() + (delaySeconds > 0 ? delaySeconds : 0);
        queue.emplace(Key{due, sequence++}, Item{std::make_shared<std::function<void()>>(std::move(work)), 0,
                                                 nullptr});
    }

    // Moves time forward by `seconds`, running everything that falls due on the way.
    void advance(double seconds)
    {
        const Date target = clock.now() + seconds;
        while (runNext(target)) {
        }
        if (clock.now() < target)
            clock.set(target);
    }

    // Runs what is due now (including work queued by what runs), without moving time.
    void runPending() { advance(0); }

    // Runs due work, waiting in real time up to `timeout` for other threads to queue some,
    // until `done` holds. Gives whether it held.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            runPending();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::size_t pendingCount() const
    {
        std::lock_guard lock(mutex);
        return queue.size();
    }
    int timersScheduled() const { return timerCount; }

private:
    struct Key {
        Date due;
        std::uint64_t seq;
        bool operator<(const Key& o) const { return due < o.due || (due == o.due && seq < o.seq); }
    };
    struct Item {
        std::shared_ptr<std::function<void()>> work;
        double interval;              // 0 for one-shot work
        std::shared_ptr<bool> alive;  // timers only
    };
    class Handle final : public Timer {
    public:
        explicit Handle(std::shared_ptr<bool> alive) : alive(std::move(alive)) {}
        ~Handle() override { *alive = false; }

    private:
        std::shared_ptr<bool> alive;
    };

    void scheduleFiring(Date due, double interval, std::shared_ptr<std::function<void()>> work,
                        std::shared_ptr<bool> alive)
    {
        queue.emplace(Key{due, sequence++}, Item{std::move(work), interval, std::move(alive)});
    }

    bool runNext(Date target)
    {
        Item item;
        Date due;
        {
            std::lock_guard lock(mutex);
            if (queue.empty() || queue.begin()->first.due > target)
                return false;
            due = queue.begin()->first.due;
            item = queue.begin()->second;
            queue.erase(queue.begin());
            if (item.alive && !*item.alive)
                return true;
            if (item.alive && item.interval > 0)
                scheduleFiring(due + item.interval, item.interval, item.work, item.alive);
        }
        if (clock.now() < due)
            clock.set(due);
        (*item.work)();
        return true;
    }

    ManualClock& clock;
    mutable std::mutex mutex;
    std::multimap<Key, Item> queue;
    std::uint64_t sequence = 0;
    int timerCount = 0;
};

} // namespace ampette::test
