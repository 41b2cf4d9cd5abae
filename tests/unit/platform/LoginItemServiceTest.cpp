/*
 * Checks the XDG login item service on real .desktop files below a temporary folder. The fixture
 * gives a user's configuration folder and a system one, and each test writes entries there or lets
 * the service do it, then asks the service for its view. Where the tools are installed, entries
 * are also checked by desktop-file-validate and started through GLib. Entries that could block or
 * exhaust a reader are read in a child process.
 */
#include "InChild.h"
#include "TempDir.h"
#include "TextFiles.h"
#include "platform/FileContents.h"
#include "platform/LoginItemService_xdg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

using namespace ampette;
namespace fs = std::filesystem;

// POSIX leaves this declaration to the program. The environment is passed on so that the programs
// run keep PATH and the rest.
extern char** environ;

namespace {

struct ProgramRun {
    int exitCode = -1; // -1: could not start
    std::string output;
};

// Runs a program with its arguments as given (no shell), bounded by `timeout`.
ProgramRun runProgram(const std::vector<std::string>& args, const fs::path& outputFile,
               std::chrono::seconds timeout = std::chrono::seconds(20))
{
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which stay alive until the spawn is over. The
    // closing null ends the list.
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order added: stdout goes to the file first, and only then does stderr
    // become a copy of it, so both end up in the same file.
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    // Returns an error number instead of setting errno. A name without a slash is looked up in
    // PATH.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ProgramRun run;
    if (spawned != 0)
        return run;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // With WNOHANG, 0 means the child is still running, so the loop can watch the deadline between
    // polls.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // The killed child is still waited for, or it would stay behind as a zombie. The exit
            // code remains -1, so a timeout never passes for success.
            waitpid(pid, &status, 0);
            run.output = "timed out";
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A program ended by a signal has no exit code; 128 keeps it apart from 0 and from the -1 of a
    // failed start.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    run.output = readFile(outputFile);
    return run;
}

// The name becomes part of a shell command, so it has to be a plain word. The scratch file is
// overwritten with whatever the shell prints.
bool haveProgram(const std::string& name, const fs::path& scratch)
{
    return runProgram({"sh", "-c", "command -v " + name}, scratch).exitCode == 0;
}

// Takes the entry's path as its argument and exits with 0 only if GLib could both load the entry
// and launch it. The launch doesn't wait for the program to do its work.
constexpr const char* launchWithGio = R"(
import sys
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio
info = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])
sys.exit(0 if info is not None and info.launch([], None) else 1)
)";

class XdgAutostart : public ::testing::Test {
protected:
    // Declared first because the paths below are built from it, and members are initialised in the
    // order of their declaration.
    ampette::test::TempDir temp;
    fs::path configHome = temp / "home" / ".config";
    fs::path systemDir = temp / "xdg";
    fs::path userEntry = configHome / "autostart" / "com.ampette.Ampette.desktop";
    fs::path systemEntry = systemDir / "autostart" / "com.ampette.Ampette.desktop";

    XdgLoginItemService service(const fs::path& exe = "/usr/bin/ampette")
    {
        // The first system folder is never created, so a system entry is found only if the search
        // goes on to the second.
        return XdgLoginItemService(configHome, {temp / "unused", systemDir}, exe);
    }
};

// Ends with a newline while still inside the [Desktop Entry] group, so tests can append further
// keys to it directly.
const std::string plainEntry = "[Desktop Entry]\nType=Application\nName=Ampette\nExec=/usr/bin/ampette\n";

} // namespace

