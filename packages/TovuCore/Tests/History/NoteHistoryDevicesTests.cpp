#include "TovuCore/History/NoteHistory.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "NoteHistoryFixture.h"

namespace tovu {
namespace {

using tovu::testing::HistoryVault;
using tovu::testing::readFile;
using tovu::testing::writeFile;

nlohmann::json namesOf(HistoryVault& vault, const std::string& device) {
    return nlohmann::json::parse(readFile(vault.root() / ".tovu/history/names" / (device + ".json")));
}

// Two devices over one synced vault folder, each with its own local folder and id.
TEST(NoteHistoryDevicesTests, TwoDevicesShareHistoriesAndMoves) {
    HistoryVault vault;
    auto a = vault.history("devicea", "Anna's Mac");
    auto b = vault.history("deviceb", "Ben's Mac");

    const auto ref = a->record("first text", "notes/plan.md", VersionCause::askVault);
    vault.clock().advance(1);
    a->record("second text", "notes/plan.md", VersionCause::askVault);

    const auto listed = b->listing("notes/plan.md");
    ASSERT_EQ(listed.entries.size(), 2u);
    for (const HistoryEntry& entry : listed.entries) {
        EXPECT_EQ(entry.deviceName, "Anna's Mac");
        EXPECT_FALSE(entry.isThisDevice);
        EXPECT_EQ(entry.historyID, ref.historyID);
    }
    EXPECT_EQ(b->text(listed.entries[1]), "first text");
    EXPECT_EQ(b->data(ref), "first text");

    // B moves the note and records under the same history.
    b->noteMoved("notes/plan.md", "archive/plan.md");
    vault.clock().advance(1);
    EXPECT_EQ(b->record("after the move", "archive/plan.md", VersionCause::askVault).historyID, ref.historyID);

    // A learns the new path from B's names file and keeps the same id there.
    EXPECT_EQ(a->listing("archive/plan.md").entries.size(), 3u);
    // A third device finds the note only under its new path; A itself still lists the id it
    // recorded for the old path.
    auto c = vault.history("devicec");
    EXPECT_TRUE(c->listing("notes/plan.md").entries.empty());
    EXPECT_EQ(c->listing("archive/plan.md").entries.size(), 3u);
    EXPECT_EQ(a->record("A again", "archive/plan.md", VersionCause::askVault).historyID, ref.historyID);
    const auto names = namesOf(vault, "devicea");
    EXPECT_TRUE(names["notes"].contains(ref.historyID));
}

TEST(NoteHistoryDevicesTests, MovesAppendNewerNamesAndRekeyPendingState) {
    HistoryVault vault;
    auto history = vault.history("devicea");
    const auto ref = history->record("text", "a.md", VersionCause::askVault);
    history->didWrite("a.md", "typing", VersionCause::typing);
    history->notesMoved({{"a.md", "a.md"}, {"a.md", "b.md"}, {"b.md", "c.md"}});
    history->flush();
    const auto entries = namesOf(vault, "devicea")["notes"][ref.historyID];
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1]["path"], "b.md");
    EXPECT_EQ(entries[2]["path"], "c.md");
    EXPECT_EQ(entries[2]["time"].get<std::int64_t>(), entries[1]["time"].get<std::int64_t>() + 1);
    // The pending typing version moved with the note.
    const auto listed = history->listing("c.md");
    ASSERT_EQ(listed.entries.size(), 2u);
    EXPECT_EQ(history->text(listed.entries[0]), "typing");
    EXPECT_TRUE(history->listing("a.md").entries.empty());

    // A note without history writes no names file on a move.
    const auto before = readFile(vault.root() / ".tovu/history/names/devicea.json");
    history->noteMoved("x.md", "y.md");
    history->listing("y.md");
    EXPECT_EQ(readFile(vault.root() / ".tovu/history/names/devicea.json"), before);
}

