/*
 * Checks how an account record is kept: the keychain store, the in-memory store, the JSON form and
 * the device key that signs. A fake keychain answers with queued status codes, so a refusal can be
 * staged on a chosen kind of call. When an item refuses to be changed, the store carries on under
 * a fresh item name remembered in user defaults, and the tests look at that name, the old item and
 * the log line together. The log belongs to the whole process, so a test takes the auth lines
 * before it acts and compares them with those found afterwards.
 */
#include "TovuCore/Account/AccountStore.h"
#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuPlatform/crypto/ByteEncoding.h"
#include "TovuPlatform/crypto/P256.h"
#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuPlatform/log/LogStore.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <regex>

namespace tovu {
namespace {

using platform::KeychainError;
using platform::LogEntry;
using platform::LogLevel;
using testing::TemporaryDirectory;

// The session ID is the part a test varies to tell saved records apart. The email is left absent
// so that comparing records also covers an optional field without a value.
StoredAccount sampleAccount(std::string session = "s-1") {
    return StoredAccount{std::move(session), "refresh-1", StoredDeviceKey::make(false),
                         TovuAccountProfile{"acct", "Ada", std::nullopt}};
}

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// A keychain in memory whose calls can be told to answer with a status instead of acting.
class FaultyKeychain : public AccountKeychain {
public:
    std::map<std::string, std::vector<std::uint8_t>> items;
    // A call takes one status from the front of its queue, and acts normally once the queue is
    // empty. With updateFaults set to {-25308}, the first update is refused and the second goes
    // through.
    std::deque<std::int32_t> updateFaults, addFaults, removeFaults;
    // Unlike the queues this is not used up: reads keep failing until it is reset.
    std::optional<std::int32_t> readFault;
    std::vector<std::string> calls;

