/*
 * Exercises the JSON-backed defaults store through real files, and the lookup of the XDG
 * configuration folders. The usual path is to put contents on disk or save through one store, then
 * open another on the same path, so that the answer comes from the file and not from memory.
 * Opening is where unusable files are set aside under a .corrupt- name, and a later save creates
 * the proper file again. The tests therefore list the folder between those two steps, as its
 * entries change with each.
 */
#include "InChild.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "TextFiles.h"
#include "platform/ConfigFiles.h"
#include "platform/DefaultsStore_json.h"
#include "platform/FileContents.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <bit>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <random>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace ampette;
namespace fs = std::filesystem;
using ampette::test::inChild;
using ampette::test::ScopedEnv;
using nlohmann::json;

namespace {

// Lists one folder without descending. Directory order is unspecified, hence the sort; a missing
// folder makes the iterator throw.
std::vector<std::string> namesIn(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each test gets its own fixture object and so its own folder.
class JsonDefaults : public ::testing::Test {
protected:
    // Must stay declared before file, whose initializer uses it.
    ampette::test::TempDir temp;
    fs::path file = temp / "config" / "ampette" / "defaults.json";
};

} // namespace

TEST_F(JsonDefaults, EachKindSurvivesAReloadByANewStore)
{
    // The values sit where a text round trip easily loses something: escapes and UTF-8, both ends
    // of the 64-bit range, a double without a fraction that could return as an integer, the sign
    // of zero, and the smallest positive double.
    const std::vector<std::pair<std::string, DefaultsValue>> values = {
        {"text", DefaultsValue{std::string("Ampette \"quoted\" \\ caf\xc3\xa9 \n")}},
        {"empty text", DefaultsValue{std::string()}},
        {"zero", DefaultsValue{std::int64_t{0}}},
        {"most negative", DefaultsValue{std::int64_t{INT64_MIN}}},
        {"most positive", DefaultsValue{std::int64_t{INT64_MAX}}},
        {"whole double", DefaultsValue{1.0}},
        {"double", DefaultsValue{0.8}},
        {"tenth", DefaultsValue{0.1}},
        {"negative zero", DefaultsValue{-0.0}},
        {"huge double", DefaultsValue{1e300}},
        {"tiny double", DefaultsValue{5e-324}},
        {"true", DefaultsValue{true}},
        {"false", DefaultsValue{false}},
    };
    {
        // The inner scope ends this store before the next one opens the file, so nothing below can
        // come from its memory.
        JsonDefaultsStore store(file);
        for (const auto& [key, value] : values)
            store.setObject(key, value);
        store.setDouble("volume", 0.3);
        store.setBool("muted", true);
        // Same number, other kind: the double must replace the whole number.
        store.setObject("was whole", DefaultsValue{std::int64_t{1}});
        store.setDouble("was whole", 1.0);
        store.setObject("removed", DefaultsValue{true});
        // Setting an empty optional removes the key, just as removeObjectForKey() does below.
        store.setObject("removed", std::nullopt);
        store.setObject("also removed", DefaultsValue{true});
        store.removeObjectForKey("also removed");
    }
    JsonDefaultsStore reloaded(file);
    for (const auto& [key, value] : values) {
        SCOPED_TRACE(key);
        const auto back = reloaded.objectForKey(key);
        ASSERT_TRUE(back);
        // Comparing the variant index first catches a change of kind, such as 1.0 coming back as
        // the integer 1.
        ASSERT_EQ(back->index(), value.index());
        // Doubles are compared by their bits because -0.0 == 0.0 would hide a lost sign.
        if (const auto* d = std::get_if<double>(&value))
            EXPECT_EQ(std::bit_cast<std::uint64_t>(std::get<double>(*back)), std::bit_cast<std::uint64_t>(*d));
        else
            EXPECT_EQ(*back, value);
    }
    EXPECT_EQ(reloaded.objectForKey("volume"), DefaultsValue{0.3});
    EXPECT_EQ(reloaded.objectForKey("muted"), DefaultsValue{true});
    EXPECT_EQ(reloaded.objectForKey("was whole"), DefaultsValue{1.0});
    EXPECT_FALSE(reloaded.objectForKey("removed"));
    EXPECT_FALSE(reloaded.objectForKey("also removed"));
    EXPECT_FALSE(reloaded.objectForKey("never written"));
}

TEST_F(JsonDefaults, ForeignEntriesAreOfAnotherKindAndAreWrittenBack)
{
    // Holds kinds the store has no type for, and a whole number above INT64_MAX. The former read
    // as OtherKind, the latter as a double, which rounds it to 2 to the power 64.
    const json foreign = json::parse(R"({
        "list": [1, "a"], "map": {"k": true}, "nothing": null,
        "huge": 18446744073709551615, "integral float": 2.0, "theirs": "kept"
    })");
    writeFile(file, foreign.dump());
    JsonDefaultsStore store(file);
    EXPECT_EQ(store.objectForKey("list"), DefaultsValue{OtherKind{}});
    EXPECT_EQ(store.objectForKey("map"), DefaultsValue{OtherKind{}});
    EXPECT_EQ(store.objectForKey("nothing"), DefaultsValue{OtherKind{}});
    EXPECT_EQ(store.objectForKey("huge"), DefaultsValue{18446744073709551615.0});
    EXPECT_EQ(store.objectForKey("integral float"), DefaultsValue{2.0});
    EXPECT_FALSE(store.stringForKey("list"));
    EXPECT_FALSE(store.stringForKey("huge"));
    EXPECT_EQ(store.stringForKey("theirs"), "kept");

