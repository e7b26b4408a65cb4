/*
 * Builds errors through NoteError's named functions and compares their sentences word for word,
 * along with the code and the path a caller can ask for. what() returns a char pointer, so the
 * sentences need EXPECT_STREQ; EXPECT_EQ would compare addresses.
 */
#include "TovuCore/NoteStore/NoteError.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

TEST(NoteError, SaysOneSentenceWithWhatItNames) {
    EXPECT_STREQ(NoteError::missingFile("/v/Plan.md").what(), "The note at /v/Plan.md is no longer there.");
    EXPECT_STREQ(NoteError::notANote("/v/Recordings/a.md").what(),
                 "The file at /v/Recordings/a.md belongs to the vault's machinery, not its notes.");
    // The name is quoted as it was given, with its spaces, not in a trimmed form.
    EXPECT_STREQ(NoteError::invalidFolderName("  a/b ").what(),
                 "“  a/b ” is not a folder name. A folder is named, not given a path.");
    EXPECT_STREQ(NoteError::recordingInProgress("Standup").what(),
                 "“Standup” is still recording or transcribing. Move it once it has finished.");
    EXPECT_STREQ(NoteError::titleTaken("Plan Q3").what(), "Another note in this folder is already called “Plan Q3”.");
    // The availability picks only the opening words, "Folder not found" or "Folder can't be read";
    // the advice after the path is the same.
    EXPECT_STREQ(
        NoteError::vaultUnavailable("/Users/a/Vault", VaultAvailability::missing).what(),
        "Folder not found: /Users/a/Vault. Tovu will not create it — locate the vault or remove it in Settings.");
    EXPECT_STREQ(NoteError::vaultUnavailable("/v", VaultAvailability::unreadable).what(),
                 "Folder can't be read: /v. Tovu will not create it — locate the vault or remove it in Settings.");
    EXPECT_EQ(NoteError::titleTaken("Plan").code(), NoteErrorCode::titleTaken);
    EXPECT_EQ(NoteError::missingFile("/v/a.md").url(), "/v/a.md");
}

}  // namespace
}  // namespace tovu