TEST(NoteHistoryDevicesTests, UntrustedNamesFilesCannotSteerPaths) {
    HistoryVault vault;
    auto victim = vault.history("devicea");
    const std::string good = "0123456789abcdef0123456789abcdef";
    writeFile(vault.root() / ".tovu/history/names/evil.json",
              nlohmann::json{{"device", "evil"},
                             {"deviceName", "Evil"},
                             {"notes",
                              {{"../../../../outside", {{{"path", "n.md"}, {"time", 1}}}},
                               {"0123456789ABCDEF0123456789ABCDEF", {{{"path", "n.md"}, {"time", 2}}}},
                               {good, {{{"path", "n.md"}, {"time", 3}}}}}}}
                  .dump());
    // A names file whose base name is no plain device id is not read at all.
    writeFile(vault.root() / ".tovu/history/names/a.b.json",
              nlohmann::json{{"device", "x"},
                             {"deviceName", "X"},
                             {"notes", {{"fedcba9876543210fedcba9876543210", {{{"path", "n.md"}, {"time", 9}}}}}}}
                  .dump());
    EXPECT_EQ(victim->record("text", "n.md", VersionCause::askVault).historyID, good);
    EXPECT_FALSE(std::filesystem::exists(vault.root() / "outside"));
    EXPECT_EQ(victim->data({"../../../../etc", "x"}), std::nullopt);
    EXPECT_THROW(victim->text(HistoryEntry{"x", good, Date(), VersionCause::typing, "", true, std::nullopt, 0, "",
                                           "../../../etc/passwd"}),
                 std::exception);
}

TEST(NoteHistoryDevicesTests, AnUnreadableOwnNamesFileIsNeverWrittenOver) {
    HistoryVault vault;
    {
        auto first = vault.history("devicea");
        first->record("text", "a.md", VersionCause::askVault);
    }
    const auto file = vault.root() / ".tovu/history/names/devicea.json";
    const std::string stored = readFile(file);
    // Damaged: set aside under another name, then written afresh.
    writeFile(file, stored.substr(0, stored.size() / 2));
    {
        auto second = vault.history("devicea");
        second->record("other", "b.md", VersionCause::askVault);
    }
    EXPECT_EQ(readFile(vault.root() / ".tovu/history/names/devicea.json.damaged"), stored.substr(0, stored.size() / 2));
    EXPECT_TRUE(namesOf(vault, "devicea")["notes"].size() == 1);

    // Present only as a cloud placeholder: nothing is written until it can be read, then merged.
    std::filesystem::rename(file, vault.root() / ".tovu/history/names/.devicea.json.icloud");
    auto third = vault.history("devicea");
    third->record("third", "c.md", VersionCause::askVault);
    EXPECT_FALSE(std::filesystem::exists(file));
    std::filesystem::rename(vault.root() / ".tovu/history/names/.devicea.json.icloud", file);
    third->record("fourth", "d.md", VersionCause::askVault);
    EXPECT_EQ(namesOf(vault, "devicea")["notes"].size(), 3u);
}

TEST(NoteHistoryDevicesTests, ListingCollapsesRunsOfEqualContent) {
    HistoryVault vault;
    auto a = vault.history("devicea");
    auto b = vault.history("deviceb", "Ben's Mac");
    a->record("same", "n.md", VersionCause::outside);
    vault.clock().advance(1);
    b->listing("n.md");
    b->sharedEditArrived("same", "n.md", "Ben");
    b->flush();
    vault.clock().advance(1);
    a->record("different", "n.md", VersionCause::askVault);
    vault.clock().advance(1);
    a->record("same", "n.md", VersionCause::askVault);
    const auto entries = a->listing("n.md").entries;
    ASSERT_EQ(entries.size(), 3u);
    // The oldest run shows once, with the cause of its second version and its author.
    EXPECT_EQ(entries[2].cause, VersionCause::collaborator);
    EXPECT_EQ(entries[2].by, "Ben");
    EXPECT_EQ(entries[2].deviceName, "Ben's Mac");
    EXPECT_TRUE(entries[2].isThisDevice == false);
}

}  // namespace
}  // namespace tovu
