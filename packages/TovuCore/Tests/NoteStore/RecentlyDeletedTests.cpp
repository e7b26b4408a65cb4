/*
 * Exercises the records NoteStore keeps of deleted notes and folders: reading them, deciding
 * whether this device can restore them, restoring, and purging. Each record is a JSON file in the
 * vault's .tovu/recently-deleted folder, while the deleted item itself sits in the trash. Most
 * tests write records by hand to control path, time and device, then read them back through the
 * store; others delete through the store and restore what it returned.
 */
#include "ImmutableFolder.h"
#include "TemporaryPreferences.h"

#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Vault/TovuDevice.h"
#include "TovuCore/Vault/VaultTrash.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/json/Iso8601.h"
#include "TovuTestSupport/PinnedTimeZone.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using Kind = DeletedNote::Availability::Kind;

// Gives each test an empty vault and temporary preferences, with helpers that write records and
// put files into the trash.
class RecentlyDeletedTest : public ::testing::Test {
protected:
    RecentlyDeletedTest() : root(directory / "Vault") {
        testing::useTemporaryPreferences();
        fs::create_directories(root);
    }

    fs::path records() const { return root / ".tovu/recently-deleted"; }

    // A record written by hand, as another machine or an older version would have written it.
    void writeRecord(const std::string& id, nlohmann::json record) const {
        testing::writeFile(records() / (id + ".json"), record.dump());
    }

    // Holds the fields of a note's record, with this device as the one that deleted it. Tests add
    // or erase fields to get folders, other devices or records that do not decode.
    nlohmann::json record(const std::string& path, Date at, std::optional<fs::path> trashPath = std::nullopt) const {
        nlohmann::json record{{"originalPath", path},
                              {"deletedAt", platform::iso8601String(at)},
                              {"favorite", false},
                              {"deviceID", TovuDevice::id()}};
        if (trashPath) record["trashPath"] = trashPath->string();
        return record;
    }

    // Puts a file into the trash as a deletion would, and returns where it went.
    fs::path trashed(const std::string& name, std::string_view contents) {
        testing::writeFile(directory / "staging" / name, contents);
        return *VaultTrash::trash(directory / "staging" / name);
    }

    testing::TemporaryDirectory directory;
    fs::path root;
    // Taken once per test, so ages such as 60 seconds or one day are all measured from the same
    // instant.
    const Date now = Date::now();
};

TEST_F(RecentlyDeletedTest, ReadsOnlyRecordsThatDecode) {
    NoteStore store(root, VaultLayout());
    // The records folder does not exist yet, which counts as having no records.
    EXPECT_TRUE(store.recentlyDeleted().empty());
    writeRecord("A", record("a.md", now));
    testing::writeFile(records() / ".x.json", record("x.md", now).dump());
    testing::writeFile(records() / "notes.txt", record("x.md", now).dump());
    // The extension is matched by case, so .JSON is passed over just like the hidden file and the
    // .txt.
    testing::writeFile(records() / "b.JSON", record("x.md", now).dump());
    testing::writeFile(records() / "broken.json", "{");
    auto noFavorite = record("x.md", now);
    // A record without favorite does not decode and is skipped, without spoiling the rest.
    noFavorite.erase("favorite");
    writeRecord("noFavorite", noFavorite);
    writeRecord("older", record("Projects/older.md", now.addingSeconds(-60)));

    const auto entries = store.recentlyDeleted();
    // Two of the seven files remain, the newer deletion first.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].id, "A");
    EXPECT_EQ(entries[1].title(), "older");
    EXPECT_EQ(entries[1].originalFolder(), "Projects");
    EXPECT_EQ(entries[1].vaultRoot, root);
}

TEST_F(RecentlyDeletedTest, ReadsFolderRecordsAndTheirFavorites) {
    auto folder = record("Projects/Old", now);
    folder["folderNoteCount"] = 3;
    // A trailing slash marks a folder. The absolute path and "./" are dropped, and " a / b " is
    // tidied to "a/b", so three of the five entries survive.
    folder["folderFavorites"] = {"Projects/Old/", "Projects/Old/Plan.md", "/abs.md", "./", " a / b "};
    writeRecord("folder", folder);
    // Without folderNoteCount the record is a note's, even though it lists folder favorites.
    auto notFolder = record("Other", now.addingSeconds(-1));
    notFolder["folderFavorites"] = {"Other/"};
    writeRecord("notFolder", notFolder);

    NoteStore store(root, VaultLayout());
    const auto entries = store.recentlyDeleted();
    ASSERT_EQ(entries.size(), 2u);
    ASSERT_TRUE(entries[0].folder);
    EXPECT_EQ(entries[0].folder->noteCount, 3);
    EXPECT_EQ(entries[0].folder->favorites,
              (std::vector{VaultFavorite::folder("Projects/Old"), VaultFavorite::note("Projects/Old/Plan.md"),
                           VaultFavorite::note("a/b")}));
    EXPECT_EQ(entries[0].title(), "Old");
    EXPECT_FALSE(entries[1].isFolder());
}