    // Saving one key rewrites the file, so the foreign entries must be carried along. Comparing
    // parsed values leaves key order and spacing free.
    store.setBool("muted", true);
    json expected = foreign;
    expected["muted"] = true;
    EXPECT_EQ(json::parse(readFile(file)), expected);
}

// Any number other than zero is true, and 0.5 shows that it isn't cut to an integer first. Text
// and lists give false even when the text says "true", and so does an absent key.
TEST_F(JsonDefaults, BoolForKeyConvertsNumbersOnly)
{
    writeFile(file, R"({"t": true, "one": 1, "zero": 0, "half": 0.5, "text": "true", "list": [1]})");
    JsonDefaultsStore store(file);
    EXPECT_TRUE(store.boolForKey("t"));
    EXPECT_TRUE(store.boolForKey("one"));
    EXPECT_FALSE(store.boolForKey("zero"));
    EXPECT_TRUE(store.boolForKey("half"));
    EXPECT_FALSE(store.boolForKey("text"));
    EXPECT_FALSE(store.boolForKey("list"));
    EXPECT_FALSE(store.boolForKey("absent"));
}

TEST_F(JsonDefaults, AFileThatIsNotAnObjectIsKeptAsideAndTheStoreStartsEmpty)
{
    // The suffix is eight digits, a T, six digits and a Z.
    const std::regex asideName(R"(defaults\.json\.corrupt-\d{8}T\d{6}Z)");
    // The cases cover text that is no JSON, valid JSON whose top value is no object, an empty
    // file, an object cut short and an object followed by extra text. The last two contain a voice
    // entry, which must not be salvaged.
    for (const std::string contents :
         {"not json at all", "[1, 2]", "\"text\"", "null", "", "{\"voice\": \"him\"", "{\"voice\": \"him\"} x"}) {
        SCOPED_TRACE(contents);
        // Clears what the previous round left, since the counts below include every name in the
        // folder.
        fs::remove_all(file.parent_path());
        writeFile(file, contents);
        {
            JsonDefaultsStore store(file);
            EXPECT_FALSE(store.objectForKey("voice"));
            const auto names = namesIn(file.parent_path());
            // Exactly one name means the file was moved and not copied. The assertion is fatal
            // because names[0] is used next.
            ASSERT_EQ(names.size(), 1u);
            EXPECT_TRUE(std::regex_match(names[0], asideName)) << names[0];
            EXPECT_EQ(readFile(file.parent_path() / names[0]), contents);
            store.setObject("voice", DefaultsValue{std::string("her")});
        }
        EXPECT_EQ(JsonDefaultsStore(file).stringForKey("voice"), "her");
        // The file set aside remains beside the newly saved one.
        EXPECT_EQ(namesIn(file.parent_path()).size(), 2u);
    }
}

