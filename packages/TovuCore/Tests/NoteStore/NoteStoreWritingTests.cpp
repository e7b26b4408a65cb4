/*
 * Drives NoteStore against a real vault in a temporary directory and checks what each write leaves
 * behind: the bytes on disk, the notifications posted and the versions the history kept. The
 * fixture seeds one note holding "one\n", and a recorder collects notifications while the test
 * runs. A write that passes an expected previous text is guarded: if the disk holds something
 * else, that text goes into a conflict copy and the new text still lands in the note. A write
 * without an expected text simply replaces what is there. Passing a cause lets the history keep
 * the new text; passing std::nullopt adds no version for it.
 */
#include "NoteWriteRecorder.h"

#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Notes/NoteFileName.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuTestSupport/PinnedTimeZone.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace tovu {
namespace {

using testing::NoteWriteRecorder;
using testing::Version;
namespace fs = std::filesystem;

// Member order matters here: root, history and store are each built from members declared above
// them, and destruction runs backwards, so the recorder stops listening first and the temporary
// directory goes last.
class NoteStoreWriting : public ::testing::Test {
protected:
    NoteStoreWriting()
        : root(directory / "Vault"),
          history(NoteHistory::make(root)),
          store(root, VaultLayout(), {.history = history}) {
        // Written straight to disk rather than through the store, so the history has not seen
        // "one\n" and the recorder starts empty.
        testing::writeFile(root / "Lists/Groceries.md", "one\n");
        note = store.noteAt(root / "Lists/Groceries.md");
    }

    // Shows whether the file was rewritten even when its contents would be the same.
    fs::file_time_type modified() const { return fs::last_write_time(note.url); }
    // Goes through testing::versions, which flushes the history first, so a version still queued
    // is counted too.
    std::vector<Version> versions() const { return testing::versions(*history, "Lists/Groceries.md"); }

    testing::TemporaryDirectory directory;
    fs::path root;
    std::shared_ptr<NoteHistory> history;
    NoteStore store;
    // Placeholder values only; the constructor body replaces them once the file exists.
    NoteFile note{"/", "", Date()};
    NoteWriteRecorder recorder;
};

// The expected text "zero\n" is wrong on purpose. Since the new text already equals the one on
// disk, the write succeeds without a conflict, a notification, a version or a new modification
// time.
TEST_F(NoteStoreWriting, GuardedWriteOfTheTextOnDiskChangesNothing) {
    const auto before = modified();
    EXPECT_EQ(store.write("one\n", note, "zero\n", VersionCause::typing), WriteOutcome::written());
    EXPECT_EQ(modified(), before);
    EXPECT_TRUE(recorder.names.empty());
    EXPECT_TRUE(versions().empty());
}

TEST_F(NoteStoreWriting, GuardedWriteOverTheExpectedTextAnnouncesItAndTellsTheHistory) {
    EXPECT_EQ(store.write("two\n", note, "one\n", VersionCause::typing), WriteOutcome::written());
    EXPECT_EQ(testing::readFile(note.url), "two\n");
    EXPECT_EQ(recorder.names, (std::vector<std::string>{"NoteStore.didWriteNote", "NoteStore.didReplaceNoteText"}));
    EXPECT_EQ(recorder.written.at(0).relativePath, "Lists/Groceries.md");
    EXPECT_EQ(recorder.written.at(0).rootURL, root);
    EXPECT_EQ(recorder.written.at(0).text, "two\n");
    // The four bytes of "two\n", newline included.
    EXPECT_EQ(recorder.written.at(0).fingerprint.fileSize, 4);
    // The new text comes before the one it replaced.
    EXPECT_EQ(recorder.replaced.at(0), (ReplacedNote{root, "Lists/Groceries.md", "two\n", "one\n"}));
    // The text on disk was new to the history, so it was kept as found before the typed one.
    EXPECT_EQ(versions(), (std::vector<Version>{{"one\n", VersionCause::found}, {"two\n", VersionCause::typing}}));

    // Without a cause the history keeps nothing new.
    EXPECT_EQ(store.write("three\n", note, "two\n", std::nullopt), WriteOutcome::written());
    EXPECT_EQ(versions().size(), 2u);
}

// The edit runs in a child process, so nothing in this process announces it and the store can
// learn of it only from the disk.
TEST_F(NoteStoreWriting, GuardedWriteKeepsAChangeMadeByAnotherProcessInAConflictCopy) {
    const std::string command = "sed -i 's/one/outside/' '" + note.url.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);