    AccountKeychainRead read(const std::string& name) override {
        calls.push_back("read " + name);
        if (readFault) {
            return {*readFault, std::nullopt};
        }
        auto found = items.find(name);
        if (found == items.end()) {
            return {platform::KeychainStatus::itemNotFound, std::nullopt};
        }
        return {0, found->second};
    }
    std::int32_t add(const std::string& name, std::span<const std::uint8_t> data) override {
        calls.push_back("add " + name);
        // The fault is looked at before the items, so a refused call leaves the stored data as it
        // was.
        if (auto fault = take(addFaults)) {
            return *fault;
        }
        // As in the real keychain, add does not overwrite and update does not create. A store has
        // to use both to save a record whether or not an item exists.
        if (items.contains(name)) {
            return platform::KeychainStatus::duplicateItem;
        }
        items[name] = {data.begin(), data.end()};
        return 0;
    }
    std::int32_t update(const std::string& name, std::span<const std::uint8_t> data) override {
        calls.push_back("update " + name);
        if (auto fault = take(updateFaults)) {
            return *fault;
        }
        auto found = items.find(name);
        if (found == items.end()) {
            return platform::KeychainStatus::itemNotFound;
        }
        found->second.assign(data.begin(), data.end());
        return 0;
    }
    std::int32_t remove(const std::string& name) override {
        calls.push_back("remove " + name);
        if (auto fault = take(removeFaults)) {
            return *fault;
        }
        return items.erase(name) > 0 ? 0 : platform::KeychainStatus::itemNotFound;
    }

private:
    // No value means that the call should act as usual, so 0 in a queue is not the same as an
    // empty queue: it would report success without doing anything.
    static std::optional<std::int32_t> take(std::deque<std::int32_t>& faults) {
        if (faults.empty()) {
            return std::nullopt;
        }
        auto fault = faults.front();
        faults.pop_front();
        return fault;
    }
};

// Every line of the auth category the process's log holds, oldest first.
std::vector<LogEntry> authLines() {
    std::vector<LogEntry> lines;
    // Reads from the distant past on, so lines logged by earlier tests in the same process are
    // included. Compare with a snapshot instead of expecting an empty list.
    for (auto& entry : platform::LogStore::shared().entries(TovuLog::subsystem, Date::distantPast())) {
        if (entry.category == "auth") {
            lines.push_back(entry);
        }
    }
    return lines;
}

// The auth lines logged since `before` was taken. Lines of one moment cannot be told apart by
// their dates, and the ring drops its oldest lines when full, so the new lines are what follows
// the longest stretch at the start of now's lines that ends `before`.
std::vector<std::string> authLinesSince(const std::vector<LogEntry>& before) {
    auto now = authLines();
    // The stretch can be no longer than either list, which also keeps the iterators below in
    // range. Say before is A B C and the ring now holds B C D: three lines do not match, two do (B
    // C), and D is reported as new. If nothing matches, the overlap reaches 0 and all present
    // lines count as new.
    std::size_t overlap = std::min(before.size(), now.size());
    while (overlap > 0 && !std::equal(now.begin(), now.begin() + static_cast<long>(overlap),
                                      before.end() - static_cast<long>(overlap))) {
        --overlap;
    }
    std::vector<std::string> lines;
    for (std::size_t i = overlap; i < now.size(); ++i) {
        // The level goes in front of the message, so one comparison checks both.
        lines.push_back(std::string(platform::levelName(now[i].level)) + " " + now[i].message);
    }
    return lines;
}

class KeychainAccountStoreTest : public ::testing::Test {
protected:
    // Declared before the defaults, which keep their data in this folder, so that it exists before
    // them and is removed after them.
    TemporaryDirectory folder;
    platform::UserDefaults defaults{folder.path(), "app.tovu.mac"};
    std::shared_ptr<FaultyKeychain> keychain = std::make_shared<FaultyKeychain>();
    KeychainAccountStore store{keychain, std::make_shared<AccountKeychainItemName>(defaults, "default")};
    // Declared last, so anything logged while the store is being built is already in the snapshot.
    std::vector<LogEntry> started = authLines();
    std::optional<std::string> remembered() const { return defaults.string(AccountKeychainItemName::defaultsKey); }
};

// Matched against the whole name. "default" itself does not fit, and neither would a second suffix
// added to the first, as in default-0a1b2c3d-4e5f6071.
const std::regex freshName("default-[0-9a-f]{8}");

TEST_F(KeychainAccountStoreTest, SaveMovesToAFreshItemOnlyWhenTheOldOneRefuses) {
    struct Case {
        const char* what;
        bool existing;
        std::deque<std::int32_t> updateFaults, addFaults;
        std::optional<std::int32_t> thrown;  // status of the failure, if save fails
        bool moved;
        std::optional<std::int32_t> loggedStatus;
    };
    // A save first updates the current item and adds one if there is none. It moves to a fresh
    // name when the update is refused, or when the add reports a duplicate. In the fourth row the
    // update finds nothing (-25300) and the add then answers -25299; the log line names the first
    // status. In the last row the error thrown is the add's -34, not the refusal before it.
    const std::vector<Case> cases{
        {"first save on a fresh device", false, {}, {}, std::nullopt, false, std::nullopt},
        {"save over an existing item", true, {}, {}, std::nullopt, false, std::nullopt},
        {"update refused as locked", true, {-25308}, {}, std::nullopt, true, -25308},
        {"not found, then the add finds a duplicate", false, {}, {-25299}, std::nullopt, true, -25300},
        {"add under the current name fails", false, {}, {-34}, -34, false, std::nullopt},
        {"the fresh item cannot be added either", true, {-25308}, {-34}, -34, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own folder and defaults, because a fresh name remembered by one case
        // would be the starting name of the next.
        TemporaryDirectory caseFolder;
        platform::UserDefaults caseDefaults(caseFolder.path(), "app.tovu.mac");
        auto caseKeychain = std::make_shared<FaultyKeychain>();
        KeychainAccountStore caseStore(caseKeychain,
                                       std::make_shared<AccountKeychainItemName>(caseDefaults, "default"));
        const auto oldBytes = bytesOf("old record");
        if (c.existing) {
            caseKeychain->items["default"] = oldBytes;
        }
        caseKeychain->updateFaults = c.updateFaults;
        caseKeychain->addFaults = c.addFaults;
        const auto before = authLines();
        const auto account = sampleAccount();
        if (c.thrown) {
            try {
                caseStore.save(account);
                ADD_FAILURE() << "save did not fail";
            } catch (const KeychainError& error) {
                EXPECT_EQ(error.status(), *c.thrown);
                // -34 has no sentence of its own, so the text falls back to the number. The load
                // test shows a status that has one.
                EXPECT_EQ(std::string(error.what()), "Keychain access failed: OSStatus " + std::to_string(*c.thrown));
            }
            // A failed save remembers no new name, so the next attempt begins again with the
            // initial item.
            EXPECT_FALSE(caseDefaults.string(AccountKeychainItemName::defaultsKey));
            continue;
        }
        caseStore.save(account);
        const auto name = caseStore.itemName().current();
        if (c.moved) {
            EXPECT_TRUE(std::regex_match(name, freshName)) << name;
            EXPECT_EQ(caseDefaults.string(AccountKeychainItemName::defaultsKey), name);
            if (c.existing) {
                EXPECT_EQ(caseKeychain->items["default"], oldBytes) << "the refusing item is left alone";
            }
        } else {
            EXPECT_EQ(name, "default");
            EXPECT_FALSE(caseDefaults.string(AccountKeychainItemName::defaultsKey));
        }
        // Loading goes by the current name, so after a move this proves that the fresh item is
        // read and not the old bytes.
        EXPECT_EQ(caseStore.load(), account);
        auto lines = authLinesSince(before);
        if (c.loggedStatus) {
            ASSERT_EQ(lines.size(), 1U);
            EXPECT_EQ(lines[0], "notice The keychain refused to change the Tovu session (" +
                                    std::to_string(*c.loggedStatus) + "); kept it in a new item.");
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST_F(KeychainAccountStoreTest, TwoMovesMakeIndependentNamesFromTheInitialOne) {
    keychain->items["default"] = bytesOf("x");
    keychain->updateFaults = {-25308};
    store.save(sampleAccount());
    const auto first = store.itemName().current();
    // The first fault is used up. This one refuses the update of the item made by the first move,
    // which forces a second.
    keychain->updateFaults = {-25308};
    store.save(sampleAccount("s-2"));
    const auto second = store.itemName().current();
    EXPECT_TRUE(std::regex_match(first, freshName)) << first;
    EXPECT_TRUE(std::regex_match(second, freshName)) << second;
    EXPECT_NE(first, second);
    // Only the item under the newest name counts, although the two left behind are still in the
    // keychain.
    EXPECT_EQ(store.load()->sessionID, "s-2");
}

TEST_F(KeychainAccountStoreTest, ClearDeletesOrEmptiesOrMovesOnAndNeverThrows) {
    struct Case {
        const char* what;
        bool existing;
        std::deque<std::int32_t> removeFaults, updateFaults;
        const char* expectedLine;  // nullptr: nothing logged
        LogLevel level;
        bool moved;
    };
    // Clearing tries to delete the item, then to overwrite it with nothing, and at last gives the
    // name up. A missing item counts as cleared and logs nothing. The level shows how much was
    // left behind: a notice when the item was emptied, an error when the old record stays in it.
    const std::vector<Case> cases{
        {"no item", false, {}, {}, nullptr, LogLevel::notice, false},
        {"deleted", true, {}, {}, nullptr, LogLevel::notice, false},
        {"delete refused, emptied",
         true,
         {-25308},
         {},
         "The keychain refused to delete the Tovu session (-25308); emptied it instead.",
         LogLevel::notice,
         false},
        {"both refused",
         true,
         {-25308},
         {-25244},
         "The keychain refused to delete or empty the Tovu session (-25308, -25244); left it and moved to a new item.",
         LogLevel::error,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryDirectory caseFolder;
        platform::UserDefaults caseDefaults(caseFolder.path(), "app.tovu.mac");
        auto caseKeychain = std::make_shared<FaultyKeychain>();
        KeychainAccountStore caseStore(caseKeychain,
                                       std::make_shared<AccountKeychainItemName>(caseDefaults, "default"));
        if (c.existing) {
            caseStore.save(sampleAccount());
        }
        // Set after the save above, which would otherwise use up the update fault meant for
        // clear().
        caseKeychain->removeFaults = c.removeFaults;
        caseKeychain->updateFaults = c.updateFaults;
        const auto before = authLines();
        EXPECT_NO_THROW(caseStore.clear());
        // Holds in all four cases for different reasons: there is no item, or the item has zero
        // bytes, which do not read as a record, or the current name has moved on to one without an
        // item.
        EXPECT_EQ(caseStore.load(), std::nullopt);
        auto lines = authLinesSince(before);
        if (c.expectedLine == nullptr) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1U);
            EXPECT_EQ(lines[0], std::string(platform::levelName(c.level)) + " " + c.expectedLine);
        }
        const auto name = caseStore.itemName().current();
        EXPECT_EQ(std::regex_match(name, freshName), c.moved) << name;
        if (c.moved) {
            EXPECT_FALSE(caseKeychain->items.contains(name)) << "no item is made under the fresh name";
            EXPECT_TRUE(caseKeychain->items.contains("default")) << "the refusing item stays";
        }
    }
}

TEST_F(KeychainAccountStoreTest, LoadReadsOnlyWholeRecords) {
    const auto account = sampleAccount();
    nlohmann::json good = account;
    const std::string key = good["deviceKey"]["data"];
    struct Case {
        const char* what;
        std::string stored;
    };
    // Takes one member out of a copy, so the record is broken in that single way and the other
    // cases still start from a complete one.
    auto without = [&](const char* member) {
        nlohmann::json copy = good;
        copy.erase(member);
        return copy.dump();
    };
    // Stored data that cannot be read in full counts as no record and throws nothing, whether it
    // is cut short, of the wrong shape or wrong in a single member.
    const std::vector<Case> none{
        {"zero bytes", ""},
        {"not JSON", "{\"sessionID\":"},
        {"an array", "[]"},
        {"missing refreshToken", without("refreshToken")},
        {"missing profile", without("profile")},
        {"unknown key kind",
         [&] {
             auto copy = good;
             copy["deviceKey"]["kind"] = "hardware";
             return copy.dump();
         }()},
        {"key data not Base64",
         [&] {
             auto copy = good;
             copy["deviceKey"]["data"] = "not base64!";
             return copy.dump();
         }()},
        {"session ID a number",
         [&] {
             auto copy = good;
             copy["sessionID"] = 5;
             return copy.dump();
         }()},
    };
    for (const auto& c : none) {
        keychain->items["default"] = bytesOf(c.stored);
        EXPECT_EQ(store.load(), std::nullopt) << c.what;
    }
    // The unchanged record loads from the same item, so the cases above failed because of their
    // one change and not because of the set-up.
    keychain->items["default"] = bytesOf(good.dump());
    EXPECT_EQ(store.load(), account);

    // A refused read must not look like an empty store. It throws, so the caller can tell a locked
    // keychain from being signed out.
    keychain->readFault = -25308;
    try {
        store.load();
        ADD_FAILURE() << "a locked keychain must fail the load";
    } catch (const KeychainError& error) {
        EXPECT_EQ(error.status(), -25308);
        EXPECT_EQ(std::string(error.what()), "Keychain access failed: User interaction is not allowed.");
    }
    EXPECT_TRUE(authLinesSince(started).empty()) << "no record content is logged";
}

TEST(StoredAccount, JsonFormLeavesOutAbsentProfileFieldsAndReadsNullAsAbsent) {
    StoredAccount account{"sess", "tok", StoredDeviceKey{StoredDeviceKey::Kind::software, {1, 2, 3}},
                          TovuAccountProfile{"id-1", std::nullopt, std::nullopt}};
    nlohmann::json json = account;
    // The text can be compared as a whole because the JSON library keeps object members sorted by
    // name. The bytes 1, 2, 3 become AQID in Base64, and the absent name and email are left out
    // rather than written as null.
    EXPECT_EQ(
        json.dump(),
        R"({"deviceKey":{"data":"AQID","kind":"software"},"profile":{"id":"id-1"},"refreshToken":"tok","sessionID":"sess"})");
    EXPECT_EQ(json.get<StoredAccount>(), account);
    auto withNull = nlohmann::json::parse(R"({"id":"x","name":null,"email":"a@b.c"})").get<TovuAccountProfile>();
    EXPECT_EQ(withNull, (TovuAccountProfile{"x", std::nullopt, "a@b.c"}));
    // The ID is the one profile member that must be present; name and email may be missing or
    // null.
    EXPECT_THROW(nlohmann::json::parse(R"({"name":"x"})").get<TovuAccountProfile>(), nlohmann::json::exception);
    auto enclave = nlohmann::json::parse(R"({"kind":"secureEnclave","data":"AAEC"})").get<StoredDeviceKey>();
    EXPECT_EQ(enclave.kind, StoredDeviceKey::Kind::secureEnclave);
    EXPECT_EQ(nlohmann::json(enclave).get<StoredDeviceKey>(), enclave);
    // The kind has to match exactly, so a capital letter makes it unknown and reading throws.
    EXPECT_THROW(nlohmann::json::parse(R"({"kind":"Software","data":"AAEC"})").get<StoredDeviceKey>(),
                 nlohmann::json::exception);
}

TEST(InMemoryAccountStore, FailNextSaveFailsOnceWithStatusMinus36) {
    InMemoryAccountStore store;
    EXPECT_EQ(store.load(), std::nullopt);
    const auto first = sampleAccount("one");
    store.save(first);
    store.setFailNextSave(true);
    try {
        store.save(sampleAccount("two"));
        ADD_FAILURE() << "save did not fail";
    } catch (const KeychainError& error) {
        EXPECT_EQ(error.status(), -36);
    }
    // The flag clears itself when the save fails, and the earlier record stays in place. The next
    // save therefore works without a reset.
    EXPECT_FALSE(store.failNextSave());
    EXPECT_EQ(store.load(), first);
    store.save(sampleAccount("three"));
    EXPECT_EQ(store.load()->sessionID, "three");
    store.clear();
    EXPECT_EQ(store.load(), std::nullopt);
}

TEST(StoredDeviceKey, SoftwareKeysSignVerifiablyAndEnclaveRecordsFailToRestore) {
    auto key = StoredDeviceKey::make(true);
    // Even when made with true, the key is a software one here.
    EXPECT_EQ(key.kind, StoredDeviceKey::Kind::software);
    EXPECT_EQ(key.data.size(), 32U);
    auto publicKey = key.publicKey();
    // An uncompressed P-256 point: the byte 4, then 32 bytes each for the two coordinates, 65 in
    // all. It is derived from the stored private key, so asking again gives the same bytes.
    ASSERT_EQ(publicKey.size(), 65U);
    EXPECT_EQ(publicKey[0], 0x04);
    EXPECT_EQ(key.publicKey(), publicKey);
    const auto message = bytesOf("tovu-account/1\nrefresh\nc\ns");
    auto signature = key.sign(message);
    // The signature is the two 32-byte numbers one after the other. A DER-encoded one would be
    // longer and vary in length.
    EXPECT_EQ(signature.size(), 64U);
    EXPECT_TRUE(platform::p256Verify(publicKey, message, signature));

    // The first two are one byte short and one byte too long. The last has the bytes of the
    // working key, so it is refused for its kind alone.
    const std::vector<StoredDeviceKey> unusable{
        {StoredDeviceKey::Kind::software, std::vector<std::uint8_t>(31, 7)},
        {StoredDeviceKey::Kind::software, std::vector<std::uint8_t>(33, 7)},
        {StoredDeviceKey::Kind::software, std::vector<std::uint8_t>(32, 0)},
        {StoredDeviceKey::Kind::secureEnclave, key.data},
    };
    for (const auto& bad : unusable) {
        // Building such a record does not fail. The error comes on use, so both ways of using the
        // key are checked.
        EXPECT_THROW(bad.publicKey(), platform::CryptoError);
        EXPECT_THROW(bad.sign(message), platform::CryptoError);
    }
}

}  // namespace
}  // namespace tovu
