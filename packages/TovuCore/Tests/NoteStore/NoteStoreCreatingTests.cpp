/*
 * Drives a NoteStore over a real folder through making, duplicating and deleting notes and making
 * folders, and compares what it returns with what is then on disk. The fixture makes the vault
 * folder first, and each test builds its own store, handing in a history or an index where it
 * needs one. One test runs its calls on a second thread while it holds the vault's write lock, to
 * show that they wait. The deletion test also follows the note into the trash record and the saved
 * layout.
 */
#include "NoteWriteRecorder.h"
#include "TemporaryPreferences.h"

#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/NoteStore/NoteStoreIndexing.h"
#include "TovuCore/Vault/DailyNotes.h"
#include "TovuCore/Vault/TovuDevice.h"
#include "TovuCore/Vault/VaultWriteLock.h"
#include "TovuPlatform/dates/Calendar.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

namespace tovu {
namespace {

namespace fs = std::filesystem;

class NoteStoreCreating : public ::testing::Test {
protected:
    NoteStoreCreating() : root(directory / "Vault") {
        testing::useTemporaryPreferences();
        // A store whose root is missing refuses to create notes and does not make the folder
        // itself, so it has to exist before the tests begin.
        fs::create_directories(root);
    }

    testing::TemporaryDirectory directory;
    fs::path root;
    testing::NoteWriteRecorder recorder;
};

TEST_F(NoteStoreCreating, CreatesNotesUnderFreeNamesOfTheirTitles) {
    const auto history = NoteHistory::make(root);
    NoteStore store(root, VaultLayout(), {.history = history});
    EXPECT_EQ(store.create("Plan: Q3/Q4", "body", "Projects").relativePath, "Projects/Plan Q3 Q4.md");
    EXPECT_EQ(store.create("Plan: Q3/Q4", "", "Projects").relativePath, "Projects/Plan Q3 Q4 2.md");
    EXPECT_EQ(store.create("", "", "").relativePath, "Untitled.md");
    // The hidden placeholder stands for a Held.md that is still in the cloud. The name counts as
    // taken although no Held.md exists, so the new note becomes "Held 2.md" and cannot collide
    // with the download.
    testing::writeFile(root / "Deep/.Held.md.icloud", "placeholder");
    EXPECT_EQ(store.create("Held", "", "Deep").relativePath, "Deep/Held 2.md");
    EXPECT_EQ(testing::readFile(root / "Projects/Plan Q3 Q4.md"), "body");
    // One notice for each of the four notes created; the placeholder was written around the store
    // and gives none.
    EXPECT_EQ(recorder.names, std::vector<std::string>(4, "NoteStore.didWriteNote"));
    // A new note replaces no earlier text, so creating it leaves no version in the history.
    EXPECT_TRUE(testing::versions(*history, "Projects/Plan Q3 Q4.md").empty());
}

// Which text each notice of the store's indexing was handed, and whether it could read it where
// its owner keeps it.
class HandedTexts final : public NoteStoreIndexing {
public:
    // The two overrides differ only in the last flag: false when the text came as a view, true
    // when it came as a reference to the owner's string.
    void noteWritten(const NoteFile& note, std::string_view text) override {
        handed.push_back({note.relativePath, std::string(text), text.data(), false});
    }
    void noteWrittenFrom(const NoteFile& note, const std::string& text) override {
        handed.push_back({note.relativePath, text, text.data(), true});
    }
    void notesMoved(const std::vector<FolderPathMove>&) override {}
    void notesRemoved(const std::vector<std::string>&) override {}

