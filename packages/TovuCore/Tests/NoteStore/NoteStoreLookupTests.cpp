#include "FixtureVault.h"

#include "TovuCore/NoteStore/NoteStore.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

TEST(NoteStoreLookup, TellsNotesApart) {
    const VaultLayout layout;
    for (const char* path : {"Notes/Readme.MD", "Recordings.md", "Ideas.md/Inner.md", "Plan.final.md"}) {
        EXPECT_TRUE(NoteStore::isNote(path, layout)) << path;
    }
    for (const char* path : {"Readme.markdown", "Readme.md.txt", "Recordings/Standup/transcript.md",
                             "Attachments/notes.md", "Chats/a.md"}) {
        EXPECT_FALSE(NoteStore::isNote(path, layout)) << path;
    }
}

TEST(NoteStoreLookup, FindsRelativePathsOnlyInsideTheVault) {
    const NoteStore store("/v/Notes", VaultLayout());
    EXPECT_EQ(store.relativePath("/v/Notes/x/../a.md"), "a.md");
    EXPECT_EQ(store.relativePath("/v/Notes/Projects/Plan.md"), "Projects/Plan.md");
    EXPECT_FALSE(store.relativePath("/v/Notes"));
    EXPECT_FALSE(store.relativePath("/v/Notes2/a.md"));
    EXPECT_FALSE(store.relativePath("/v/Notes/../a.md"));
}

TEST(NoteStoreLookup, LooksNotesUpByPath) {
    testing::FixtureVault vault;
    NoteStore store(vault.root());
    const auto plan = store.noteAtRelativePath("Plan.md");  // only its placeholder exists
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->url, vault / "Plan.md");
    EXPECT_EQ(plan->modifiedAt, Date::fromUnix(950'000));
    EXPECT_EQ(store.noteAtRelativePath("Projects/Plan.md")->modifiedAt, Date::fromUnix(1'100'000));
    for (const char* path :
         {"Missing.md", "Ideas.md", "Recordings/Standup/transcript.md", "Link.md", "LinkedFolder/Plan.md",
          "../Vault/Note.md", "/etc/passwd.md", "Projects/../Note.md", "Gone/Note.md"}) {
        EXPECT_FALSE(store.noteAtRelativePath(path)) << path;
    }
}

TEST(NoteStoreLookup, LooksNotesUpByFile) {
    testing::FixtureVault vault;
    NoteStore store(vault.root());
    const NoteFile note = store.noteAt(vault / "Projects/x/../Plan.md");
    EXPECT_EQ(note.relativePath, "Projects/Plan.md");
    EXPECT_EQ(note.url, vault / "Projects/Plan.md");

    const Date before = Date::now();
    const NoteFile missing = store.noteAt(vault / "Missing.md");
    EXPECT_GE(missing.modifiedAt, before);
    EXPECT_EQ(missing.createdAt, missing.modifiedAt);

    try {
        store.noteAt(vault.root().parent_path() / "Outside.md");
        FAIL();
    } catch (const NoteError& error) {
        EXPECT_EQ(error.code(), NoteErrorCode::missingFile);
    }
    try {
        store.noteAt(vault / "Recordings/Standup/transcript.md");
        FAIL();
    } catch (const NoteError& error) {
        EXPECT_EQ(error.code(), NoteErrorCode::notANote);
    }
    EXPECT_THROW(store.noteAt(vault.root()), NoteError);
}

TEST(NoteStoreLookup, TellsWhetherAFileExistsUnderExactlyThatName) {
    testing::FixtureVault vault;
    EXPECT_TRUE(NoteStore::fileExists(vault / "Note.md"));
    EXPECT_FALSE(NoteStore::fileExists(vault / "note.md"));
    EXPECT_TRUE(NoteStore::fileExists(vault / "Plan.md"));  // cloud-only
    EXPECT_FALSE(NoteStore::fileExists(vault / "Nothing.md"));
    EXPECT_TRUE(NoteStore::isSameFile(vault / "Note.md", vault / "Projects/../Note.md"));
    EXPECT_FALSE(NoteStore::isSameFile(vault / "Note.md", vault / "README.MD"));
    EXPECT_FALSE(NoteStore::isSameFile(vault / "Note.md", vault / "Nothing.md"));
}

}  // namespace
}  // namespace tovu