TEST_F(RecentlyDeletedTest, TellsWhichDeviceCanRestore) {
    testing::PinnedTimeZone zone("UTC", "en_US");
    const fs::path inTrash = trashed("Plan.md", "plan");
    // Exactly 24 hours back. With the zone pinned to UTC no clock change can interfere, so this is
    // always the previous calendar day and reads as "yesterday".
    auto other = record("Projects/Plan.md", now.addingSeconds(-86400), inTrash);
    other["deviceID"] = "OTHER";
    writeRecord("other", other);
    auto mine = record("Projects/Old", now.addingSeconds(-86400), inTrash);
    mine.erase("deviceID");  // no device: this one's
    mine["folderNoteCount"] = 3;
    writeRecord("mine", mine);

    NoteStore store(root, VaultLayout());
    const auto items = store.recentlyDeletedItems();
    ASSERT_EQ(items.size(), 2u);
    // Both records carry the same deletion time, so the items are told apart by id rather than by
    // position.
    const auto& otherItem = items[0].id() == "other" ? items[0] : items[1];
    const auto& mineItem = items[0].id() == "other" ? items[1] : items[0];
    // The record names no device, so the generic wording stands in for the name.
    EXPECT_EQ(otherItem.availability, (DeletedNote::Availability{Kind::deletedOnAnotherDevice, "another device"}));
    EXPECT_EQ(otherItem.detail(now), "Deleted yesterday on another device. Recover it in Tovu on another device.");
    EXPECT_TRUE(mineItem.isRestorable());
    EXPECT_EQ(mineItem.detail(now), "3 notes · From Projects · Deleted yesterday");
}

TEST_F(RecentlyDeletedTest, DropsEntriesGoneFromTheTrash) {
    // The bookmark leads into the vault (put back by hand) and the trash path is empty.
    testing::writeFile(root / "Back.md", "back");
    writeRecord("gone", record("Back.md", now, directory / "Trash/files/Back.md"));
    NoteStore store(root, VaultLayout());
    auto entry = store.recentlyDeleted().at(0);
    // Set on the entry in memory only; the record on disk has no bookmark.
    entry.bookmark = DeletedNote::bookmarkBeforeTrashing(root / "Back.md");
    EXPECT_EQ(entry.availability(TovuDevice::id()).kind, Kind::goneFromTrash);
    // Listing the items also deletes the record of an entry that is gone from the trash, which is
    // what the next check relies on.
    EXPECT_TRUE(store.recentlyDeletedItems().empty());
    EXPECT_FALSE(fs::exists(records() / "gone.json"));
}

// The recorded trash path leads to a file that exists but lies outside the trash. It must not be
// believed, or restoring would move an unrelated file into the vault.
TEST_F(RecentlyDeletedTest, BelievesNoTrashPathOutsideTheTrash) {
    testing::writeFile(directory / "Elsewhere/secret.md", "secret");
    writeRecord("forged", record("secret.md", now, directory / "Elsewhere/secret.md"));
    NoteStore store(root, VaultLayout());
    const auto entry = store.recentlyDeleted().at(0);
    EXPECT_FALSE(entry.currentTrashURL());
    try {
        store.restore(entry);
        FAIL();
    } catch (const RestoreError& error) {
        EXPECT_EQ(error.code(), RestoreErrorCode::noLongerInTrash);
    }
    EXPECT_EQ(testing::readFile(directory / "Elsewhere/secret.md"), "secret");
}

TEST_F(RecentlyDeletedTest, ADeletionStandsWhenItsRecordCannotBeWritten) {
    // The folder has to exist before it is locked, so that writing the record is what fails.
    fs::create_directories(records());
    testing::ImmutableFolder locked(records());
    if (!locked.isActive()) GTEST_SKIP() << "no immutable folders here";
    NoteStore store(root, VaultLayout());
    const NoteFile note = store.create("Plan", "x", "");
    // The note still goes and an entry is still returned; only the record is missing afterwards.
    const auto deleted = store.deleteNote(note);
    ASSERT_TRUE(deleted);
    EXPECT_FALSE(fs::exists(note.url));
    EXPECT_EQ(store.recordURL(deleted->id), records() / (deleted->id + ".json"));
    EXPECT_FALSE(fs::exists(store.recordURL(deleted->id)));
}