    const WriteOutcome outcome = store.write("mine\n", note, "one\n", VersionCause::typing);
    ASSERT_EQ(outcome.kind, WriteOutcome::Kind::wroteOverExternalChange);
    EXPECT_TRUE(outcome.conflictCopy.starts_with("Lists/Groceries (external change "));
    EXPECT_TRUE(outcome.conflictCopy.ends_with(").md"));
    EXPECT_EQ(testing::readFile(root / outcome.conflictCopy), "outside\n");
    EXPECT_EQ(testing::readFile(note.url), "mine\n");

    // The first didWriteNote is for the conflict copy, the second for the note itself, so a
    // listener hears of the copy before the note changes hands.
    EXPECT_EQ(recorder.names, (std::vector<std::string>{"NoteStore.didWriteNote", "NoteStore.didWriteNote",
                                                        "NoteStore.didReplaceNoteText"}));
    EXPECT_EQ(recorder.written.at(0).relativePath, outcome.conflictCopy);
    EXPECT_EQ(recorder.written.at(0).text, "outside\n");
    // The previous text reported is the one the writer expected, "one\n", not the "outside\n" that
    // was found on disk.
    EXPECT_EQ(recorder.replaced.at(0).previous, "one\n");
    // Both texts reach the history, and the typing cause passed in is recorded as conflict because
    // the save went over a change from outside.
    EXPECT_EQ(versions(),
              (std::vector<Version>{{"outside\n", VersionCause::outside}, {"mine\n", VersionCause::conflict}}));
}

mode_t modeOf(const fs::path& file) { return platform::itemInfo(file).permissions; }

// Each round takes one note through a plain write, a guarded write, a conflict save and a rename,
// and checks its mode after each. The names carry the mode in decimal: 0600 gives "Private 384.md"
// and 0640 gives "Private 416.md".
TEST_F(NoteStoreWriting, PrivateNotesStayPrivateAcrossSavesConflictSavesAndRenames) {
    for (const mode_t mode : {0600u, 0640u}) {
        const fs::path file = root / ("Private " + std::to_string(mode) + ".md");
        testing::writeFile(file, "one\n");
        // Set explicitly because the mode of a newly created file depends on the process's umask.
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        // Giving a file to another user takes root privileges, so ownership is checked only when
        // the test runs as root.
        const bool mayGiveAway = ::geteuid() == 0;
        if (mayGiveAway) {
            ASSERT_EQ(::chown(file.c_str(), 4242, 4343), 0);
        }
        NoteFile privateNote = store.noteAt(file);

        store.write("two\n", privateNote, std::nullopt);
        EXPECT_EQ(modeOf(file), mode);
        EXPECT_EQ(store.write("three\n", privateNote, "two\n", VersionCause::typing), WriteOutcome::written());
        EXPECT_EQ(modeOf(file), mode);

        // Another program changes the note; the save keeps its text in a copy as private as the note.
        testing::writeFile(file, "outside\n");
        const WriteOutcome outcome = store.write("mine\n", privateNote, "three\n", std::nullopt);
        ASSERT_EQ(outcome.kind, WriteOutcome::Kind::wroteOverExternalChange);
        EXPECT_EQ(modeOf(file), mode);
        EXPECT_EQ(modeOf(root / outcome.conflictCopy), mode);

        // The rename rewrites the link in another private note: that save keeps its mode too.
        const fs::path linking = root / ("Linking " + std::to_string(mode) + ".md");
        testing::writeFile(linking, "see [[Private " + std::to_string(mode) + "]]\n");
        ASSERT_EQ(::chmod(linking.c_str(), mode), 0);
        const auto renamed = store.renameUpdatingLinks(privateNote, "Renamed " + std::to_string(mode), false, false);
        // The old URL no longer leads to the note after the rename, so the checks below have to
        // use the returned one.
        privateNote = renamed.note;
        EXPECT_EQ(modeOf(privateNote.url), mode);
        EXPECT_EQ(testing::readFile(privateNote.url), "mine\n");
        EXPECT_EQ(testing::readFile(linking), "see [[Renamed " + std::to_string(mode) + "]]\n");
        EXPECT_EQ(modeOf(linking), mode);
        if (mayGiveAway) {
            struct stat status {};
            // Read after all the saves and the rename, so a single step that put a file of the
            // process's own user in place would show here.
            ASSERT_EQ(::stat(privateNote.url.c_str(), &status), 0);
            EXPECT_EQ(status.st_uid, 4242u);
            EXPECT_EQ(status.st_gid, 4343u);
        }
    }
}

