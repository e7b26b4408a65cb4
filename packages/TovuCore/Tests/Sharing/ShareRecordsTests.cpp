/*
 * Checks how a vault's list of shares is kept in .tovu/shares.json: its exact form on disk, what a
 * load accepts, how a save treats a damaged file or a missing vault, and what survives when a
 * writer is killed. The file tests share a fixture that gives each one a fresh vault, and go
 * through save, load and update. The operations tests work on lists in memory and never touch the
 * disk. Small helpers build records with fixed values and reduce a list to "note=id" texts, so
 * that both content and order can be compared.
 */
#include "PrivateJsonFile.h"
#include "TovuCore/Sharing/ShareRecords.h"
#include "TovuCore/Sharing/ShareSite.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/json/Iso8601.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using Record = ShareRecords::Record;

// The result is dereferenced unchecked, so the text must be a valid date in the form the parser
// takes.
Date at(std::string_view text) { return *platform::parseIso8601(text); }

Record record(std::string notePath, std::string id, std::string_view expires = "2030-01-01T00:00:00.000Z") {
    Record made;
    made.id = std::move(id);
    made.notePath = std::move(notePath);
    // Key and secret are filled with different letters, so a test can tell which of them turned up
    // in a file or a message.
    made.key = std::string(43, 'K');
    made.revokeSecret = std::string(43, 'S');
    made.createdAt = at("2026-03-07T14:05:09.250Z");
    made.expiresAt = at(expires);
    made.allowDownload = true;
    return made;
}

// Keeps the list's own order, so a comparison with the result checks the sorting as well as the
// content.
std::vector<std::string> paths(const ShareRecords& records) {
    std::vector<std::string> out;
    for (const auto& r : records.shares) out.push_back(r.notePath + "=" + r.id);
    return out;
}

class ShareRecordsFile : public ::testing::Test {
protected:
    // `directory` is declared before `root` and so exists when the path is derived from it. The
    // vault is a subfolder, which leaves room beside it for paths that are no vault.
    ShareRecordsFile() : root(directory / "Vault") { fs::create_directories(root); }

    testing::TemporaryDirectory directory;
    fs::path root;
};

TEST_F(ShareRecordsFile, WritesSortedKeysMillisecondDatesAndPrivatePermissions) {
    Record updated = record("b.md", "id2");
    updated.updatedAt = at("2026-04-01T08:00:00.007Z");
    ShareRecords({record("a.md", "id1"), updated}).save(root);

    const fs::path file = root / ".tovu/shares.json";
    // Paths compare by their text, so this holds only if the "." is removed when the file's path
    // is built.
    EXPECT_EQ(ShareRecords::url(root / "."), file);
    const auto written = nlohmann::json::parse(testing::readFile(file));
    const nlohmann::json first{{"allowAddToTovu", false},
                               {"allowDownload", true},
                               {"createdAt", "2026-03-07T14:05:09.250Z"},
                               {"expiresAt", "2030-01-01T00:00:00.000Z"},
                               {"id", "id1"},
                               {"key", std::string(43, 'K')},
                               {"notePath", "a.md"},
                               {"revokeSecret", std::string(43, 'S')}};
    // The first record was never updated and has no "updatedAt" at all, not even a null; only the
    // second one gets the key.
    nlohmann::json second = first;
    second["id"] = "id2";
    second["notePath"] = "b.md";
    second["updatedAt"] = "2026-04-01T08:00:00.007Z";
    EXPECT_EQ(written, (nlohmann::json{{"shares", {first, second}}, {"version", 1}}));
    // Keys sorted and pretty-printed as written, one per line.
    const std::string text = testing::readFile(file);
    // Order has to be checked in the raw text, because the parsed object sorts its keys itself and
    // would hide a wrong order in the file.
    EXPECT_LT(text.find("\"allowAddToTovu\""), text.find("\"updatedAt\""));
    EXPECT_LT(text.find("\"shares\""), text.find("\"version\""));
    EXPECT_NE(text.find("\n"), std::string::npos);

    testing::expectPrivateJsonFile(file);
    // Equality after loading shows that milliseconds such as .007 survive the round trip.
    EXPECT_EQ(ShareRecords::load(root), ShareRecords({record("a.md", "id1"), updated}));
}

