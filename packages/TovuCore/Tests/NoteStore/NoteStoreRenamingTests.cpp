/*
 * Renames notes of a small vault on disk through NoteStore, then checks the returned note and
 * whatever refers to it: links in other notes, the layout's favorites, share records and version
 * history. The fixture writes notes, share record and layout first, and the store is built on its
 * first use, over those files. Fixture and store share one history object, so a test can read back
 * the versions the store kept. Each test runs on its own temporary vault, so renames don't carry
 * over.
 */
#include "NoteWriteRecorder.h"

#include "ShareRecordFixture.h"
#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Sharing/ShareRecords.h"
#include "TovuPlatform/cloud/CloudPlaceholders.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using testing::Version;
using Paths = std::vector<std::string>;

class NoteStoreRenaming : public ::testing::Test {
protected:
    NoteStoreRenaming() : root(directory / "Vault") {
        testing::writeFile(root / "Projects/Ideas.md", "My ideas, see [up](../Top.md).\n");
        testing::writeFile(root / "Projects/Other.md", "taken\n");
        // Three forms of link to one note: by title, by relative path, and by path with a heading.
        testing::writeFile(root / "Top.md", "[[Ideas]] [i](Projects/Ideas.md) [[Projects/Ideas#Goals]]\n");
        testing::writeFile(root / "Journal/Day.md", "nothing here\n");
        ShareRecords({testing::shareRecord("Projects/Ideas.md")}).save(root);
        VaultLayout layout;
        layout.favorites = {VaultFavorite::note("Projects/Ideas.md")};
        VaultLayout::save(layout, root);
    }

    // Looks the note up afresh and dereferences the result, so it can't be called once the note
    // has left this path.
    NoteFile ideas() { return *store().noteAtRelativePath("Projects/Ideas.md"); }
    NoteStore& store() {
        if (!store_) store_.emplace(root, std::nullopt, NoteStoreServices{.history = history});
        return *store_;
    }

    testing::TemporaryDirectory directory;
    // Must stay declared after directory and before history, since members initialize in that
    // order and each needs the one above.
    fs::path root;
    testing::NoteWriteRecorder recorder;
    std::shared_ptr<NoteHistory> history = NoteHistory::make(root);
    std::optional<NoteStore> store_;
};

TEST_F(NoteStoreRenaming, RenamingFollowsLinksFavoritesSharesAndHistory) {
    store().write("My ideas, revised.\n", ideas(), VersionCause::generated);
    const auto result = store().renameUpdatingLinks(ideas(), "Big: Plans", true, true);
    EXPECT_EQ(result.note.relativePath, "Projects/Big Plans.md");
    EXPECT_EQ(result.rewrittenPaths, (Paths{"Top.md"}));
    EXPECT_TRUE(result.linkUpdateFailures.empty());
    // The vault holds four notes, and all count as read although only Top.md is rewritten.
    EXPECT_EQ(store().lastLinkPassReads(), 4u);
    EXPECT_FALSE(fs::exists(root / "Projects/Ideas.md"));
    // The space is escaped as %20 only in the Markdown destination; the label and the #Goals
    // heading stay as they were.
    EXPECT_EQ(testing::readFile(root / "Top.md"),
              "[[Big Plans]] [i](Projects/Big%20Plans.md) [[Projects/Big Plans#Goals]]\n");
    EXPECT_EQ(VaultLayout::load(root).favorites, (std::vector{VaultFavorite::note("Projects/Big Plans.md")}));
    EXPECT_EQ(ShareRecords::load(root).shares.at(0).notePath, "Projects/Big Plans.md");
    // The versions kept under the old name are the renamed note's.
    EXPECT_EQ(testing::versions(*history, "Projects/Big Plans.md").back(),
              (Version{"My ideas, revised.\n", VersionCause::generated}));
}

TEST_F(NoteStoreRenaming, TheSameTitleChangesNothing) {
    // The modification time would give away even a rewrite with identical content.
    const auto before = fs::last_write_time(root / ".tovu/layout.json");
    const auto result = store().renameUpdatingLinks(ideas(), "Ideas", true, true);
    EXPECT_EQ(result.note, ideas());
    EXPECT_TRUE(result.rewrittenPaths.empty());
    EXPECT_EQ(store().lastLinkPassReads(), 0u);
    EXPECT_EQ(fs::last_write_time(root / ".tovu/layout.json"), before);
}

TEST_F(NoteStoreRenaming, AChangeOfLetterCaseKeepsTheName) {
    // Where the file system ignores case, IDEAS.md already "exists" as the note itself, which must
    // not count as taken and yield a numbered name.
    const auto renamed = store().renameUpdatingLinks(ideas(), "IDEAS", true, true);
    EXPECT_EQ(renamed.note.relativePath, "Projects/IDEAS.md");
    EXPECT_EQ(testing::readFile(root / "Projects/IDEAS.md"), "My ideas, see [up](../Top.md).\n");
    EXPECT_EQ(renamed.rewrittenPaths, (Paths{"Top.md"}));
}

TEST_F(NoteStoreRenaming, ATakenTitleIsRefusedOrNumbered) {
    try {
        // With the last argument true a taken title throws; with false, as further down, the note
        // gets the next free number.
        store().rename(ideas(), "Other", true, true);
        FAIL();
    } catch (const NoteError& error) {
        EXPECT_EQ(error.code(), NoteErrorCode::titleTaken);
        EXPECT_STREQ(error.what(), "Another note in this folder is already called “Other”.");
    }
    try {
        store().rename(ideas(), "Other|", true, true);
        FAIL();
    } catch (const NoteError& error) {
        EXPECT_EQ(error.name(), "Other");  // as sanitized for a file name
    }
    EXPECT_EQ(store().rename(ideas(), "Other", true, false).relativePath, "Projects/Other 2.md");

    // A name held only by a placeholder counts as taken.
    testing::writeFile(root / "Projects/.Cloud.md.icloud", "placeholder");
    // No Cloud.md exists, yet the result is "Cloud 2.md". The note starts from "Other 2.md", where
    // the rename above left it.
    EXPECT_EQ(store().rename(*store().noteAtRelativePath("Projects/Other 2.md"), "Cloud", true, false).relativePath,
              "Projects/Cloud 2.md");
}

TEST_F(NoteStoreRenaming, ANoteWithoutAFileGetsAnEmptyOne) {
    const NoteFile ghost = store().noteAt(root / "Projects/Ghost.md");
    // The third argument decides here: true refuses a note whose file is missing, false creates it
    // under the new title.
    EXPECT_THROW(store().rename(ghost, "Spirit", true, false), NoteError);
    const NoteFile spirit = store().rename(ghost, "Spirit", false, false);
    EXPECT_EQ(spirit.relativePath, "Projects/Spirit.md");
    EXPECT_EQ(testing::readFile(spirit.url), "");
}

TEST_F(NoteStoreRenaming, ACloudOnlyNoteIsDownloadedBeforeItMoves) {
    testing::writeFile(root / ".Far.md.icloud", "placeholder");
    platform::setCloudDownloadHandler([](const fs::path& item) { testing::writeFile(item, "came down\n"); });
    const NoteFile far = *store().noteAtRelativePath("Far.md");
    const NoteFile near = store().rename(far, "Near", true, false);
    // The handler is set outside the fixture, so it would otherwise outlive this test.
    platform::setCloudDownloadHandler(nullptr);
    EXPECT_EQ(testing::readFile(near.url), "came down\n");
}

}  // namespace
}  // namespace tovu