TEST_F(NoteStoreWriting, ASecondConflictInTheSameSecondGetsTheNextNumber) {
    // Whichever second the write falls in, the plain conflict name of that second is taken.
    const Date now = Date::now();
    // Takes the conflict names of this second and the next two. As long as the write falls within
    // them, the plain name is occupied and the copy has to end in ") 2.md".
    for (int second = 0; second < 3; ++second) {
        testing::writeFile(root / "Lists" / (NoteStore::conflictTitle(note, now.addingSeconds(second)) + ".md"), "x");
    }
    testing::writeFile(note.url, "outside\n");
    const WriteOutcome outcome = store.write("mine\n", note, "one\n", std::nullopt);
    EXPECT_TRUE(outcome.conflictCopy.ends_with(") 2.md")) << outcome.conflictCopy;
    EXPECT_EQ(testing::readFile(root / outcome.conflictCopy), "outside\n");
}

// The composed é is one code point and two UTF-8 bytes; e followed by U+0301 is two code points
// and three bytes. The texts differ byte for byte but must compare as equal, or a mere change of
// form would look like an external edit.
TEST_F(NoteStoreWriting, CanonicallyEquivalentTextsCountAsUnchanged) {
    testing::writeFile(note.url, "caf\u00e9\n");
    // The writer's copy is decomposed; the file holds the composed form of the same text.
    EXPECT_EQ(store.write("caf\u00e9 au lait\n", note, "cafe\u0301\n", std::nullopt), WriteOutcome::written());
    EXPECT_EQ(testing::readFile(note.url), "caf\u00e9 au lait\n");
    // The expected text "x" matches nothing, yet there is no conflict: the new text is equivalent
    // to the one on disk, so the file keeps its composed bytes.
    EXPECT_EQ(store.write("cafe\u0301 au lait\n", note, "x", std::nullopt), WriteOutcome::written());
    EXPECT_EQ(testing::readFile(note.url), "caf\u00e9 au lait\n");
    // Both names come from the first write; the second announced nothing.
    EXPECT_EQ(recorder.names.size(), 2u);
}

TEST_F(NoteStoreWriting, BytesThatAreNotTextAreKeptAsTheyAre) {
    // A lone 0xE9 followed by a newline is not valid UTF-8, so the file cannot be read as text.
    testing::writeFile(note.url, std::string_view("caf\xE9\n"));
    const WriteOutcome outcome = store.write("café\n", note, "one\n", VersionCause::typing);
    ASSERT_EQ(outcome.kind, WriteOutcome::Kind::wroteOverExternalChange);
    EXPECT_EQ(testing::readFile(root / outcome.conflictCopy), std::string_view("caf\xE9\n"));
    EXPECT_EQ(recorder.written.size(), 1u);  // the note only, not the copy
    // Only the new text becomes a version; the undecodable bytes survive in the conflict copy
    // alone.
    EXPECT_EQ(versions(), (std::vector<Version>{{"café\n", VersionCause::conflict}}));
}

// A guarded write expects a text to be there, so a missing file is an error and the note stays
// gone. The plain write at the end has no such expectation and creates the file again.
TEST_F(NoteStoreWriting, ANoteGoneBeforeAGuardedWriteIsNotCreated) {
    fs::remove(note.url);
    try {
        (void)store.write("mine\n", note, "one\n", std::nullopt);
        FAIL();
    } catch (const NoteError& error) {
        EXPECT_EQ(error.code(), NoteErrorCode::missingFile);
    }
    EXPECT_FALSE(fs::exists(note.url));
    store.write("mine\n", note, std::nullopt);
    EXPECT_EQ(testing::readFile(note.url), "mine\n");
}

TEST_F(NoteStoreWriting, PlainWriteKeepsTheTextItReplaces) {
    // The text on disk was never seen by the history: it is kept before it is replaced.
    store.write("two\n", note, VersionCause::generated);
    EXPECT_EQ(recorder.names, (std::vector<std::string>{"NoteStore.didWriteNote", "NoteStore.didReplaceNoteText"}));
    EXPECT_EQ(recorder.replaced.back(), (ReplacedNote{root, "Lists/Groceries.md", "two\n", "one\n"}));
    EXPECT_EQ(versions(), (std::vector<Version>{{"one\n", VersionCause::found}, {"two\n", VersionCause::generated}}));

    // The same text again is written and announced, but replaces nothing.
    store.write("two\n", note, VersionCause::generated);
    // One more didWriteNote, without a second didReplaceNoteText.
    EXPECT_EQ(recorder.names.size(), 3u);
    EXPECT_EQ(recorder.replaced.size(), 1u);

    const std::size_t kept = versions().size();
    store.write("three\n", note, std::nullopt);
    EXPECT_EQ(versions().size(), kept);
}