TEST_F(JsonDefaults, AFifoInPlaceOfTheFileNeverHoldsUpTheStartAndIsSetAside)
{
    fs::create_directories(file.parent_path());
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer. Loading on another thread lets the
    // test notice that after five seconds.
    auto loading = std::async(std::launch::async, [this] { return JsonDefaultsStore(file).objectForKey("voice"); });
    if (loading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Give the stuck reader an end of file, so the test ends either way.
        const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
        // Opening for writing without blocking fails if nobody reads. If it succeeds, closing it
        // at once is what gives the reader its end of file.
        if (writer >= 0)
            ::close(writer);
        // The future from std::async waits in its destructor anyway, so the loader has to be
        // released before FAIL() returns.
        loading.wait();
        FAIL() << "loading blocked on the FIFO";
    }
    EXPECT_FALSE(loading.get());
    const auto names = namesIn(file.parent_path());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_NE(names[0].find(".corrupt-"), std::string::npos) << names[0];
}

namespace {

// Whether opening the store set the file aside, started empty, and can save again.
bool setAsideOnOpen(const fs::path& file)
{
    JsonDefaultsStore store(file);
    // Listed before the save below, which would add defaults.json and make the count two.
    const auto names = namesIn(file.parent_path());
    const bool asideAlone = names.size() == 1 && names[0].find(".corrupt-") != std::string::npos;
    const bool empty = !store.objectForKey("voice");
    store.setObject("voice", DefaultsValue{std::string("her")});
    return asideAlone && empty && JsonDefaultsStore(file).stringForKey("voice") == "her";
}

} // namespace

