/*
 * Exercises a store of named JSON values that keeps each suite in one file of a folder. Values go
 * in through set, setData and update and come back through typed readers, from the same instance,
 * a second one or another process. The file is what instances share, so the tests also look at its
 * permissions, inode, bytes and modification time. Registered defaults stay in memory and lie
 * beneath the stored values. Damaged files are put in place before the next change, because it is
 * that change, not reading, that moves them aside.
 */
#include "TovuPlatform/defaults/UserDefaults.h"

#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/Files.h"

#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace tovu::platform {
namespace {

using nlohmann::json;
using tovu::testing::readFile;
using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
namespace fs = std::filesystem;

constexpr const char* suiteName = "Q3XK7PZ2MV.app.tovu";

TEST(UserDefaults, TypedValuesAreReadBackByAnotherInstance) {
    TemporaryDirectory folder;
    UserDefaults writer(folder.path(), suiteName);
    // Holds a zero byte and bytes above 0x7f, which could not pass through a JSON string
    // unencoded.
    const std::vector<std::uint8_t> bytes = {0, 1, 0x7f, 0x80, 0xff};
    writer.set("title", "Groceries ✓");
    writer.set("count", 42);
    writer.set("ratio", 0.25);
    writer.set("enabled", true);
    writer.setData("key", bytes);
    writer.set("list", json::array({"a", 1, false}));
    writer.set("map", json{{"vault", "/home/ada/Notes"}, {"open", true}});

    UserDefaults reader(folder.path(), suiteName);
    EXPECT_EQ(reader.string("title"), "Groceries ✓");
    EXPECT_EQ(reader.integer("count"), 42);
    EXPECT_EQ(reader.doubleValue("ratio"), 0.25);
    EXPECT_TRUE(reader.boolValue("enabled"));
    EXPECT_EQ(reader.data("key"), bytes);
    EXPECT_EQ(reader.array("list"), json::array({"a", 1, false}));
    EXPECT_EQ(reader.dictionary("map"), (json{{"vault", "/home/ada/Notes"}, {"open", true}}));
    EXPECT_EQ(reader.dictionary("key"), std::nullopt) << "bytes are not a map";
    EXPECT_EQ(reader.data("title"), std::nullopt);

    // The reader has already read this key, so it must notice the change in the file and not
    // answer from what it saw earlier.
    writer.remove("count");
    EXPECT_EQ(reader.object("count"), std::nullopt);
    // For an absent key the number and boolean readers fall back to 0 and false, while the others
    // answer nullopt. Only object() and its like can tell "absent" from "zero".
    EXPECT_EQ(reader.integer("count"), 0);
    EXPECT_EQ(reader.string("absent"), std::nullopt);
    EXPECT_FALSE(reader.boolValue("absent"));

    // The file is readable and writable by its owner alone.
    EXPECT_EQ(itemInfo(writer.filePath()).permissions, 0600u);
    EXPECT_EQ(writer.filePath(), folder / (std::string(suiteName) + ".json"));
}

TEST(UserDefaults, TypedReadersConvertLikeThePlatform) {
    TemporaryDirectory folder;
    UserDefaults defaults(folder.path(), "app.tovu.mac");
    struct Case {
        json stored;
        bool boolean;
        std::int64_t integer;
        std::optional<std::string> text;
    };
    // Columns are the stored value and what it reads as: boolean, integer, text. Leading space is
    // skipped (" 42" gives 42) and fractions are cut toward zero (2.75 gives 2, -3.5 gives -3).
    // "YES" is true but has no digits, hence 0; "1e400", too large for a double, is true and 0 as
    // well. The {} in the text column is nullopt: booleans and arrays have no text form.
    const Case cases[] = {
        {"YES", true, 0, "YES"},     {"true", true, 0, "true"}, {"no", false, 0, "no"}, {"1", true, 1, "1"},
        {" 42", true, 42, " 42"},    {"0", false, 0, "0"},      {1, true, 1, "1"},      {0, false, 0, "0"},
        {2.75, true, 2, "2.75"},     {-3.5, true, -3, "-3.5"},  {true, true, 1, {}},    {json::array(), false, 0, {}},
        {"1e400", true, 0, "1e400"},
    };
    for (const Case& c : cases) {
        defaults.set("value", c.stored);
        EXPECT_EQ(defaults.boolValue("value"), c.boolean) << c.stored;
        EXPECT_EQ(defaults.integer("value"), c.integer) << c.stored;
        EXPECT_EQ(defaults.string("value"), c.text) << c.stored;
    }
}

TEST(UserDefaults, RegisteredValuesApplyOnlyWhileNothingIsStored) {
    TemporaryDirectory folder;
    UserDefaults defaults(folder.path(), "app.tovu.mac");
    defaults.registerDefaults(json{{"developerAgentTraces", true}, {"linkListCardSize", "small"}});
    EXPECT_TRUE(defaults.boolValue("developerAgentTraces"));
    // A stored false has to beat a registered true, so the lookup must ask whether the key is
    // stored, not whether its value is truthy.
    defaults.set("developerAgentTraces", false);
    EXPECT_FALSE(defaults.boolValue("developerAgentTraces"));
    EXPECT_EQ(defaults.string("linkListCardSize"), "small");
    // The set above has created the file, so this looks at real content.
    EXPECT_EQ(readFile(defaults.filePath()).find("linkListCardSize"), std::string::npos)
        << "registered values stay in memory";
}

TEST(UserDefaults, AMissingFileReadsEmptyAndReadingCreatesNothing) {
    TemporaryDirectory folder;
    // This folder does not exist yet. The first write creates it, open to its owner alone.
    UserDefaults defaults(folder / "preferences", "app.tovu.mac");
    EXPECT_EQ(defaults.object("TovuDeviceID"), std::nullopt);
    EXPECT_FALSE(fs::exists(folder / "preferences"));
    defaults.set("TovuDeviceID", "5A0E3C52-7D2B-4E0F-9E55-0C7B5B1A2D10");
    EXPECT_EQ(itemInfo(folder / "preferences").permissions, 0700u);
}

// Every write replaces the file and syncs it and its folder, so a change to what is already
// stored must not write at all; the file keeps its inode only while nothing replaced it.
TEST(UserDefaults, AChangeThatChangesNothingLeavesTheFileAlone) {
    TemporaryDirectory folder;
    UserDefaults defaults(folder.path(), suiteName);
    defaults.set("vault", "/home/ada/Notes");
    defaults.set("map", json{{"open", true}, {"count", 2}});
    struct stat before {};
    // Taken after the first two writes, so the inode is that of a file which already holds both
    // keys.
    ASSERT_EQ(::stat(defaults.filePath().c_str(), &before), 0);

    defaults.set("vault", "/home/ada/Notes");
    // The same map with its keys in another order: JSON objects compare by content, so this counts
    // as no change.
    defaults.set("map", json{{"count", 2}, {"open", true}});
    defaults.remove("absent");
    // Handing back the present value through update must be recognised as no change too, just as
    // removing an absent key is.
    defaults.update("vault", [](const auto& value) { return value; });
    struct stat after {};
    ASSERT_EQ(::stat(defaults.filePath().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "an unchanged value rewrote the file";

    defaults.set("absentBefore", nullptr);
    ASSERT_EQ(::stat(defaults.filePath().c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "a new key, even a null one, is a change";
    // A stored null is a value of its own and reads back as JSON null, whereas an absent key reads
    // as nullopt.
    EXPECT_EQ(defaults.object("absentBefore"), json(nullptr));
    defaults.remove("vault");
    EXPECT_EQ(defaults.object("vault"), std::nullopt);
}

// A file that does not hold a JSON object reads as empty, and the next change keeps it aside
// instead of writing over it.
TEST(UserDefaults, AnUnparsableFileIsSetAsideNeverOverwritten) {
    // Three ways to be unusable: cut off in the middle, valid JSON that is an array, and bytes
    // that are not UTF-8.
    const std::string brokenFiles[] = {"{\"half\": ", "[1, 2]", "\xff\xfe"};
    for (const std::string& broken : brokenFiles) {
        TemporaryDirectory folder;
        UserDefaults defaults(folder.path(), "app.tovu.mac");
        writeFile(defaults.filePath(), broken);
        EXPECT_EQ(defaults.object("half"), std::nullopt);
        EXPECT_EQ(readFile(defaults.filePath()), broken) << "reading leaves it alone";

        defaults.set("fresh", 1);
        EXPECT_EQ(readFile(folder / "app.tovu.mac.unreadable.json"), broken);
        EXPECT_EQ(defaults.integer("fresh"), 1);

        // Breaks the file a second time. The first copy already holds the plain ".unreadable"
        // name, so this one has to get the number 2 and not replace it.
        writeFile(defaults.filePath(), broken);
        defaults.set("again", 2);
        EXPECT_EQ(readFile(folder / "app.tovu.mac.unreadable 2.json"), broken) << "an earlier one stays too";
    }
}

TEST(UserDefaults, SomethingThatCannotBeReadIsSetAsideToo) {
    TemporaryDirectory folder;
    UserDefaults defaults(folder.path(), "app.tovu.mac");
    // A folder where the file belongs makes reading fail for a reason other than bad content. The
    // file inside it shows that it was moved whole, not emptied or deleted.
    fs::create_directory(defaults.filePath());
    writeFile(defaults.filePath() / "kept", "kept");
    defaults.set("fresh", true);
    EXPECT_EQ(readFile(folder / "app.tovu.mac.unreadable.json" / "kept"), "kept");
    EXPECT_TRUE(defaults.boolValue("fresh"));
}

// Two processes change the same suite at once; the lock makes every change survive.
TEST(UserDefaults, TwoProcessesShareASuiteWithoutLosingChanges) {
    TemporaryDirectory folder;
    constexpr int changes = 100;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child makes its own instance after the fork, so the two processes have just the
        // files in common. Their keys differ, so a lost change can only come from one writing back
        // an older copy of the whole file.
        UserDefaults defaults(folder.path(), suiteName);
        for (int i = 0; i < changes; ++i) {
            defaults.set("child." + std::to_string(i), i);
        }
        // Leaves without running destructors, so the child neither tears down its copy of the
        // temporary folder nor carries on with the tests.
        std::_Exit(0);
    }
    UserDefaults defaults(folder.path(), suiteName);
    for (int i = 0; i < changes; ++i) {
        defaults.set("parent." + std::to_string(i), i);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child has to be finished before its values are read. Exit status 0 shows that it reached
    // the end of its loop.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int i = 0; i < changes; ++i) {
        EXPECT_EQ(defaults.object("child." + std::to_string(i)), json(i));
        EXPECT_EQ(defaults.object("parent." + std::to_string(i)), json(i));
    }
}

TEST(UserDefaults, UpdatesInTwoProcessesLoseNoChange) {
    TemporaryDirectory folder;
    constexpr int changes = 100;
    // Both processes change one shared value. Reading and writing must happen under a single lock:
    // if both could read a total of 7, both would write 8 and one step would be lost. The sum of
    // 200 at the end shows that none was.
    const auto count = [&](UserDefaults& defaults, const std::string& who) {
        for (int i = 0; i < changes; ++i) {
            defaults.update("counts", [&](const std::optional<json>& present) {
                // Whichever process comes first finds no value yet and starts from an empty
                // object.
                json counts = present.value_or(json::object());
                counts[who] = i + 1;
                counts["total"] = counts.value("total", 0) + 1;
                return std::optional<json>(std::move(counts));
            });
        }
    };
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        UserDefaults defaults(folder.path(), suiteName);
        count(defaults, "child");
        std::_Exit(0);
    }
    UserDefaults defaults(folder.path(), suiteName);
    count(defaults, "parent");
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(defaults.object("counts"), (json{{"child", changes}, {"parent", changes}, {"total", 2 * changes}}));

    // Answering nothing leaves the file untouched.
    const auto before = fs::last_write_time(defaults.filePath());
    const std::string bytes = readFile(defaults.filePath());
    // The callback runs in both cases and is told whether the key is there; nullopt as its answer
    // means no change.
    defaults.update("counts", [](const std::optional<json>& present) {
        EXPECT_TRUE(present);
        return std::optional<json>();
    });
    defaults.update("absent", [](const std::optional<json>& present) {
        EXPECT_FALSE(present);
        return std::optional<json>();
    });
    EXPECT_EQ(readFile(defaults.filePath()), bytes);
    EXPECT_EQ(fs::last_write_time(defaults.filePath()), before);
}

TEST(UserDefaults, SuitesLiveInTheConfigurationFolder) {
    TemporaryDirectory folder;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied into a string because the pointer from getenv may no longer be valid after setenv.
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);

    std::unique_ptr<UserDefaults> suite = UserDefaults::suite(suiteName);
    ASSERT_NE(suite, nullptr);
    EXPECT_EQ(suite->filePath(), folder / "tovu" / "preferences" / "Q3XK7PZ2MV.app.tovu.json");
    // The suite name becomes a file name, so an empty name, a leading dot or a slash gives no
    // suite at all.
    for (std::string_view unusable : {"", ".hidden", "a/b"}) {
        EXPECT_EQ(UserDefaults::suite(unusable), nullptr) << unusable;
    }

    // The environment belongs to the whole process, so later tests need the old value back, or the
    // variable unset if it was unset.
    saved ? ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace tovu::platform
