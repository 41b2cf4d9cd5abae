/*
 * Covers the two routes of postNotification: a request to the notification center when the bundle
 * has an identifier, and a line on standard output when it has none. Output is observed from a
 * forked child writing to a pipe, which shows what really left the process rather than what sits
 * in a buffer.
 */
#include "FakeBundle.h"
#include "RecordingNotificationCenter.h"
#include "core/Notifications.h"
#include "platform/PlatformServices.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

using namespace ampette;
using ampette::test::FakeBundle;
using ampette::test::RecordingNotificationCenter;

namespace {

// Runs `body` in a child process whose standard output is a pipe, and gives what it wrote.
std::string standardOutputOf(void (*body)())
{
    int fds[2];
    if (pipe(fds) != 0)
        return "<pipe failed>";
    // Text still buffered here would be copied into the child by fork() and could turn up in the
    // pipe.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
        body();
        // Leave without flushing anything: what was not written by now does not count.
        _exit(0);
    }
    // The parent must give up its write end, or read() would never see the end of the stream and
    // the loop below would hang.
    close(fds[1]);
    std::string out;
    char buffer[256];
    ssize_t n;
    // Reads until the child's end is closed, and only then waits for it. The other way round, a
    // child that filled the pipe would block forever.
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    // Collects the child so that it does not stay behind as a zombie; its exit status is not
    // examined.
    waitpid(child, &status, 0);
    return out;
}

class PostNotification : public ::testing::Test {
protected:
    void SetUp() override
    {
        platformServices().bundle = bundle;
        platformServices().notificationCenter = center;
    }
    void TearDown() override { platformServices() = {}; }

    std::shared_ptr<FakeBundle> bundle = std::make_shared<FakeBundle>();
    std::shared_ptr<RecordingNotificationCenter> center = std::make_shared<RecordingNotificationCenter>();
};

} // namespace

TEST_F(PostNotification, WithoutBundleIdentifierWritesOneLineToStandardOutput)
{
    const std::string out = standardOutputOf([] {
        // A pipe makes stdout fully buffered: only an explicit flush gets the line out.
        std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
        postNotification("Ampette", "Plugged in & <charging>, bébé");
    });
    // The literal is split because a hex escape takes in every hex digit that follows, and the
    // next letter, b, is one. The ampersand and angle brackets must come through unescaped.
    EXPECT_EQ(out, "\xF0\x9F\x94\x94 [Ampette] Plugged in & <charging>, b\xC3\xA9"
                   "b\xC3\xA9\n");
    EXPECT_TRUE(center->requests.empty());
}

TEST_F(PostNotification, WithBundleIdentifierEachCallIsItsOwnRequest)
{
    bundle->identifier = "com.ampette.Ampette";
    postNotification("Ampette", "Same words");
    postNotification("Ampette", "Same words");
    // Stops here if a request is missing, since the last check indexes both entries.
    ASSERT_EQ(center->requests.size(), 2u);
    // The third group must start with the version digit 4 and the fourth with 8, 9, a or b, the
    // variant bits of a random UUID. Only lower case is accepted.
    const std::regex uuidV4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    for (const auto& request : center->requests) {
        EXPECT_EQ(request.title, "Ampette");
        EXPECT_EQ(request.body, "Same words");
        EXPECT_TRUE(std::regex_match(request.identifier, uuidV4)) << request.identifier;
    }
    // Equal words still get different identifiers, so the second request is not taken for an
    // update of the first.
    EXPECT_NE(center->requests[0].identifier, center->requests[1].identifier);
}

TEST_F(PostNotification, WithBundleIdentifierNothingGoesToStandardOutput)
{
    bundle->identifier = "com.ampette.Ampette";
    // The request lands in the child's copy of `center`, which the parent cannot see, so only the
    // output is checked here.
    EXPECT_EQ(standardOutputOf([] { postNotification("Ampette", "words"); }), "");
    // No notification centre: dropped.
    platformServices().notificationCenter.reset();
    // Losing the center does not bring back the standard output route; only a missing identifier
    // selects that.
    EXPECT_EQ(standardOutputOf([] { postNotification("Ampette", "words"); }), "");
}