TEST_F(NoteStoreWriting, ConflictTitlesNameTheTimeAndStayShort) {
    // Pins the zone so the printed time is known, and a German locale to show that the title's
    // wording and date format do not follow it.
    testing::PinnedTimeZone zone("UTC", "de_DE");
    const Date at = Date::fromUnix(1741079107);  // 2025-03-04 09:05:07 UTC
    EXPECT_EQ(NoteStore::conflictTitle(note, at), "Groceries (external change 2025-03-04 at 09.05.07)");

    const std::string longTitle(200, 'a');
    const NoteFile longNote(root / (longTitle + ".md"), longTitle + ".md", Date());
    const std::string title = NoteStore::conflictTitle(longNote, at);
    // 79 characters of the title plus the 41 of the suffix make 120.
    EXPECT_EQ(title, std::string(79, 'a') + " (external change 2025-03-04 at 09.05.07)");

    // Titles of wide characters fill a file name's bytes before its characters: the title part
    // gives way at a character boundary, so the copy's file name still says what it is.
    std::string cjk, emoji;
    for (int i = 0; i < 82; ++i) cjk += "\xE6\xBC\xA2";        // 漢, 246 bytes
    for (int i = 0; i < 62; ++i) emoji += "\xF0\x9F\x8D\x8E";  // 🍎, 248 bytes
    // The suffix adds 41 bytes, so the untouched titles would come to 287 and 289 bytes, more than
    // the 255 a file name commonly may have.
    for (const std::string& wide : {cjk, emoji}) {
        const NoteFile wideNote(root / (wide + ".md"), wide + ".md", Date());
        // Sanitizing comes last, as for a real file name, and must not cut into the suffix.
        const std::string fileName = NoteFileName::sanitize(NoteStore::conflictTitle(wideNote, at));
        EXPECT_TRUE(fileName.ends_with(" (external change 2025-03-04 at 09.05.07)")) << fileName;
        EXPECT_TRUE(wide.starts_with(fileName.substr(0, fileName.find(" (external")))) << fileName;
        EXPECT_LE(fileName.size(), NoteFileName::maximumBytes);
    }
}

TEST_F(NoteStoreWriting, NotificationsNameTheVaultAsStandardized) {
    // The root is spelled with a detour and a trailing slash, but notifications must carry the
    // plain form, or listeners comparing roots would take it for another vault.
    NoteStore dotted(directory / "x/../Vault/", VaultLayout());
    dotted.write("two\n", note, std::nullopt);
    EXPECT_EQ(recorder.written.at(0).rootURL, root);
    EXPECT_EQ(recorder.written.at(0).relativePath, "Lists/Groceries.md");

    recorder.names.clear();
    // Neither call may post: the first file lies outside the vault, and the second replaces a text
    // with itself.
    NoteStore::didReplace("a", "b", directory / "Elsewhere.md", root);
    NoteStore::didReplace("same", "same", note.url, root);
    EXPECT_TRUE(recorder.names.empty());
}

// While a SharedSyncWrite lives, writes on its thread still post didWriteNote but no
// didReplaceNoteText. Other threads are unaffected.
TEST_F(NoteStoreWriting, ASharedSyncWriteAnnouncesNoReplacementOnItsOwnThreadOnly) {
    {
        NoteStore::SharedSyncWrite sync;
        EXPECT_EQ(store.write("synced\n", note, "one\n", std::nullopt), WriteOutcome::written());
        std::thread sibling([&] { NoteStore::didReplace("a", "b", note.url, root); });
        // Joined inside the scope, so the sibling's call really happens while the sync write is
        // still in force.
        sibling.join();
    }
    // Runs what is due on the main queue before the recorder is read, so a notification handed
    // over from the sibling thread is not missed.
    platform::MainQueue::shared().runDue();
    EXPECT_EQ(recorder.names, (std::vector<std::string>{"NoteStore.didWriteNote", "NoteStore.didReplaceNoteText"}));
    EXPECT_EQ(recorder.replaced.at(0).text, "b");
    EXPECT_FALSE(NoteStore::isSharedSyncWrite());
}

TEST_F(NoteStoreWriting, ANewNoteTextNeverReplacesAnother) {
    EXPECT_THROW(store.writeNewNoteText("new", note.url), platform::FileError);
    EXPECT_EQ(testing::readFile(note.url), "one\n");
    store.writeNewNoteText("new", root / "Daily.md");
    // The first recorded write is Daily.md, so the refused attempt announced nothing.
    EXPECT_EQ(recorder.written.at(0).relativePath, "Daily.md");
}

}  // namespace
}  // namespace tovu