TEST_F(XdgAutostart, RegisteredEntryIsValidAndStartsTheProgramWhateverItsPath)
{
    const bool validator = haveProgram("desktop-file-validate", temp / "probe");
    // Fails if Python or its GLib bindings are absent; the launching step is then left out and the
    // other checks still run.
    const bool gio = runProgram({"/usr/bin/python3", "-c", "import gi; gi.require_version('Gio', '2.0')"},
                                temp / "probe")
                         .exitCode == 0;
    if (!validator)
        std::cerr << "desktop-file-validate is missing: entries are not validated\n";

    // Each name holds characters that mean something to the shell, to Exec quoting or to field
    // codes, or that are outside ASCII. All rounds write the same user entry, so each registration
    // after the first has to replace an entry for another program.
    for (const std::string folder :
         {"bin", "My Apps", "it's \"quoted\"", "$HOME `id` back\\slash", "caf\xc3\xa9 100% sure"}) {
        SCOPED_TRACE(folder);
        const fs::path exe = temp / "programs" / folder / "ampette";
        // The script leaves a file beside itself, which shows that this very program was started
        // and not one at a wrongly split or expanded path.
        writeFile(exe, "#!/bin/sh\n: > \"$(dirname \"$0\")/started\"\n");
        fs::permissions(exe, fs::perms::owner_all);

        auto items = service(exe);
        ASSERT_EQ(items.registerItem(), std::nullopt);
        EXPECT_TRUE(items.isEnabled());
        // This is mode 0644: the owner may write, everybody may read, and nobody may execute.
        EXPECT_EQ(fs::status(userEntry).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
        if (validator) {
            const ProgramRun check = runProgram({"desktop-file-validate", userEntry.string()}, temp / "out");
            EXPECT_EQ(check.exitCode, 0) << check.output << readFile(userEntry);
        }
        // GLib finds a program whose path holds "%" only by its undoubled name, so such a path
        // can't be started by it at all.
        if (gio && folder.find('%') == std::string::npos) {
            ASSERT_EQ(runProgram({"/usr/bin/python3", "-c", launchWithGio, userEntry.string()}, temp / "out").exitCode,
                      0)
                << readFile(userEntry);
            // The script runs on its own after the launch, so its file may appear late; waiting
            // ends as soon as it is there.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!fs::exists(exe.parent_path() / "started") && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_TRUE(fs::exists(exe.parent_path() / "started")) << readFile(userEntry);
        }
    }
}

TEST_F(XdgAutostart, ExecIsQuotedThenFieldCodesThenStringEscapes)
{
    // A dollar sign shows the order: quoting makes it \$, then the string escape doubles the
    // backslash to \\$. One backslash becomes two and then four. A percent sign is only doubled,
    // as it needs no backslash in either step.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/usr/bin/ampette", R"("/usr/bin/ampette")"},
        {"/home/u/My \"App\"/run$1 100%", R"("/home/u/My \\"App\\"/run\\$1 100%%")"},
        {"/opt/a\\b/`c`", R"("/opt/a\\\\b/\\`c\\`")"},
    };
    for (const auto& [path, exec] : cases)
        EXPECT_EQ(XdgLoginItemService::execValue(path), exec) << path;
    // No value is given for an empty or relative path, for control characters, or for bytes that
    // are not UTF-8; 0xff occurs nowhere in valid UTF-8.
    for (const std::string bad : {"", "relative/ampette", "/opt/new\nline", "/opt/tab\there", "/opt/bad\xff"})
        EXPECT_EQ(XdgLoginItemService::execValue(bad), std::nullopt) << bad;
}

