#include "Process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

using namespace ampette::test;
using namespace std::chrono_literals;

namespace {

// Orphaned descendants come to this process rather than to init, so the test can see them end
// and reap them.
class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }

    // The wait status of `pid` once it ends within `timeout` (-1 when its own parent reaped it).
    // A process still running then is killed, so that nothing outlives the test.
    static std::optional<int> reap(pid_t pid, std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            const pid_t got = waitpid(pid, &status, WNOHANG);
            if (got == pid)
                return status;
            if (got < 0 && errno == ECHILD && kill(pid, 0) != 0)
                return -1; // gone, reaped by its own parent
            std::this_thread::sleep_for(10ms);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return std::nullopt;
    }

    static std::string commandOf(pid_t pid)
    {
        std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(in, name);
        return name;
    }
};

} // namespace

TEST_F(ProcessTest, AProgramEndsWhenTheTestThatStartedItIsKilled)
{
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const pid_t test = fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        // Stands for a test: starts a long program, says which, and waits to be killed, so no
        // destructor of it ever runs.
        Process program;
        if (!program.start({"sleep", "600"}, plainEnvironment()))
            _exit(1);
        const pid_t pid = program.id();
        for (int i = 0; i < 500 && commandOf(pid) != "sleep"; ++i)
            std::this_thread::sleep_for(10ms);
        if (write(fds[1], &pid, sizeof pid) != sizeof pid)
            _exit(1);
        while (true)
            pause();
    }
    close(fds[1]);
    pid_t program = -1;
    const bool told = read(fds[0], &program, sizeof program) == sizeof program;
    close(fds[0]);
    kill(test, SIGKILL);
    ASSERT_TRUE(reap(test, 10s));
    ASSERT_TRUE(told);

    const auto status = reap(program, 10s);
    ASSERT_TRUE(status) << "the program outlived the test";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
}

TEST_F(ProcessTest, StoppingEndsWhatTheProgramStartedToo)
{
    Process shell;
    ASSERT_TRUE(shell.start({"sh", "-c", "sleep 600 & echo $!; wait"}, plainEnvironment()));
    const auto line = shell.readLine(10s);
    ASSERT_TRUE(line);
    const pid_t helper = std::stoi(*line);
    EXPECT_EQ(getpgid(helper), shell.id()); // the program's own group, not the test's
    shell.stop();
    const auto status = reap(helper, 10s);
    EXPECT_TRUE(status) << "the program's helper outlived it";
}

TEST_F(ProcessTest, AProgramGetsOnlyTheEnvironmentGiven)
{
    ASSERT_EQ(setenv("AMPETTE_TEST_SESSION_ONLY", "1", 1), 0);
    Process env;
    ASSERT_TRUE(env.start({"env"}, plainEnvironment({{"AMPETTE_GIVEN", "yes"}})));
    const std::string printed = env.readAll(10s);
    unsetenv("AMPETTE_TEST_SESSION_ONLY");
    EXPECT_NE(printed.find("AMPETTE_GIVEN=yes\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("PATH="), std::string::npos) << printed;
    EXPECT_EQ(printed.find("AMPETTE_TEST_SESSION_ONLY"), std::string::npos) << printed;
}