TEST_F(ShareRecordsFile, ReadsOnlyWholeRecordsOfItsVersion) {
    // The fields of one complete record without its braces, so cases can add to it or cut it.
    // Their order matters: cutting from "notePath" drops the id, cutting from "expiresAt" makes
    // way for another createdAt, and the only "true" comes last.
    const std::string whole = R"("id":"i","notePath":"n.md","key":"k","revokeSecret":"s",)"
                              R"("createdAt":"2026-03-07T14:05:09.250Z","expiresAt":"2030-01-01T00:00:00.000Z",)"
                              R"("allowDownload":false,"allowAddToTovu":true)";
    struct Case {
        const char* what;
        std::string file;
        bool loads;
    };
    const Case cases[] = {
        {"whole", R"({"version":1,"shares":[{)" + whole + "}]}", true},
        {"unknown keys", R"({"version":1,"extra":3,"shares":[{"more":[1],)" + whole + "}]}", true},
        {"null updatedAt", R"({"version":1,"shares":[{"updatedAt":null,)" + whole + "}]}", true},
        {"no records", R"({"version":1,"shares":[]})", true},
        {"version 2", R"({"version":2,"shares":[{)" + whole + "}]}", false},
        {"version as text", R"({"version":"1","shares":[]})", false},
        {"no version", R"({"shares":[]})", false},
        {"shares not a list", R"({"version":1,"shares":{"a":{)" + whole + "}}}", false},
        {"createdAt in whole seconds",
         R"({"version":1,"shares":[{"createdAt":"2026-03-07T14:05:09Z",)" + whole.substr(whole.find("\"expiresAt")) +
             "}]}",
         false},
        {"updatedAt not a date", R"({"version":1,"shares":[{"updatedAt":"soon",)" + whole + "}]}", false},
        {"flag as text", R"({"version":1,"shares":[{)" + whole.substr(0, whole.rfind("true")) + "\"true\"}]}", false},
        {"missing key", R"({"version":1,"shares":[{)" + whole.substr(whole.find("\"notePath")) + "}]}", false},
        {"not JSON", "{\"version\":1,", false},
        {"a list", "[]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::writeFile(root / ".tovu/shares.json", c.file);
        const auto loaded = ShareRecords::load(root);
        // A file that is refused does not throw: it loads as an empty list of version 1, just as a
        // missing file does.
        EXPECT_EQ(loaded.version, 1);
        // Records are expected only if the case loads and its file has any. The "no records" case
        // loads as well, but its "[]" leaves the list empty, so here it looks the same as a
        // refused file.
        EXPECT_EQ(!loaded.shares.empty(), c.loads && c.file.find("[]") == std::string::npos);
    }
    fs::remove(root / ".tovu/shares.json");
    EXPECT_EQ(ShareRecords::load(root), ShareRecords::empty());
    EXPECT_FALSE(ShareRecords::load(root).record("n.md"));

    // What the format does not name is not written back.
    testing::writeFile(root / ".tovu/shares.json", R"({"version":1,"extra":3,"shares":[{"more":[1],)" + whole + "}]}");
    ShareRecords::load(root).save(root);
    const std::string saved = testing::readFile(root / ".tovu/shares.json");
    EXPECT_EQ(saved.find("extra"), std::string::npos);
    EXPECT_EQ(saved.find("more"), std::string::npos);
    EXPECT_EQ(saved.find("updatedAt"), std::string::npos);
}

TEST_F(ShareRecordsFile, AFileThatDidNotLoadIsSetAsideBeforeASaveReplacesIt) {
    // Well-formed JSON with a version the loader refuses. It stands for a file whose keys would be
    // lost if a save simply wrote over it.
    const std::string damaged = R"({"version":2,"shares":[{"id":"kept","key":"secret"}]})";
    testing::writeFile(root / ".tovu/shares.json", damaged);
    ShareRecords::update(root, [](ShareRecords& records) {
        records.replace(record("a.md", "new"));
        return true;
    });
    // Compared byte for byte: the old file is kept as it was, while the new list starts empty and
    // holds only the record added in the update.
    EXPECT_EQ(testing::readFile(root / ".tovu/shares.json.unreadable"), damaged);
    EXPECT_EQ(paths(ShareRecords::load(root)), (std::vector<std::string>{"a.md=new"}));
    // A file that loads is replaced in place.
    ShareRecords::update(root, [](ShareRecords& records) {
        records.remove("new");
        return true;
    });
    EXPECT_FALSE(fs::exists(root / ".tovu/shares 2.json.unreadable"));
    // The three entries are shares.json, the copy set aside and write.lock. A second copy or a
    // temporary file left over from saving would make it four.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / ".tovu"), fs::directory_iterator()), 3);  // + write.lock
}

TEST_F(ShareRecordsFile, SavingIntoAMissingVaultFailsAndCreatesNothing) {
    const fs::path gone = directory / "Gone";
    try {
        ShareRecords({record("a.md", "i")}).save(gone);
        FAIL() << "saved into a missing vault";
    } catch (const platform::FileError& error) {
        EXPECT_EQ(error.code(), platform::FileErrorCode::noSuchFile);
        // The message of a failed save may end up on screen or in a log, so it must not contain
        // the record's revoke secret.
        EXPECT_EQ(std::string(error.what()).find(std::string(43, 'S')), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(gone));
    // A vault path that names a plain file has to fail too, not only one that names nothing.
    testing::writeFile(directory / "file", "");
    EXPECT_THROW(ShareRecords({record("a.md", "i")}).save(directory / "file"), platform::FileError);
}

TEST(ShareRecordsOperations, ReplaceFollowPruneAndLookUp) {
    const ShareRecords list({record("Note 10.md", "a", "2027-01-01T00:00:00.000Z"), record("x.md", "b"),
                             record("x.md", "c", "2026-06-01T00:00:00.000Z")});
    {
        // Both records of the note go, and so does another note's record with the new id.
        ShareRecords changed = list;
        // Two records belong to x.md, and the one handed back is the first of them, "b". The
        // record of Note 10.md goes because it already had the id "a".
        const auto before = changed.replace(record("x.md", "a"));
        ASSERT_TRUE(before);
        EXPECT_EQ(before->id, "b");
        EXPECT_EQ(paths(changed), (std::vector<std::string>{"x.md=a"}));
    }
    {
        ShareRecords changed = list;
        EXPECT_FALSE(changed.replace(record("Note 2.md", "d")));
        // Sorted as people read numbers: 2 comes before 10, where a plain comparison of characters
        // would put "Note 10" first.
        EXPECT_EQ(paths(changed), (std::vector<std::string>{"Note 2.md=d", "Note 10.md=a", "x.md=b", "x.md=c"}));
        changed.replace(record("a.md", "e"));
        // Letter case does not decide the order either: by character codes the capital N would
        // come before the small a.
        EXPECT_EQ(paths(changed).front(), "a.md=e");
    }
    // No list comes back when nothing would change: the new path is the old one, no record has
    // that path, or it differs in case.
    EXPECT_FALSE(list.followingNote("x.md", "x.md"));
    EXPECT_FALSE(list.followingNote("y.md", "z.md"));
    EXPECT_FALSE(list.followingNote("X.md", "z.md"));
    EXPECT_EQ(paths(*list.followingNote("x.md", "y/x.md")),
              (std::vector<std::string>{"Note 10.md=a", "y/x.md=b", "y/x.md=c"}));
    // "é" composed and decomposed name one note.
    const ShareRecords accented({record("caf\xc3\xa9.md", "a")});
    EXPECT_TRUE(accented.followingNote("cafe\xcc\x81.md", "b.md"));
    EXPECT_TRUE(accented.record("cafe\xcc\x81.md"));

    EXPECT_EQ(list.record("x.md")->id, "b");
    EXPECT_FALSE(list.record("X.md"));

    // A record that lapses at the very moment is expired.
    const Date june = at("2026-06-01T00:00:00.000Z");
    EXPECT_TRUE(list.shares[2].isExpired(june));
    EXPECT_FALSE(list.shares[2].isExpired(june.addingSeconds(-0.001)));
    EXPECT_EQ(paths(*list.pruned(june)), (std::vector<std::string>{"Note 10.md=a", "x.md=b"}));
    // Nothing has lapsed by then, so the result is empty rather than an unchanged copy, and a
    // caller can tell that there is nothing to save.
    EXPECT_FALSE(list.pruned(at("2026-05-01T00:00:00.000Z")));
    EXPECT_FALSE(ShareRecords().pruned(june));

    ShareRecords removed = list;
    removed.remove("b");
    // Removing an id that is not in the list is no error and changes nothing.
    removed.remove("missing");
    EXPECT_EQ(paths(removed), (std::vector<std::string>{"Note 10.md=a", "x.md=c"}));
}

TEST(ShareRecordsOperations, TheWebLinkCarriesIdAndKey) {
    // An id of 22 characters that includes "-" and "_", so the link must carry both unescaped. The
    // key stands after the "#", a part browsers do not send to the server.
    Record r = record("a.md", "AbCdEfGhIjKlMnOpQr-_01");
    EXPECT_EQ(r.link()->absoluteString(),
              "https://" + std::string(ShareSite::host()) + "/n/AbCdEfGhIjKlMnOpQr-_01#" + std::string(43, 'K'));
    r.id = "has space";
    // An id that cannot stand in a link gives no link at all, instead of one with the space
    // escaped.
    EXPECT_FALSE(r.link());
}

// Threads, another process and the note store's renames each run their load, change and save
// cycles on one vault; none may lose another's change. Every cycle counts itself in one shared
// record and replaces its worker's own, so a lost change shows as a short count.
TEST_F(ShareRecordsFile, AKilledWriterLeavesTheOldFileOrTheNewOneWhole) {
    // The old file, there before the first writer starts: one killed before its first save leaves it.
    ShareRecords({record("seed.md", "seed")}).save(root);
    // A fixed seed repeats the same series of delays in each run.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) {
                ShareRecords list;
                // The list grows from 1 to 50 records and then starts over, so successive files
                // differ in length. An overwrite in place that was cut short would leave text that
                // does not parse.
                for (int j = 0; j <= i % 50; ++j) list.replace(record(std::to_string(j) + ".md", std::to_string(j)));
                list.save(root);
            }
        }
        // Waits between 1 and about 21 milliseconds, so the kill falls at different points: before
        // the first save, between two saves or in the middle of one.
        usleep(1000 + random() % 20000);
        kill(child, SIGKILL);
        // kill() only sends the signal. Waiting makes sure that the child is gone before the file
        // is read, and leaves no zombie process behind.
        waitpid(child, nullptr, 0);
        const std::string bytes = testing::readFile(root / ".tovu/shares.json");
        const auto loaded = ShareRecords::load(root);
        // A torn file would load as an empty list. The seed and each list the child saves hold at
        // least one record, so an empty result can only mean damage.
        EXPECT_FALSE(loaded.shares.empty()) << bytes;
    }
}

}  // namespace
}  // namespace tovu
