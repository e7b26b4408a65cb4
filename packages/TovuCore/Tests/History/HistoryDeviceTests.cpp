/*
 * Checks how a device gets its short id, which ids are accepted, and when a stored one is reused.
 * The id lives in a JSON file beside a key for the machine: identifier() returns it while both
 * fit, and otherwise overwrites the file with a newly minted id. When the folder cannot be made, a
 * call still returns an id but cannot keep it, so the next call returns a different one.
 */
#include "TovuCore/History/HistoryDevice.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "TovuPlatform/log/LogStore.h"
#include "TovuTestSupport/TemporaryDirectory.h"

namespace tovu {
namespace {

using tovu::testing::readFile;
using tovu::testing::writeFile;

std::string storedFile(const std::string& id, const std::string& hardware) {
    return nlohmann::json{{"id", id}, {"hardware", hardware}}.dump();
}

TEST(HistoryDeviceTests, MintsFromTheAlphabet) {
    for (int i = 0; i < 200; ++i) {
        const std::string id = HistoryDevice::mint();
        ASSERT_EQ(id.size(), 10u);
        EXPECT_EQ(id.find_first_of("lo01"), std::string::npos) << id;
        EXPECT_TRUE(HistoryDevice::isValid(id));
    }
}

TEST(HistoryDeviceTests, Validity) {
    // Letters outside ASCII are accepted, and the last entry has exactly 32 characters, the
    // longest length taken here.
    for (const char* valid : {"abc", "Ab9", "日本語", "café", "abcdefghijabcdefghijabcdefghij12"}) {
        EXPECT_TRUE(HistoryDevice::isValid(valid)) << valid;
    }
    // The second entry has 33 characters, one too many, and a lone 0xFF byte is not valid UTF-8.
    for (const char* invalid : {"", "abcdefghijabcdefghijabcdefghij123", "a-b", "a.b", "a b", "../x", "a/b", "\xff"}) {
        EXPECT_FALSE(HistoryDevice::isValid(invalid)) << invalid;
    }
}

TEST(HistoryDeviceTests, ReusesAValidIdOfThisMachineAndReplacesEverythingElse) {
    const std::string hardware = HistoryDevice::hardwareKey();
    tovu::testing::TemporaryDirectory folder;
    const auto file = folder / "history-device.json";

    writeFile(file, storedFile("abc", hardware));
    EXPECT_EQ(HistoryDevice::identifier(folder.path()), "abc");

    // The first three pair a bad id with the right key and the fourth a good id with a wrong key,
    // so either fault is enough by itself to cause a replacement.
    const std::pair<const char*, std::string> replaced[] = {
        {"empty id", storedFile("", hardware)},
        {"long id", storedFile(std::string(33, 'a'), hardware)},
        {"hyphen", storedFile("a-b", hardware)},
        {"another machine", storedFile("abc", "another machine's key")},
        {"not JSON", "nonsense"},
        {"no hardware", R"({"id":"abc"})"},
    };
    for (const auto& [name, contents] : replaced) {
        writeFile(file, contents);
        const std::string id = HistoryDevice::identifier(folder.path());
        // Minted ids have 10 characters, which tells a new id from the stored "abc".
        EXPECT_EQ(id.size(), 10u) << name;
        const auto stored = nlohmann::json::parse(readFile(file));
        EXPECT_EQ(stored["id"], id) << name;
        EXPECT_EQ(stored["hardware"], hardware) << name;
        // Stable from then on.
        EXPECT_EQ(HistoryDevice::identifier(folder.path()), id) << name;
    }
}

TEST(HistoryDeviceTests, AFolderThatCannotBeMadeGivesAFreshIdEachTimeAndLogs) {
    tovu::testing::TemporaryDirectory folder;
    // A regular file stands where a parent folder is needed, so "file/history" cannot be created.
    writeFile(folder / "file", "x");
    const Date before = Date::now().addingSeconds(-1);
    const auto unusable = folder / "file" / "history";
    const std::string first = HistoryDevice::identifier(unusable);
    const std::string second = HistoryDevice::identifier(unusable);
    EXPECT_NE(first, second);
    int logged = 0;
    for (const auto& entry : platform::LogStore::shared().entries("app.tovu.mac", before)) {
        if (entry.category == "vault" && entry.message.starts_with("Could not keep this device's history name: ")) {
            ++logged;
        }
    }
    // One entry is expected from each call; the store is shared, so further matching entries are
    // tolerated.
    EXPECT_GE(logged, 2);
}

}  // namespace
}  // namespace tovu
