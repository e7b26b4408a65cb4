/*
 * Exercises what the store does to whole folders and to files that are not notes: listing,
 * renaming, refusing, deleting and restoring. The fixture writes a small vault whose links point
 * into folder "A" in many spellings, and the tests then act through a NoteStore and read the
 * results back from disk. State that refers to paths, such as the layout, share records and
 * template folder, is saved before the store is built, since a store made without a layout works
 * from the saved one. A rename moves the files and carries that state along, and the link pass
 * then works from the moves the rename reports.
 */
#include "NoteWriteRecorder.h"
#include "TemporaryPreferences.h"

#include "ShareRecordFixture.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Sharing/ShareRecords.h"
#include "TovuCore/Vault/TemplateConfiguration.h"
#include "TovuPlatform/notifications/NotificationCenter.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;
using FolderError = NoteStore::FolderError;

class NoteStoreFolders : public ::testing::Test {
protected:
    NoteStoreFolders() : root(directory / "Vault") {
        testing::useTemporaryPreferences();
        testing::writeFile(root / "A/n.md", "[[A/Other]]\n");
        testing::writeFile(root / "A/Other.md", "[up](../C/x.md) [in](./n.md)\n");
        // Four of these wikilinks and embeds, and two of the "[t]" links, point into "A". The rest
        // must survive a rename untouched: "[[A]]" has no folder part, "Ab" merely begins with the
        // same letter, "/A/n" starts with a slash, and "A/p.png" is relative to "C" and so means
        // "C/A/p.png".
        testing::writeFile(root / "C/x.md",
                           "[[a/Note|Alias]] [[ A/n#Part ]] ![[A/pic.png]] [[A]] [[Ab/Note]] [[/A/n]]\n"
                           "[t](../A/My%20Note.md#H) [t](A/Plan(2).md) ![pic](A/p.png)\n");
    }

    testing::TemporaryDirectory directory;
    // Must stay declared after the directory, because members are initialized in declaration order
    // and this path is built from it.
    fs::path root;
    testing::NoteWriteRecorder recorder;
};

TEST_F(NoteStoreFolders, ListsWhatAFolderHolds) {
    testing::writeFile(root / "A/.Plan.md.icloud", "placeholder");
    testing::writeFile(root / "A/.hidden/x.md", "");
    NoteStore store(root, VaultLayout());
    // The placeholder is listed under the name of the note it stands for, and the hidden folder
    // adds nothing. The order is by bytes, so capitals come before "n".
    EXPECT_EQ(store.contents("A"), (NoteStore::FolderContents{{"A/Other.md", "A/Plan.md", "A/n.md"}, false}));
    testing::writeFile(root / "Attachments/notes.md", "");
    // A Markdown file among the attachments is not listed as a note, yet the flag tells that the
    // folder is not empty.
    EXPECT_EQ(store.contents("Attachments"), (NoteStore::FolderContents{{}, true}));
    EXPECT_EQ(store.contents("Missing"), NoteStore::FolderContents{});
}

