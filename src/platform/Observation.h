#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ampette {

// A registered notice handler. Dropping it removes the handler.
class Observation {
public:
    virtual ~Observation() = default;
};

// The handlers of one notice. Handlers run outside the lock, in registration order, so one may
// register or drop observations (its own too) while it runs; a dropped one is not called again.
class ObserverList {
public:
    std::unique_ptr<Observation> add(std::function<void()> handler)
    {
        auto entry = std::make_shared<Entry>(std::move(handler));
        {
            std::lock_guard lock(state->mutex);
            state->entries.push_back(entry);
        }
        return std::make_unique<Token>(state, entry);
    }

    void notify() const
    {
        std::vector<std::shared_ptr<Entry>> snapshot;
        {
            std::lock_guard lock(state->mutex);
            snapshot = state->entries;
        }
        for (const auto& entry : snapshot)
            if (entry->active.load())
                entry->handler();
    }

    std::size_t size() const
    {
        std::lock_guard lock(state->mutex);
        return state->entries.size();
    }

private:
    struct Entry {
        explicit Entry(std::function<void()> handler) : handler(std::move(handler)) {}
        std::function<void()> handler;
        std::atomic<bool> active{true};
    };
    struct State {
        std::mutex mutex;
        std::vector<std::shared_ptr<Entry>> entries;
    };
    class Token final : public Observation {
    public:
        Token(std::weak_ptr<State> state, std::shared_ptr<Entry> entry) : state(std::move(state)), entry(std::move(entry)) {}
        ~Token() override
        {
            entry->active.store(false);
            if (auto s = state.lock()) {
                std::lock_guard lock(s->mutex);
                std::erase(s->entries, entry);
            }
        }

    private:
        std::weak_ptr<State> state;
        std::shared_ptr<Entry> entry;
    };

    std::shared_ptr<State> state = std::make_shared<State>();
};

} // namespace ampette