    // `where` is the address the text had during the notice. It is kept only to be compared, not
    // read, as the string behind it may be gone later.
    struct Handed {
        std::string path;
        std::string text;
        const char* where;
        bool inPlace;
    };
    std::vector<Handed> handed;
};

// A new note's text is indexed from the caller's string, not from a copy; so are a duplicate's
// text read from its file, and the reread of a conflict copy.
TEST_F(NoteStoreCreating, TheIndexReadsANewNotesTextWhereTheCallerKeepsIt) {
    const auto indexing = std::make_shared<HandedTexts>();
    NoteStore store(root, VaultLayout(), {.indexing = indexing});
    const std::string body(200'000, 'x');
    const NoteFile made = store.create("Long", body, "");
    ASSERT_EQ(indexing->handed.size(), 1u);
    EXPECT_EQ(indexing->handed[0].path, "Long.md");
    EXPECT_EQ(indexing->handed[0].text, body);
    EXPECT_TRUE(indexing->handed[0].inPlace);
    // A copy would have equal contents too; only the same address proves that the index was handed
    // the caller's own string.
    EXPECT_EQ(indexing->handed[0].where, body.data());

    store.duplicate(made);
    ASSERT_EQ(indexing->handed.size(), 2u);
    EXPECT_EQ(indexing->handed[1].path, "Long 2.md");
    EXPECT_EQ(indexing->handed[1].text, body);
    // The store reads this text from the file itself, so the test has no address to compare and
    // checks which notice was used.
    EXPECT_TRUE(indexing->handed[1].inPlace);
}

TEST_F(NoteStoreCreating, CreatesNothingWhereNotesCannotGo) {
    NoteStore store(root, VaultLayout());
    EXPECT_THROW(store.create("x", "", "Recordings/Standup"), NoteError);
    // The refusal comes before any folder is made, so a failed create leaves nothing behind; the
    // same is checked for "../Outside".
    EXPECT_FALSE(fs::exists(root / "Recordings"));
    EXPECT_THROW(store.create("x", "", "../Outside"), platform::FileError);
    EXPECT_FALSE(fs::exists(directory / "Outside"));

    // A store can be built on a missing root; the error comes only when a note is to be created.
    NoteStore missing(directory / "Gone", VaultLayout());
    try {
        missing.create("x", "", "");
        FAIL();
    } catch (const NoteError& error) {
        EXPECT_EQ(error.code(), NoteErrorCode::vaultUnavailable);
        EXPECT_EQ(error.availability(), VaultAvailability::missing);
    }
    EXPECT_FALSE(fs::exists(directory / "Gone"));
}

TEST_F(NoteStoreCreating, CreatesFoldersByName) {
    NoteStore store(root, VaultLayout());
    EXPECT_EQ(store.createFolder("  Notes \n", ""), "Notes");
    // Unlike a note, a folder whose name exists gets no number: the call returns the path of the
    // one already there.
    EXPECT_EQ(store.createFolder("Notes", ""), "Notes");
    EXPECT_EQ(store.createFolder("Sub", "Notes"), "Notes/Sub");
    EXPECT_TRUE(fs::is_directory(root / "Notes/Sub"));
    // The blank name is refused like the empty one. "." and ".." would mean folders that already
    // exist, and "a/b" is a path.
    for (const char* name : {"", "   ", "a/b", ".", ".."}) {
        try {
            store.createFolder(name, "");
            FAIL() << name;
        } catch (const NoteError& error) {
            EXPECT_EQ(error.code(), NoteErrorCode::invalidFolderName);
            // The error carries the name as it was passed, so "   " comes back with its spaces.
            EXPECT_EQ(error.name(), name);
        }
    }
    // Only an existing folder may be returned as it is; a plain file of that name is an error.
    testing::writeFile(root / "File", "");
    EXPECT_THROW(store.createFolder("File", ""), platform::FileError);
}

TEST_F(NoteStoreCreating, DuplicatesBesideTheNote) {
    NoteStore store(root, VaultLayout());
    const NoteFile groceries = store.create("Groceries", "milk\n", "");
    EXPECT_EQ(store.duplicate(groceries).relativePath, "Groceries 2.md");
    // The number is counted from the title of the original, so a second duplicate is "Groceries
    // 3", not a copy of the copy's name.
    EXPECT_EQ(store.duplicate(groceries).relativePath, "Groceries 3.md");
    EXPECT_EQ(testing::readFile(root / "Groceries 3.md"), "milk\n");

    testing::writeFile(root / "Bytes.md", std::string_view("\xFF"));
    EXPECT_EQ(testing::readFile(store.duplicate(*store.noteAtRelativePath("Bytes.md")).url), "");
    const NoteFile vanished = *store.noteAtRelativePath("Bytes.md");
    fs::remove(vanished.url);
    // With its file gone, the name Bytes.md is free again, and the duplicate takes it without a
    // number.
    EXPECT_EQ(store.duplicate(vanished).relativePath, "Bytes.md");
}

// Every way a note is made waits for the vault's write lock, which another writer (another
// process's save, an agent's change) holds from its check to its rename: no note appears under it.
TEST_F(NoteStoreCreating, EveryNewNoteWaitsForTheVaultsWriteLock) {
    const platform::Calendar utc(platform::TimeZone::named("UTC"), "en_US");
    const DailyNoteSettings settings("Daily", "YYYY-MM-DD", "", DailyNoteSettings::Source::tovu);
    NoteStore store(root, VaultLayout());
    const NoteFile original = store.create("Original", "text\n", "");
    // Each case pairs a call with the one file it must make, so the loop can check that the file
    // is absent under the lock and there after it.
    const struct {
        const char* what;
        std::function<void()> make;
        fs::path made;
    } cases[] = {
        {"a created note", [&] { store.create("Created", "body\n", ""); }, root / "Created.md"},
        {"a duplicate", [&] { store.duplicate(original); }, root / "Original 2.md"},
        {"a daily note", [&] { store.dailyNote(*utc.date(2024, 5, 1), settings, utc); }, root / "Daily/2024-05-01.md"},
        {"a new note's text", [&] { store.writeNewNoteText("new\n", root / "New.md"); }, root / "New.md"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared outside the block that holds the lock. The destructor of a future from
        // std::async waits for its task, so inside the block it would wait for a task that itself
        // waits for the lock.
        std::future<void> making;
        {
            const VaultWriteLock held(root);
            making = std::async(std::launch::async, c.make);
            // The call must still be running after 300 ms, and the file is looked for while the
            // lock is still held.
            EXPECT_EQ(making.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
            EXPECT_FALSE(fs::exists(c.made));
        }
        ASSERT_EQ(making.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        // get() rethrows what the task threw; without it an error would show only as a missing
        // file.
        making.get();
        EXPECT_TRUE(fs::exists(c.made));
    }
}

TEST_F(NoteStoreCreating, DeletesToTheTrashWithARecord) {
    TovuDevice::setName("Test Machine");
    NoteStore store(root, VaultLayout());
    const NoteFile plan = store.create("Plan", "text", "Projects");
    VaultLayout layout;
    // Both favorites have the same path and differ only in kind. Deleting the note must remove the
    // note's entry and leave the folder's, as the reloaded layout shows below.
    layout.favorites = {VaultFavorite::note("Projects/Plan.md"), VaultFavorite::folder("Projects/Plan.md")};
    VaultLayout::save(layout, root);

    const auto deleted = store.deleteNote(plan);
    ASSERT_TRUE(deleted);
    EXPECT_FALSE(fs::exists(plan.url));
    EXPECT_TRUE(deleted->wasFavorite);
    EXPECT_EQ(deleted->originalPath, "Projects/Plan.md");
    EXPECT_EQ(deleted->deviceName, "Test Machine");
    EXPECT_EQ(deleted->deviceID, TovuDevice::id());
    ASSERT_TRUE(deleted->trashURL);
    EXPECT_EQ(testing::readFile(*deleted->trashURL), "text");
    EXPECT_EQ(VaultLayout::load(root).favorites, (std::vector{VaultFavorite::folder("Projects/Plan.md")}));
    const auto listed = store.recentlyDeleted();
    ASSERT_EQ(listed.size(), 1u);
    auto stored = *deleted;
    // Taking over the listed time lets all other members be compared at once; the check after it
    // bounds the difference to less than a second.
    stored.deletedAt = listed[0].deletedAt;  // the record keeps whole seconds
    EXPECT_EQ(listed[0], stored);
    EXPECT_LT(deleted->deletedAt.secondsSince(listed[0].deletedAt), 1);
    EXPECT_EQ(deleted->currentTrashURL(), deleted->trashURL);

    // The file is already gone, so a second delete returns nothing and adds no second record.
    EXPECT_FALSE(store.deleteNote(plan));
    EXPECT_EQ(store.recentlyDeleted().size(), 1u);
}

}  // namespace
}  // namespace tovu