TEST_F(NoteStoreFolders, RenamesAFolderWithEverythingThatPointsIntoIt) {
    VaultLayout layout;
    layout.archive = "A/Old";
    layout.meetingNotes = "A";
    layout.newNotes = "A/New";
    layout.foldersInSidebar = {"Z", "A/Sub"};
    layout.favorites = {VaultFavorite::note("A/n.md"), VaultFavorite::folder("A/Sub"), VaultFavorite::note("B/n.md")};
    // Saved before the store is built, so that the store starts from this layout and the rename
    // has something to update.
    VaultLayout::save(layout, root);
    ShareRecords({testing::shareRecord("A/n.md")}).save(root);
    TemplateConfiguration::save(TemplateConfiguration(std::string_view("A/Templates")), root);
    NoteStore store(root);

    // The spaces around the new name are trimmed, so the folder becomes "B".
    const auto [rename, links] = store.renameFolderUpdatingLinks("A", "  B  ");
    EXPECT_EQ(rename.to, "B");
    EXPECT_EQ(rename.notes, (std::vector<FolderPathMove>{{"A/Other.md", "B/Other.md"}, {"A/n.md", "B/n.md"}}));
    ASSERT_TRUE(rename.layout);
    const VaultLayout saved = VaultLayout::load(root);
    EXPECT_EQ(saved.archive, "B/Old");
    EXPECT_EQ(saved.meetingNotes, "B");
    EXPECT_EQ(saved.newNotes, "B/New");
    // The list comes back sorted: "Z" stood before "A/Sub" and now follows "B/Sub".
    EXPECT_EQ(saved.foldersInSidebar, (Paths{"B/Sub", "Z"}));
    // "A/n.md" turns into "B/n.md", which was already a favorite, so the two become one entry and
    // three favorites become two.
    EXPECT_EQ(saved.favorites, (std::vector{VaultFavorite::note("B/n.md"), VaultFavorite::folder("B/Sub")}));
    EXPECT_EQ(ShareRecords::load(root).shares.at(0).notePath, "B/n.md");
    EXPECT_EQ(TemplateConfiguration::load(root).folder(), "B/Templates");

    // Paths are given as they are after the rename. "B/Other.md" is absent because its relative
    // links still lead to the right places: "../C/x.md" means the same from "B" as from "A".
    EXPECT_EQ(links.rewritten, (Paths{"B/n.md", "C/x.md"}));
    // Alias, heading and inner spaces are kept, and "a/Note" matched "A" despite its case. The
    // parentheses of "Plan(2).md" come back percent-encoded, as a bare one could be read as the
    // end of the Markdown link.
    EXPECT_EQ(testing::readFile(root / "C/x.md"),
              "[[B/Note|Alias]] [[ B/n#Part ]] ![[B/pic.png]] [[A]] [[Ab/Note]] [[/A/n]]\n"
              "[t](../B/My%20Note.md#H) [t](B/Plan%282%29.md) ![pic](A/p.png)\n");
    EXPECT_EQ(testing::readFile(root / "B/Other.md"), "[up](../C/x.md) [in](./n.md)\n");
    EXPECT_EQ(testing::readFile(root / "B/n.md"), "[[B/Other]]\n");
}

TEST_F(NoteStoreFolders, RefusesNamesAndFoldersItMayNotChange) {
    VaultLayout::save(VaultLayout("Media/Recordings", "Attachments", "Chats", "Archive"), root);
    NoteStore store(root);
    for (const char* name : {"a/b", ".", "..", " "}) {
        try {
            store.renameFolder("A", name);
            FAIL() << name;
        } catch (const NoteError& error) {
            // The error carries the name as it was passed in, so even the single space comes back
            // untrimmed.
            EXPECT_EQ(error.name(), name);
        }
    }
    // A folder's own name does not count as taken. The rename reports no moves, and a link pass
    // over it therefore has nothing to do.
    const auto same = store.renameFolder("A", "A");
    EXPECT_EQ(same.from, same.to);
    EXPECT_TRUE(same.notes.empty());
    EXPECT_EQ(store.rewriteWikilinks(same), WikilinkRewriteResult{});

    // A plain file holds a name just as a folder does.
    testing::writeFile(root / "File", "");
    EXPECT_EQ(
        [&] {
            try {
                store.renameFolder("A", "File");
            } catch (const FolderError& error) {
                return error;
            }
            // Returned when nothing was thrown; it differs from the expected error, so the
            // comparison then fails.
            return FolderError::missing("none");
        }(),
        FolderError::nameTaken("File"));
    EXPECT_THROW(store.renameFolder("Missing", "B"), FolderError);

    fs::create_directories(root / "Attachments/Old");
    // Three relations to a set-apart folder are told apart: being that folder, lying inside it,
    // and holding it somewhere below. Each has its own message.
    EXPECT_EQ(store.refusal("Attachments"),
              FolderError::setApart("Attachments", "Attachments", VaultFolderKind::attachments));
    EXPECT_STREQ(store.refusal("Attachments")->what(),
                 "“Attachments” is where Tovu keeps this vault’s attachments, and notes find them there by path. "
                 "Choose another folder for attachments in Settings first.");
    EXPECT_EQ(store.refusal("Attachments/Old"), FolderError::insideSetApart("Attachments/Old", "Attachments"));
    EXPECT_STREQ(store.refusal("Attachments/Old")->what(),
                 "“Attachments/Old” belongs to “Attachments”, which Tovu looks after.");
    // The layout already names "Media/Recordings", but the refusal also depends on the disk, so
    // the same question gets another answer once the folder exists.
    EXPECT_FALSE(store.refusal("Media"));  // the recordings folder is not there yet
    fs::create_directories(root / "Media/Recordings");
    ASSERT_TRUE(store.refusal("Media"));
    EXPECT_STREQ(
        store.refusal("Media")->what(),
        "“Media” holds “Media/Recordings”, where Tovu keeps this vault’s recordings, and notes find them there "
        "by path. Choose another folder for recordings in Settings first.");
    EXPECT_THROW(store.deleteFolder("Attachments/Old"), FolderError);
    EXPECT_TRUE(fs::exists(root / "Attachments/Old"));
}