TEST_F(XdgAutostart, StatusFollowsTheEntryThatCounts)
{
    struct Case {
        const char* what;
        // An empty optional means that the file is not written at all, which differs from an entry
        // that is switched off.
        std::optional<std::string> user, system;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {"no entry", std::nullopt, std::nullopt, false},
        {"user entry", plainEntry, std::nullopt, true},
        {"user entry hidden", plainEntry + "Hidden=true\n", std::nullopt, false},
        {"user entry hidden, spaced", plainEntry + "Hidden = true\n", std::nullopt, false},
        {"user entry not hidden", plainEntry + "Hidden=false\n", std::nullopt, true},
        {"user entry off for GNOME", plainEntry + "X-GNOME-Autostart-enabled=false\n", std::nullopt, false},
        {"user entry on for GNOME", plainEntry + "X-GNOME-Autostart-enabled=true\n", std::nullopt, true},
        {"hidden in another group", plainEntry + "[Desktop Action x]\nHidden=true\n", std::nullopt, true},
        {"system entry", std::nullopt, plainEntry, true},
        {"system entry off for GNOME", std::nullopt, plainEntry + "X-GNOME-Autostart-enabled=false\n", false},
        {"user entry masks the system one", plainEntry + "Hidden=true\n", plainEntry, false},
        {"user entry beats a hidden system one", plainEntry, plainEntry + "Hidden=true\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both folders are cleared, or an entry from the row before would still count in this one.
        fs::remove_all(configHome);
        fs::remove_all(systemDir);
        if (c.user)
            writeFile(userEntry, *c.user);
        if (c.system)
            writeFile(systemEntry, *c.system);
        EXPECT_EQ(service().isEnabled(), c.enabled);
    }
}

TEST_F(XdgAutostart, AnEntryThatIsNoSmallFileIsUnreadableAndNeverHoldsUpTheStart)
{
    using ampette::test::inChild;
    // Making a FIFO or a link creates no parent folders, so the folder is made anew before the
    // entry is put into it.
    const auto replaceEntry = [this](const std::function<void()>& make) {
        fs::remove_all(configHome);
        fs::create_directories(userEntry.parent_path());
        make();
        // A system entry that would say "enabled" if the user's were skipped.
        writeFile(systemEntry, plainEntry);
    };
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const std::vector<Case> cases = {
        {"FIFO", [this] { ASSERT_EQ(::mkfifo(userEntry.c_str(), 0600), 0); }},
        {"link to an endless device", [this] { fs::create_symlink("/dev/zero", userEntry); }},
        {"sparse file larger than memory",
         [this] {
             // The file begins with a valid entry, so a reader that took only the first part would
             // wrongly say "enabled". The size set next is 1 TiB.
             writeFile(userEntry, plainEntry);
             ASSERT_EQ(::truncate(userEntry.c_str(), off_t{1} << 40), 0);
         }},
        {"one byte over the limit",
         [this] { writeFile(userEntry, plainEntry + std::string(ampette::fileLimit::autostartEntry - plainEntry.size() + 1, '\n')); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        replaceEntry(c.make);
        // Opening a FIFO for reading normally waits for a writer, so a blocking reader would run
        // into the 5 seconds and fail. The system entry says "enabled", so a false answer also
        // shows that the user's unreadable entry still masks it.
        EXPECT_TRUE(inChild([this] { return !service().isEnabled(); }, std::chrono::seconds(5)));
    }
    // Up to the limit it is read as usual.
    replaceEntry([this] { writeFile(userEntry, plainEntry + std::string(ampette::fileLimit::autostartEntry - plainEntry.size(), '\n')); });
    // Without the system entry, "enabled" can come only from the user's entry, whose size is now
    // exactly the limit.
    fs::remove(systemEntry);
    EXPECT_TRUE(service().isEnabled());
}

TEST_F(XdgAutostart, UnregisterRemovesTheEntryOrMasksASystemOne)
{
    auto items = service();
    EXPECT_EQ(items.unregisterItem(), std::nullopt); // nothing to remove
    ASSERT_EQ(items.registerItem(), std::nullopt);
    ASSERT_EQ(items.unregisterItem(), std::nullopt);
    EXPECT_FALSE(fs::exists(userEntry));
    EXPECT_FALSE(items.isEnabled());

    // Deleting the user's entry is no longer enough here, as the system one would take effect
    // again. Unregistering has to leave a user entry that hides it.
    writeFile(systemEntry, plainEntry);
    EXPECT_TRUE(items.isEnabled());
    ASSERT_EQ(items.unregisterItem(), std::nullopt);
    EXPECT_FALSE(items.isEnabled());
    // The newlines on both sides make sure that it is a whole line and not part of another key or
    // value.
    EXPECT_NE(readFile(userEntry).find("\nHidden=true\n"), std::string::npos);
    EXPECT_EQ(readFile(systemEntry), plainEntry);
    if (haveProgram("desktop-file-validate", temp / "probe")) {
        const ProgramRun check = runProgram({"desktop-file-validate", userEntry.string()}, temp / "out");
        EXPECT_EQ(check.exitCode, 0) << check.output;
    }
    // Registering again has to replace the hiding entry, not merely find that a file exists.
    ASSERT_EQ(items.registerItem(), std::nullopt);
    EXPECT_TRUE(items.isEnabled());
}

TEST_F(XdgAutostart, FailuresGiveADescription)
{
    // A regular file where a folder is needed fails for every user, even for root, whom missing
    // write permission would not stop.
    writeFile(temp / "blocker", "a regular file");
    XdgLoginItemService blocked(temp / "blocker" / "config", {systemDir}, "/usr/bin/ampette");
    const auto error = blocked.registerItem();
    ASSERT_TRUE(error);
    // The description has to name the path as well as the system's reason.
    EXPECT_NE(error->find((temp / "blocker").string()), std::string::npos) << *error;
    EXPECT_NE(error->find("Not a directory"), std::string::npos) << *error;
    EXPECT_FALSE(blocked.isEnabled());

    // The user's entry is a folder that can't be removed.
    writeFile(userEntry / "inside", "x");
    const auto removal = service().unregisterItem();
    ASSERT_TRUE(removal);
    EXPECT_NE(removal->find("Is a directory"), std::string::npos) << *removal;

    // Clears away the folder standing at the entry's path, so that the check for a missing entry
    // below means something.
    fs::remove_all(configHome);
    // Neither path has an Exec value, so registering has to fail before it leaves any entry
    // behind.
    for (const fs::path& exe : {fs::path(), fs::path("/opt/bad\nname/ampette")}) {
        const auto unwritable = service(exe).registerItem();
        ASSERT_TRUE(unwritable) << exe;
        EXPECT_FALSE(unwritable->empty());
        EXPECT_FALSE(fs::exists(userEntry));
    }
}
