#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define AMPETTE_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define AMPETTE_TEST_SANITIZED 1
#endif
#endif

namespace ampette::test {

// Runs `check` in a child process, so that a reader that crashes, blocks or eats memory fails
// the test instead of ending or stalling the run. Outside sanitizers (which reserve huge address
// ranges) the child also gets at most `memoryLimit` bytes of address space.
inline ::testing::AssertionResult inChild(const std::function<bool()>& check,
                                          std::chrono::seconds timeLimit = std::chrono::seconds(20),
                                          rlim_t memoryLimit = rlim_t{2} << 30)
{
    const pid_t child = ::fork();
    if (child < 0)
        return ::testing::AssertionFailure() << "fork failed";
    if (child == 0) {
#ifndef AMPETTE_TEST_SANITIZED
        const rlimit limit{memoryLimit, memoryLimit};
        ::setrlimit(RLIMIT_AS, &limit);
#else
        (void)memoryLimit;
#endif
        bool ok = false;
        try {
            ok = check();
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(ok ? 0 : 1);
    }
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return ::testing::AssertionFailure() << "still running after " << timeLimit.count() << " s";
        }
        ::usleep(10'000);
    }
    if (WIFSIGNALED(status))
        return ::testing::AssertionFailure() << "killed by signal " << WTERMSIG(status);
    switch (WEXITSTATUS(status)) {
    case 0:
        return ::testing::AssertionSuccess();
    case 3:
        return ::testing::AssertionFailure() << "an exception left the reader";
    default:
        return ::testing::AssertionFailure() << "the check failed";
    }
}

} // namespace ampette::test