TEST_F(NoteStoreFolders, DeletesAFolderWithItsFavorites) {
    VaultLayout layout;
    layout.favorites = {VaultFavorite::note("B/n.md"), VaultFavorite::folder("A"), VaultFavorite::note("A/n.md")};
    VaultLayout::save(layout, root);
    NoteStore store(root);
    // The empty path would mean the vault itself and is an error, while a folder that is not there
    // just gives an empty result.
    EXPECT_THROW(store.deleteFolder(""), FolderError);
    EXPECT_FALSE(store.deleteFolder("Missing"));
    EXPECT_THROW(store.deleteFolder("C/x.md"), FolderError);  // a file is no folder

    const auto deleted = store.deleteFolder("A");
    ASSERT_TRUE(deleted);
    EXPECT_FALSE(fs::exists(root / "A"));
    // The count covers the two notes in "A". The favorites taken out of the layout travel with the
    // deleted item in their old order, and "B/n.md" stays behind in the layout.
    EXPECT_EQ(deleted->folder, (DeletedNote::Folder{2, {VaultFavorite::folder("A"), VaultFavorite::note("A/n.md")}}));
    EXPECT_EQ(VaultLayout::load(root).favorites, (std::vector{VaultFavorite::note("B/n.md")}));
    const std::string record = testing::readFile(store.recordURL(deleted->id));
    // In the record a folder favorite ends in a slash and a note favorite does not, which keeps
    // the two kinds apart in one list. The slashes are escaped in the JSON.
    EXPECT_NE(record.find(R"("folderFavorites":["A\/","A\/n.md"])"), std::string::npos) << record;

    const auto restored = store.restoreItem(store.recentlyDeleted().at(0));
    EXPECT_EQ(restored.path, "A");
    EXPECT_EQ(restored.notePaths, (Paths{"A/Other.md", "A/n.md"}));
}

