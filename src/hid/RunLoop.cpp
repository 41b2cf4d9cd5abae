/*
 * Blocks in poll() on the registered descriptors plus an eventfd, and calls handlers on the thread
 * that runs the loop. stop() sets a flag and signals the eventfd to end a blocked poll(); run()
 * checks the flag before each handler and clears it on leaving, so the loop can be run again.
 */
#include "hid/RunLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace ampette::hid {

RunLoop::RunLoop() : wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

RunLoop::~RunLoop()
{
    if (wakeFd >= 0)
        ::close(wakeFd);
}

const std::shared_ptr<RunLoop>& RunLoop::current()
{
    thread_local const std::shared_ptr<RunLoop> loop = std::make_shared<RunLoop>();
    return loop;
}

int RunLoop::add(int fd, Handler handler)
{
    // Ids count up from 1, so removing an old id does not hit a newer source.
    const int id = nextId++;
    sources.push_back(std::make_shared<Source>(Source{id, fd, std::move(handler)}));
    return id;
}

void RunLoop::remove(int id)
{
    sources.erase(std::remove_if(sources.begin(), sources.end(), [id](const auto& s) { return s->id == id; }),
                  sources.end());
}

void RunLoop::stop()
{
    // Set before the wake-up, so the woken loop finds it.
    stopRequested.store(true);
    if (wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
    }
}

void RunLoop::run()
{
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<Source>> ready;
    std::vector<short> events;
    while (!sources.empty() && !stopRequested.load()) {
        fds.clear();
        for (const auto& source : sources)
            fds.push_back({source->fd, POLLIN, 0});
        // Goes last so that fds[i] and sources[i] match.
        fds.push_back({wakeFd, POLLIN, 0});
        const int n = ::poll(fds.data(), fds.size(), -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds.back().revents & POLLIN) {
            // Resets the counter; otherwise the next poll() would return at once.
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t r = ::read(wakeFd, &count, sizeof count);
        }
        // A handler may remove any source, itself included: hold the ready ones while they run.
        ready.clear();
        events.clear();
        for (std::size_t i = 0; i + 1 < fds.size(); ++i) {
            // Errors and hang-ups count too, so a handler can find out that its device is gone.
            if (fds[i].revents) {
                ready.push_back(sources[i]);
                events.push_back(fds[i].revents);
            }
        }
        for (std::size_t i = 0; i < ready.size() && !stopRequested.load(); ++i) {
            // An earlier handler in this pass may have removed the source and closed its
            // descriptor.
            const bool stillWatched = std::any_of(sources.begin(), sources.end(),
                                                  [&](const auto& s) { return s == ready[i]; });
            if (stillWatched)
                ready[i]->handler(events[i]);
        }
    }
    // Cleared here and not at the start, so a stop() that comes before run() still takes effect.
    stopRequested.store(false);
}

} // namespace ampette::hid
