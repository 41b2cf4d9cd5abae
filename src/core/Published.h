#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace ampette {

// Holding the token keeps a subscription alive; dropping it (or cancel()) ends it.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancelFn(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancelFn(std::exchange(other.cancelFn, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            cancel();
            cancelFn = std::exchange(other.cancelFn, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel()
    {
        if (auto fn = std::exchange(cancelFn, nullptr))
            fn();
    }
    explicit operator bool() const { return static_cast<bool>(cancelFn); }

private:
    std::function<void()> cancelFn;
};

// A list of callbacks called synchronously, in subscription order. A callback may subscribe or
// cancel (itself or others) while being called; a cancelled one is not called again.
template <class... Args>
class Announcer {
public:
    using Callback = std::function<void(const Args&...)>;

    Subscription subscribe(Callback callback)
    {
        auto entry = std::make_shared<Entry>(Entry{std::move(callback), true});
        state->entries.push_back(entry);
        std::weak_ptr<State> weakState = state;
        std::weak_ptr<Entry> weakEntry = entry;
        return Subscription([weakState, weakEntry] {
            auto s = weakState.lock();
            auto e = weakEntry.lock();
            if (!s || !e)
                return;
            e->active = false;
            std::erase(s->entries, e);
        });
    }

    void announce(const Args&... args) const
    {
        const auto snapshot = state->entries;
        for (const auto& entry : snapshot)
            if (entry->active)
                entry->callback(args...);
    }

    std::size_t subscriberCount() const { return state->entries.size(); }

private:
    struct Entry {
        Callback callback;
        bool active;
    };
    struct State {
        std::vector<std::shared_ptr<Entry>> entries;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
};

// A published property. Assignment announces the new value to the subscribers synchronously,
// before storing it, so a subscriber must use the value handed to it. A new subscriber gets the
// current value at once. The owner may hook in before the announcement (an object-level
// announcement) and after the store (saving).
template <class T>
class Published {
public:
    using Callback = std::function<void(const T&)>;

    explicit Published(T initial = T{}) : value(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value; }
    operator const T&() const { return value; }

    Published& operator=(T newValue)
    {
        if (willChange)
            willChange();
        announcer.announce(newValue);
        value = std::move(newValue);
        if (didStore)
            didStore();
        return *this;
    }

    Subscription subscribe(Callback callback)
    {
        callback(value);
        return announcer.subscribe(std::move(callback));
    }

    // Places a value without announcing or running the owner's hooks (loading).
    void storeSilently(T newValue) { value = std::move(newValue); }

    void setHooks(std::function<void()> before, std::function<void()> after)
    {
        willChange = std::move(before);
        didStore = std::move(after);
    }

private:
    T value;
    Announcer<T> announcer;
    std::function<void()> willChange;
    std::function<void()> didStore;
};

} // namespace ampette