TEST_F(NoteStoreFolders, RenamesFilesWithTheirEmbeds) {
    testing::writeFile(root / "Attachments/photo.png", "png");
    testing::writeFile(root / "Attachments/b.png", "b");
    testing::writeFile(root / "Journal/Day.md", "![[photo.png]] ![x](../Attachments/photo.png)\n");
    NoteStore store(root, VaultLayout());
    // A name without an extension takes the old file's, and one that has its own keeps it:
    // "notes.final" already ends in an extension, and "README" has none to lend.
    EXPECT_EQ(NoteStore::fileName("  Invoice  ", "scan.pdf"), "Invoice.pdf");
    EXPECT_EQ(NoteStore::fileName("Invoice.PDF", "scan.pdf"), "Invoice.PDF");
    EXPECT_EQ(NoteStore::fileName("notes.final", "scan.pdf"), "notes.final");
    EXPECT_EQ(NoteStore::fileName("Invoice", "README"), "Invoice");
    for (const char* name : {".hidden", "a/b", "a:b", "a\nb", "   "}) {
        EXPECT_THROW(NoteStore::fileName(name, "scan.pdf"), NoteStore::FileError) << name;
    }
    // "photo" is completed to "photo.png", the name the file already has, so nothing is moved and
    // no embed is rewritten.
    EXPECT_EQ(store.renameFileUpdatingEmbeds("Attachments/photo.png", "photo").second, WikilinkRewriteResult{});
    // "b" becomes "b.png", which exists, so the check for a taken name has to run on the completed
    // name.
    EXPECT_THROW(store.renameFile("Attachments/photo.png", "b"), NoteStore::FileError);
    EXPECT_THROW(store.renameFile("Attachments/none.png", "c"), NoteStore::FileError);

    std::vector<std::string> posted;
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        "TovuVaultFilesDidChange", nullptr, [&](const platform::Notification& n) {
            for (const auto& path : n.userInfo.at("paths")) posted.push_back(path);
        });
    // "Photo.png" differs from the old name in case alone, and that still counts as a real rename
    // with embeds to update.
    const auto [path, links] = store.renameFileUpdatingEmbeds("Attachments/photo.png", "Photo");
    // Runs the work that is due on the main queue while the observer is still registered, so a
    // notification delivered from there is recorded.
    platform::MainQueue::shared().runDue();
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(path, "Attachments/Photo.png");
    EXPECT_EQ(links.rewritten, (Paths{"Journal/Day.md"}));
    EXPECT_EQ(testing::readFile(root / "Journal/Day.md"), "![[Photo.png]] ![x](../Attachments/Photo.png)\n");
    EXPECT_EQ(posted, (Paths{(root / "Attachments/photo.png").string(), (root / "Attachments/Photo.png").string()}));
}

TEST_F(NoteStoreFolders, DeletesAndRestoresFiles) {
    testing::writeFile(root / "Attachments/scan.pdf", "first");
    NoteStore store(root, VaultLayout());
    EXPECT_THROW(store.deleteFile(""), NoteStore::FileError);
    EXPECT_FALSE(store.deleteFile("Attachments/none.pdf"));
    // This file exists only as a cloud placeholder, and deleting it gives the same empty result as
    // a missing file.
    testing::writeFile(root / "Attachments/.cloud.pdf.icloud", "placeholder");
    EXPECT_FALSE(store.deleteFile("Attachments/cloud.pdf"));

    const auto deleted = store.deleteFile("Attachments/scan.pdf");
    ASSERT_TRUE(deleted);
    EXPECT_TRUE(deleted->isFile);
    EXPECT_FALSE(deleted->wasFavorite);
    EXPECT_FALSE(deleted->folder);
    const std::string record = testing::readFile(store.recordURL(deleted->id));
    EXPECT_NE(record.find(R"("file":true)"), std::string::npos);
    // Searching for the bare word also rules out "folderFavorites", so a file's record has no
    // folder fields at all.
    EXPECT_EQ(record.find("folder"), std::string::npos);

    // Takes the old name again, so the restore has to pick a free one: the number goes before the
    // extension, and neither content is lost.
    testing::writeFile(root / "Attachments/scan.pdf", "second");
    const auto restored = store.restoreItem(store.recentlyDeleted().at(0));
    EXPECT_EQ(restored.kind, NoteStore::Restored::Kind::file);
    EXPECT_EQ(restored.path, "Attachments/scan 2.pdf");
    EXPECT_EQ(testing::readFile(root / "Attachments/scan 2.pdf"), "first");
}

}  // namespace
}  // namespace tovu