TEST_F(JsonDefaults, AFileOverTheLimitsIsSetAsideLikeAnUnreadableOne)
{
    // Builds an object of exactly the given depth: for 3 the inner value is [[]], two arrays
    // inside the object. The depth must be at least 1, or the subtraction wraps around.
    const auto nested = [](std::size_t depth) {
        // The top object counts as one level.
        return "{\"voice\": \"him\", \"theirs\": " + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    // Trailing spaces keep the JSON valid, so size alone decides. The object takes 16 bytes, and a
    // smaller size would wrap around.
    const auto padded = [](std::size_t size) {
        const std::string object = R"({"voice": "him"})";
        return object + std::string(size - object.size(), ' ');
    };
    struct Case {
        const char* name;
        std::string contents;
        bool kept;
    };
    // Each limit is tested on both sides, exactly at it and just beyond, so a shift by one in
    // either direction fails.
    const std::vector<Case> cases = {
        {"deepest allowed", nested(JsonDefaultsStore::maxDepth), true},
        {"one level deeper", nested(JsonDefaultsStore::maxDepth + 1), false},
        // Brackets inside a string are no nesting.
        {"brackets in text", R"({"voice": "him", "theirs": ")" + std::string(1000, '[') + "\"}", true},
        // About 200 KB; it once made the first save recurse once a level until the stack ran out.
        {"100000 deep", nested(100'000), false},
        {"largest allowed", padded(fileLimit::settings), true},
        {"one byte larger", padded(fileLimit::settings + 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // setAsideOnOpen() accepts only a single name in the folder, so files from the previous
        // case have to go first.
        fs::remove_all(file.parent_path());
        writeFile(file, c.contents);
        if (c.kept)
            EXPECT_EQ(JsonDefaultsStore(file).stringForKey("voice"), "him");
        else
            EXPECT_TRUE(inChild([this] { return setAsideOnOpen(file); }));
    }
}

TEST_F(JsonDefaults, ASparseFileLargerThanMemoryIsSetAsideWithoutBeingRead)
{
    writeFile(file, R"({"voice": "him"})");
    // Extends the file to 1 TiB without filling the disk; the cast keeps the shift from
    // overflowing an int. The start is still valid JSON, so the length has to be what rejects it.
    ASSERT_EQ(::truncate(file.c_str(), off_t{1} << 40), 0);
    EXPECT_TRUE(inChild([this] { return setAsideOnOpen(file); }));
}

TEST_F(JsonDefaults, NestedForeignValuesAreWrittenWithoutIndentationPerLevel)
{
    // Deep and wide: indented a level at a time, each of the 10,000 numbers would take its own
    // line of over a hundred spaces.
    const std::size_t depth = JsonDefaultsStore::maxDepth - 1;
    std::string list;
    for (int i = 0; i < 10'000; ++i)
        list += i == 0 ? "0" : ",0";
    const std::string contents = "{\"theirs\": " + std::string(depth - 1, '[') + "[" + list + "]" +
                                 std::string(depth - 1, ']') + "}";
    writeFile(file, contents);
    {
        JsonDefaultsStore store(file);
        // Any change will do here; it makes the store write out the nested value it loaded.
        store.setBool("muted", true);
    }
    const std::string written = readFile(file);
    // The list is about 20 KB. Indenting each number by over a hundred spaces would add more than
    // 1 MB, far beyond twice the input.
    EXPECT_LT(written.size(), 2 * contents.size());
    json expected = json::parse(contents);
    expected["muted"] = true;
    EXPECT_EQ(json::parse(written), expected);
    // One entry a line, as before.
    EXPECT_EQ(JsonDefaultsStore::serialize(json::parse(R"({"a": 1, "b": [1, {"c": 0.5}]})")),
              "{\n  \"a\": 1,\n  \"b\": [1,{\"c\":0.5}]\n}\n");
    // An empty object stays on one line but still ends with a newline.
    EXPECT_EQ(JsonDefaultsStore::serialize(json::object()), "{}\n");
}

TEST_F(JsonDefaults, ASecondCorruptFileDoesNotReplaceTheFirstOneSetAside)
{
    writeFile(file, "first");
    // The constructor alone sets the file aside, which frees the path for the second one.
    JsonDefaultsStore first(file);
    writeFile(file, "second");
    // Both openings can fall within the same second, where a name built from the time alone would
    // be the same. The second file must still get a name of its own.
    JsonDefaultsStore second(file);
    std::vector<std::string> contents;
    for (const auto& name : namesIn(file.parent_path()))
        contents.push_back(readFile(file.parent_path() / name));
    // Sorted by content, because the order of the names needn't follow the order of the two
    // openings.
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"first", "second"}));
}

TEST_F(JsonDefaults, MissingFoldersAreCreatedPrivate)
{
    JsonDefaultsStore store(file);
    EXPECT_FALSE(fs::exists(file.parent_path())); // reading alone creates nothing
    store.setBool("muted", false);
    // Both folder levels the store had to create are checked. The mask compares the whole mode, so
    // set-ID and sticky bits would fail as well.
    for (const auto& dir : {file.parent_path(), file.parent_path().parent_path()})
        EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all) << dir;
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(JsonDefaults, AFailedWriteLeavesNoTemporaryAndKeepsTheValueForThisRun)
{
    // Opened while the path is still free, so the trouble arises in saving and not in loading.
    JsonDefaultsStore store(file);
    // A non-empty folder where the file goes: the final rename fails.
    writeFile(file / "occupied", "x");
    store.setBool("muted", true);
    // The blocking folder is the only entry left, so the temporary file was removed after the
    // failed rename.
    EXPECT_EQ(namesIn(file.parent_path()), std::vector<std::string>{"defaults.json"});
    EXPECT_EQ(store.objectForKey("muted"), DefaultsValue{true});
}

// Kills a saving process at random moments, 200 times over the same file. Each child starts from
// what the last one left, so a broken file would also show as one set aside by the next round.
TEST_F(JsonDefaults, AWriterKilledAtAnyMomentNeverLeavesABrokenFile)
{
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delayMicroseconds(0, 3000);
    for (int round = 0; round < 200; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child never leaves this branch. Its loop has no exit, so it can't run on into the
        // parent's assertions.
        if (child == 0) {
            JsonDefaultsStore store(file);
            // Large entries of changing size, so that a kill often lands inside a write.
            const std::string filler(64 * 1024, 'x');
            for (std::int64_t i = 0;; ++i) {
                // The length runs from 16 KiB to just under 64 KiB, within the filler: i = 0 gives
                // 16384 characters and i = 1 gives 24303.
                store.setObject("filler", DefaultsValue{filler.substr(0, 16 * 1024 + (i * 7919) % (48 * 1024))});
                store.setDouble("volume", static_cast<double>(i) / 7.0);
            }
        }
        usleep(static_cast<useconds_t>(delayMicroseconds(random)));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Confirms that the signal ended the child, not an exit of its own.
        ASSERT_TRUE(WIFSIGNALED(status));
        // The delay may be close to zero, so a child can die before its first save is complete.
        // Having no file is then a valid outcome.
        if (!fs::exists(file))
            continue;
        // With exceptions off, broken text gives a discarded value, which is_object() rejects, so
        // the failure can name its round.
        const json parsed = json::parse(readFile(file), nullptr, false);
        ASSERT_TRUE(parsed.is_object()) << "round " << round;
        // Only .corrupt- names count as failures; a temporary file left by a killed writer is
        // allowed.
        for (const auto& name : namesIn(file.parent_path()))
            ASSERT_EQ(name.find(".corrupt-"), std::string::npos) << "round " << round;
    }
}

TEST(ConfigFolders, StandardPathFollowsXdgConfigHome)
{
    struct Case {
        std::optional<std::string> configHome;
        std::string expected;
    };
    // Only an absolute XDG_CONFIG_HOME is used. Unset, empty and relative values all fall back to
    // .config under HOME.
    const std::vector<Case> cases = {
        {"/elsewhere/cfg", "/elsewhere/cfg/ampette/defaults.json"},
        {std::nullopt, "/home/someone/.config/ampette/defaults.json"},
        {"", "/home/someone/.config/ampette/defaults.json"},
        {"relative/cfg", "/home/someone/.config/ampette/defaults.json"},
    };
    ScopedEnv home("HOME", "/home/someone");
    for (const auto& c : cases) {
        ScopedEnv configHome("XDG_CONFIG_HOME", c.configHome);
        EXPECT_EQ(JsonDefaultsStore::standardPath(), fs::path(c.expected));
    }
}

TEST(ConfigFolders, ConfigDirsKeepAbsoluteEntriesInOrder)
{
    {
        // Of the four entries, the relative one and the empty one between the two colons are
        // dropped, and the rest keep their order.
        ScopedEnv dirs("XDG_CONFIG_DIRS", "/a:relative::/b/c");
        EXPECT_EQ(xdgConfigDirs(), (std::vector<fs::path>{"/a", "/b/c"}));
    }
    // An empty variable counts as unset, and both give the single default folder.
    for (const auto& unset : {std::optional<std::string>(), std::optional<std::string>("")}) {
        ScopedEnv dirs("XDG_CONFIG_DIRS", unset);
        EXPECT_EQ(xdgConfigDirs(), std::vector<fs::path>{"/etc/xdg"});
    }
}