TEST_F(RecentlyDeletedTest, RestoresNotesUnderFreeNames) {
    NoteStore store(root, VaultLayout());
    const auto first = store.deleteNote(store.create("Plan", "first", "Deep/Er"));
    // Removes the parent folders too, so restoring has to create Deep and Er again.
    fs::remove_all(root / "Deep");
    EXPECT_EQ(store.restore(*first).relativePath, "Deep/Er/Plan.md");  // the folder chain comes back
    EXPECT_FALSE(fs::exists(store.recordURL(first->id)));

    // Frees the name, so the next note is created as Plan.md and not under a numbered one.
    fs::remove(root / "Deep/Er/Plan.md");
    const auto second = store.deleteNote(store.create("Plan", "second", "Deep/Er"));
    store.create("Plan", "taken", "Deep/Er");
    // The placeholder stands for Plan 2.md, which therefore counts as taken. With Plan.md in use
    // as well, the restored note becomes Plan 3.md.
    testing::writeFile(root / "Deep/Er/.Plan 2.md.icloud", "placeholder");
    const auto restored = store.restoreItem(*second);
    EXPECT_EQ(restored.kind, NoteStore::Restored::Kind::note);
    EXPECT_EQ(restored.note->relativePath, "Deep/Er/Plan 3.md");
    EXPECT_EQ(testing::readFile(root / "Deep/Er/Plan 3.md"), "second");

    testing::writeFile(root / "My: idea.md", "idea");
    auto idea = store.deleteNote(*store.noteAtRelativePath("My: idea.md"));
    // Changed on the returned entry, which is what restore goes by here.
    idea->wasFavorite = true;
    // The colon is dropped from the restored name, and the favorite below has to follow the new
    // path.
    EXPECT_EQ(store.restore(*idea).relativePath, "My idea.md");
    EXPECT_TRUE(VaultLayout::load(root).isFavorite(VaultFavorite::note("My idea.md")));
}

TEST_F(RecentlyDeletedTest, RestoresFoldersWithTheirFavorites) {
    testing::writeFile(root / "Old/Plan.md", "plan");
    const auto trashedTo = VaultTrash::trash(root / "Old");
    // Occupies the original name, so the folder comes back as "Old 2".
    fs::create_directories(root / "Old");
    VaultLayout layout;
    // Already lists the path the restored note will get, to show that restoring adds no duplicate.
    layout.favorites = {VaultFavorite::note("Old 2/Plan.md")};
    VaultLayout::save(layout, root);
    auto folder = record("Old", now, trashedTo);
    folder["folderNoteCount"] = 1;
    // "Old/" becomes the folder "Old 2" and "Old/Plan.md" becomes "Old 2/Plan.md", while "Else.md"
    // lies outside the folder and keeps its path.
    folder["folderFavorites"] = {"Old/", "Old/Plan.md", "Else.md"};
    writeRecord("old", folder);

    NoteStore store(root, VaultLayout());
    const auto restored = store.restoreItem(store.recentlyDeleted().at(0));
    EXPECT_EQ(restored.kind, NoteStore::Restored::Kind::folder);
    EXPECT_EQ(restored.path, "Old 2");
    EXPECT_EQ(restored.notePaths, (std::vector<std::string>{"Old 2/Plan.md"}));
    EXPECT_EQ(VaultLayout::load(root).favorites,
              (std::vector{VaultFavorite::note("Old 2/Plan.md"), VaultFavorite::folder("Old 2"),
                           VaultFavorite::note("Else.md")}));
}

TEST_F(RecentlyDeletedTest, RestoresNothingOfAnotherDeviceOrOutsideTheVault) {
    const fs::path inTrash = trashed("Plan.md", "plan");
    auto other = record("Plan.md", now, inTrash);
    other["deviceID"] = "OTHER";
    other["deviceName"] = "Desk";
    writeRecord("other", other);
    NoteStore store(root, VaultLayout());
    try {
        store.restore(store.recentlyDeleted().at(0));
        FAIL();
    } catch (const RestoreError& error) {
        EXPECT_STREQ(error.what(),
                     "“Plan” was deleted on Desk, so it is in that device’s Trash. Recover it from Tovu there.");
    }
    // The refusal comes before anything is moved, so the file is still in the trash.
    EXPECT_TRUE(fs::exists(inTrash));

    // Leaves the next record as the only one, so at(0) is sure to be it.
    fs::remove(records() / "other.json");
    // The path climbs out of the vault, to Escaped.md beside it. Restoring has to throw and leave
    // the file in the trash.
    writeRecord("escape", record("../Escaped.md", now, inTrash));
    EXPECT_THROW(store.restore(store.recentlyDeleted().at(0)), platform::FileError);
    EXPECT_TRUE(fs::exists(inTrash));
    EXPECT_FALSE(fs::exists(directory / "Escaped.md"));
}

TEST_F(RecentlyDeletedTest, PurgesRecordsAfterThirtyDays) {
    NoteStore store(root, VaultLayout());
    // Purging a vault that has no records folder removes nothing and does not fail.
    EXPECT_EQ(store.purgeRecentlyDeleted(now), 0u);
    // Exactly as old as the retention allows, which already counts as due; the next record is one
    // second younger and stays.
    writeRecord("due", record("a.md", now.addingSeconds(-DeletedNote::retention)));
    writeRecord("young", record("b.md", now.addingSeconds(1 - DeletedNote::retention)));
    testing::writeFile(records() / "broken.json", "{");
    // The due record and the broken one, which has no readable date and is removed as well.
    EXPECT_EQ(store.purgeRecentlyDeleted(now), 2u);
    EXPECT_TRUE(fs::exists(records() / "young.json"));
    EXPECT_FALSE(fs::exists(records() / "due.json"));
    // An id must not lead out of the records folder: joined as a path, this one would name
    // .tovu/layout.json.
    EXPECT_THROW(store.recordURL("../layout"), platform::FileError);
}

}  // namespace
}  // namespace tovu
