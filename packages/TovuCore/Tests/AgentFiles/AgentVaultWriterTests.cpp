/*
 * Runs the agent's write operations on a WriterVault, which brings together the writer, its
 * journal, the note history, the note store and a clock that the tests move. Most tests put files
 * in place with vault.write, hand the writer the revision of the bytes they expect there, and then
 * check the files, the journal's actions and what undo makes of them. vault.write also plays the
 * user or another program changing a file behind the agent's back. A change is journaled as
 * prepared and ends as committed or aborted, and undo later marks a committed one undone, even
 * where it keeps newer content. Further tests cover batches with follow-up changes, a race with
 * the note store, and recovery of actions left open.
 */
#include "TovuCore/AgentFiles/AgentVaultWriter.h"

#include <gtest/gtest.h>

#include "../NoteStore/ShareRecordFixture.h"
#include "AgentWriterFixture.h"
#include "TovuCore/NoteStore/NoteError.h"
#include "TovuCore/Sharing/ShareRecords.h"
#include "TovuCore/Vault/VaultLayout.h"
#include "TovuPlatform/crypto/ByteEncoding.h"
#include "TovuPlatform/notifications/NotificationCenter.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuTestSupport/Commands.h"

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

namespace tovu {
namespace {

using platform::Uuid;
using testing::WriterVault;
using Outcome = AgentVaultWriter::UndoOutcomeKind;
using State = AgentAction::State;
using StoreError = VaultFileStore::StoreError;
using StoreCode = VaultFileStore::StoreErrorCode;
using WriteError = AgentVaultWriter::WriteError;
using FileChange = AgentVaultWriter::FileChange;

// Runs the body and returns the Error it threw as a value, so that a test can look at its code and
// its text. The result is empty when nothing was thrown. An exception of another type is not
// caught and fails the test.
template <typename Error, typename Body>
std::optional<Error> failure(Body body) {
    try {
        body();
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

// A title is turned into a usable file name, and a taken name gets the next free number. The
// folder is not adapted in the same way: one that is a file, or that may hold no notes, is
// refused, and by different error types.
TEST(AgentVaultWriterTests, CreateNoteNamesFilesFreelyAndRefusesFoldersItCannotUse) {
    WriterVault vault;
    const auto turn = Uuid::random();
    // The slash and the colon are no part of the file name: they become spaces, and the run of
    // spaces after b shrinks to one, so a/b: c ends up as a b c.
    EXPECT_EQ(vault.writer().createNote("a/b: c", "x", "", turn).note.relativePath, "a b c.md");
    EXPECT_EQ(vault.writer().createNote("a/b: c", "", "", turn).note.relativePath, "a b c 2.md");
    const auto third = vault.writer().createNote("a/b: c", "", "", turn);
    EXPECT_EQ(third.note.relativePath, "a b c 3.md");
    EXPECT_EQ(vault.read("a b c 3.md"), "");
    // An empty note adds no line, so its line change equals the default one.
    EXPECT_EQ(third.lineChange, NoteLineChange());
    vault.write("file.md", "x");
    EXPECT_EQ(failure<StoreError>([&] { vault.writer().createNote("n", "x", "file.md", turn); })->code(),
              StoreCode::notADirectory);
    std::filesystem::create_directories(vault.root() / "Attachments");
    // Attachments exists and is a folder, so the refusal concerns its purpose. It arrives as a
    // NoteError, where the file used as a folder above gave a StoreError.
    EXPECT_THROW(vault.writer().createNote("n", "x", "Attachments", turn), NoteError);
    EXPECT_FALSE(std::filesystem::exists(vault.root() / "Attachments" / "n.md"));
    // The three created notes alone are journaled; neither refusal left an action behind.
    EXPECT_EQ(vault.journal().actions().size(), 3u);
}

// appending is a pure function of two texts. When the existing text ends in a list item and the
// addition begins with one, blank lines at the seam are dropped so that the list stays in one
// piece. Otherwise both texts are kept whole, and a newline is put between them if the first lacks
// one.
TEST(AgentVaultWriterTests, AppendingJoinsListsAndKeepsEverythingElse) {
    struct Case {
        std::string existing, addition, joined;
    };
    // In the first case the three newlines after b shrink to one, as both sides are list items.
    // With plain as the addition, the blank line after a stays. Marker styles may differ, as in 1.
    // followed by 2), or + followed by *. An empty existing text gets no newline in front.
    const std::vector<Case> cases = {
        {"- a\n- b\n\n\n", "- c", "- a\n- b\n- c"},
        {"- a\n", "\n\n- c", "- a\n- c"},
        {"1. a\n", "2) b", "1. a\n2) b"},
        {"+ a", "* b", "+ a\n* b"},
        {"text\n", "more", "text\nmore"},
        {"text", "more", "text\nmore"},
        {"", "more", "more"},
        {"- a\n\n", "plain", "- a\n\nplain"},
        {"text", "\n\nmore", "text\n\n\nmore"},
        {"- a", "-b", "- a\n-b"},
        {"- a", "1234567890. x", "- a\n1234567890. x"},
        {"- a", "123456789. x", "- a\n123456789. x"},
        {"- a", "1.", "- a\n1."},
        {"- a", "- [ ] task", "- a\n- [ ] task"},
        {"  - a\n", "\t- b", "  - a\n\t- b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AgentVaultWriter::appending(c.addition, c.existing), c.joined) << c.existing << " + " << c.addition;
    }
}

// The old text has to occur once, compared by whole characters under Unicode equivalence and not
// by bytes. Only two edits here succeed, so the journal holds two actions at the end.
TEST(AgentVaultWriterTests, EditFindsExactlyOneCanonicalOccurrence) {
    WriterVault vault;
    vault.write("n.md", "aaa");
    // In aaa the text aa could start at the first or at the second letter. Overlapping places do
    // not count separately, so this is one match at the start, and the result is X followed by the
    // last a.
    auto result = vault.writer().editFile("n.md", "aa", "X", WriterVault::revision("aaa"), std::nullopt);
    EXPECT_EQ(vault.read("n.md"), "Xa");
    // The result carries the revision of the new content, which a caller needs for its next change
    // to the same file.
    EXPECT_EQ(result.revision, WriterVault::revision("Xa"));
    EXPECT_EQ(result.action.state, State::committed);
    // The file's one line was altered in place, so the third count is 1 and the other two are 0.
    EXPECT_EQ(result.lineChange, NoteLineChange(0, 0, 1));

    vault.write("two.md", "cat and cat");
    // Two matches leave it open which one is meant. The edit is refused and not applied to the
    // first, and the message tells the model how to make the match unique.
    const auto ambiguous = failure<WriteError>(
        [&] { vault.writer().editFile("two.md", "cat", "dog", WriterVault::revision("cat and cat"), std::nullopt); });
    ASSERT_TRUE(ambiguous);
    EXPECT_EQ(std::string(ambiguous->what()),
              "old_text matched 2 places in \"two.md\"; include more surrounding text so it matches once");
    const auto missing = failure<WriteError>(
        [&] { vault.writer().editFile("two.md", "bird", "dog", WriterVault::revision("cat and cat"), std::nullopt); });
    EXPECT_EQ(std::string(missing->what()),
              "old_text was not found in \"two.md\"; read the file again and include more context");
    // Empty text would match at every position, so it gets an error of its own, even though the
    // revision is right.
    EXPECT_EQ(failure<WriteError>([&] {
                  vault.writer().editFile("two.md", "", "dog", WriterVault::revision("cat and cat"), std::nullopt);
              })->code(),
              AgentVaultWriter::WriteErrorCode::emptyMatch);

    // A precomposed é in the file matches a decomposed one in old_text, and only whole characters match.
    vault.write("cafe.md", "caf\xC3\xA9 au lait");
    // The file has é as one code point and the request has e plus a combining accent. They are
    // canonically equal, so the match covers the file's own two bytes, and the text after it stays
    // as it was.
    vault.writer().editFile("cafe.md", "cafe\xCC\x81", "tea", WriterVault::revision("caf\xC3\xA9 au lait"),
                            std::nullopt);
    EXPECT_EQ(vault.read("cafe.md"), "tea au lait");
    vault.write("nfd.md", "cafe\xCC\x81!");
    // In this file the e and its accent form one character, so a request with a bare e finds
    // nothing. Replacing the e alone would leave the accent hanging on the new text.
    EXPECT_TRUE(failure<WriteError>([&] {
        vault.writer().editFile("nfd.md", "cafe!", "x", WriterVault::revision("cafe\xCC\x81!"), std::nullopt);
    }));

    // A stale revision is reported before the bytes are looked at.
    vault.write("pic.md", std::string("\xFF\xFE", 2));
    // These bytes are no UTF-8 either, but the wrong revision is what gets reported: the caller
    // has to read the file again anyway.
    EXPECT_EQ(failure<StoreError>([&] {
                  vault.writer().editFile("pic.md", "x", "y", WriterVault::revision("other"), std::nullopt);
              })->code(),
              StoreCode::fileChanged);
    // The same file with its right revision gets past that check and fails at decoding.
    EXPECT_EQ(failure<StoreError>([&] {
                  vault.writer().editFile("pic.md", "x", "y", WriterVault::revision(std::string("\xFF\xFE", 2)),
                                          std::nullopt);
              })->code(),
              StoreCode::unreadableText);
    // Failures before the journal leave no action; the ambiguous and missing ones open none.
    EXPECT_EQ(vault.journal().actions().size(), 2u);
}

// The revision states what the caller believes is there: none means a new file, a given one means
// replacing exactly those bytes. A wrong belief is an error in both directions, so a write cannot
// silently replace content the caller has not seen.
TEST(AgentVaultWriterTests, WriteFileNeedsTheRevisionOfWhatItReplaces) {
    WriterVault vault;
    vault.write("a.md", "old\n");
    EXPECT_EQ(failure<StoreError>([&] { vault.writer().writeFile("a.md", "new", std::nullopt, std::nullopt); })->code(),
              StoreCode::expectedRevisionRequired);
    // A revision for a file that does not exist is an error too, and does not fall back to
    // creating it.
    EXPECT_EQ(failure<StoreError>([&] {
                  vault.writer().writeFile("b.md", "new", WriterVault::revision("x"), std::nullopt);
              })->code(),
              StoreCode::missing);
    const auto created = vault.writer().writeFile("b.md", "one\ntwo\n", std::nullopt, std::nullopt);
    // Two lines were added and none removed or altered.
    EXPECT_EQ(created.lineChange, NoteLineChange(2, 0, 0));
    // A new file has no earlier content, so the action refers to neither a version nor a snapshot.
    // Undo takes this to mean that the file has to go.
    EXPECT_FALSE(created.action.priorContentFile || created.action.priorVersion);
    // This failure comes after the action was prepared, so the journal keeps it as aborted instead
    // of having no entry at all.
    EXPECT_THROW(vault.writer().writeFile("no/such/c.md", "x", std::nullopt, std::nullopt), StoreError);
    EXPECT_EQ(vault.journal().actions().back().state, State::aborted);
    // Text is not accepted under a picture's name, and that too is found out after the action was
    // prepared.
    EXPECT_THROW(vault.writer().writeFile("pic.png", "x", std::nullopt, std::nullopt), StoreError);
    EXPECT_EQ(vault.journal().actions().back().state, State::aborted);
    const auto replaced =
        vault.writer().writeFile("a.md", "new\n", WriterVault::revision("old\n"), std::nullopt, VersionCause::restore);
    // The replaced text is UTF-8 in a note, so it is kept as a version in the note's history.
    EXPECT_TRUE(replaced.action.priorVersion);
    // The cause given to writeFile reaches the history, so a restore is listed as such and not as
    // an ordinary agent change.
    EXPECT_EQ(vault.history().listing("a.md").entries.front().cause, VersionCause::restore);
}

// Undo brings back the stored bytes when the file still holds what the agent left. If it holds
// something else, the file stays as it is and the action counts as settled all the same.
TEST(AgentVaultWriterTests, UndoRestoresBytesExactlyAndKeepsNewerContent) {
    WriterVault vault;
    // Each of these has something that passing through decoded or normalized text could lose:
    // front matter, a byte order mark, CRLF line ends, a decomposed accent without a final
    // newline, and Latin-1 bytes.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"front.md", "---\ntitle: x\n---\nbody\n"},
        {"bom.md", "\xEF\xBB\xBFwith BOM\n"},
        {"crlf.md", "one\r\ntwo\r\n"},
        {"nfd.md", "cafe\xCC\x81 no final newline"},
        {"latin1.txt", std::string("caf\xE9 bytes", 10)},
    };
    const auto before = vault.manifest();
    for (const auto& [path, bytes] : files) vault.write(path, bytes);
    const auto initial = vault.manifest();
    const auto turn = Uuid::random();
    // All the writes carry one turn, so a single undoTurn covers them. The Latin-1 file can be
    // replaced as well, since writeFile compares revisions and need not decode the old bytes.
    for (const auto& [path, bytes] : files) {
        vault.writer().writeFile(path, "agent text\n", WriterVault::revision(bytes), turn);
    }
    EXPECT_NE(vault.manifest(), initial);
    const auto outcomes = vault.writer().undoTurn(turn);
    EXPECT_EQ(outcomes.size(), files.size());
    for (const auto& outcome : outcomes) EXPECT_EQ(outcome.kind, Outcome::undone);
    EXPECT_EQ(vault.manifest(), initial);
    // The actions are undone by now and no longer qualify, so repeating the undo does nothing.
    EXPECT_TRUE(vault.writer().undoTurn(turn).empty());
    // The empty vault and the filled one differ, which shows that the manifest really reacts to
    // these files.
    EXPECT_NE(before, initial);

    // Newer content is kept; the action is still marked undone.
    vault.write("user.md", "v1");
    const auto edit = vault.writer().editFile("user.md", "v1", "v2", WriterVault::revision("v1"), std::nullopt);
    // sed changes the file from a separate process, so neither the writer nor the journal hears of
    // it and undo can notice only by comparing content.
    testing::runCommand("sed -i 's/v2/v3/' '" + (vault.root() / "user.md").string() + "'");
    EXPECT_EQ(vault.writer().undoLast().kind, Outcome::keptBecauseItHasNewerContent);
    EXPECT_EQ(vault.read("user.md"), "v3");
    // Undo adds no entry of its own: the last action is still the edit, with a new state.
    EXPECT_EQ(vault.journal().actions().back().id, edit.action.id);
    EXPECT_EQ(vault.journal().actions().back().state, State::undone);
    // An action whose file was kept does not come up again, so repeated undo cannot get stuck on
    // it.
    EXPECT_EQ(vault.writer().undoLast().kind, Outcome::nothingToUndo);
}

// Compaction of the note's history (the 4 MiB cap, thinning) would drop the found and typing
// versions that keep an agent change's prior text; the journal pins them until the change is
// undone or aborted, so a large note edited three times is still undone byte for byte.
TEST(AgentVaultWriterTests, PriorVersionsOutliveCompactionUntilUndone) {
    WriterVault vault;
    // A fixed seed gives the same texts on each run.
    std::mt19937 random(5);
    // Makes 5 MiB of random printable characters, from ! to ~, with a newline as each 80th byte.
    // Random text hardly compresses, so a single version is already over the history's 4 MiB cap.
    const auto text = [&] {
        std::string bytes(5 * 1024 * 1024, ' ');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = i % 80 == 79 ? '\n' : static_cast<char>('!' + random() % 94);
        return bytes;
    };
    const std::string original = text();
    vault.write("big.md", original);
    const auto turn = Uuid::random();
    std::string current = original;
    std::vector<AgentAction> actions;
    // Each round replaces the text the previous one wrote, so the prior texts are the original,
    // the first and the second. Undo has to go back through all three to reach the original.
    for (int edit = 0; edit < 3; ++edit) {
        std::string next = text();
        actions.push_back(vault.writer().writeFile("big.md", next, WriterVault::revision(current), turn).action);
        current = std::move(next);
        // The clock moves on so that the versions do not all carry the same time.
        vault.clock().advance(1);
    }
    // The pins have to be there before the compaction below, or its outcome would say nothing
    // about them.
    for (const auto& action : actions) {
        ASSERT_TRUE(action.priorVersion);
        EXPECT_TRUE(vault.history().isPinned(*action.priorVersion));
    }
    // Two more versions make eight loose files: the note's history is packed under its byte cap.
    vault.history().record("small one\n", "big.md", VersionCause::askVault);
    vault.history().record("small two\n", "big.md", VersionCause::askVault);
    // Compaction waits for its delay and deletion for a longer one, so the clock is moved in two
    // steps with an access to the history after each. Without them the versions might survive just
    // because nothing had been cleaned up yet.
    vault.clock().advance(NoteHistory::compactionDelay);
    vault.history().listing("big.md");
    vault.clock().advance(NoteHistory::deletionDelayUnconfirmed + 1);
    vault.history().flush();
    // current still holds the third text. Undo compares the file with what the agent left, so the
    // file has to hold exactly this.
    vault.write("big.md", current);

    const auto outcomes = vault.writer().undoTurn(turn);
    ASSERT_EQ(outcomes.size(), 3u);
    for (const auto& outcome : outcomes) EXPECT_EQ(outcome.kind, Outcome::undone);
    // Compared inside EXPECT_TRUE, so that a mismatch does not print two texts of 5 MiB.
    EXPECT_TRUE(vault.read("big.md") == original);
    // Once undone, the actions no longer need their prior texts, and the history may treat those
    // versions like any others.
    for (const auto& action : actions) EXPECT_FALSE(vault.history().isPinned(*action.priorVersion));

    // An aborted change lets its prior version go at once.
    vault.write("small.md", "before");
    vault.write("small.md", "changed underneath");
    // The file no longer holds before, so the change is refused and its action aborted. The next
    // write names the real content and goes through.
    EXPECT_THROW(vault.writer().writeFile("small.md", "agent", WriterVault::revision("before"), turn), StoreError);
    EXPECT_EQ(
        vault.writer().writeFile("small.md", "agent", WriterVault::revision("changed underneath"), turn).action.state,
        State::committed);
    // Goes over the whole journal: the three undone changes to big.md, the aborted one and the
    // committed one. A pin has to exist exactly while an action can still be undone.
    for (const auto& action : vault.journal().actions()) {
        // An action that refers to no version has no pin to check.
        if (!action.priorVersion) continue;
        EXPECT_EQ(vault.history().isPinned(*action.priorVersion), action.state == State::committed)
            << action.relativePath;
    }
}

// A vault synced from another system can hold names that are not UTF-8 (Latin-1, lone
// continuation bytes): every change works on them byte for byte, the journal keeps their exact
// bytes, and undoing the turn gives back the vault as it was.
TEST(AgentVaultWriterTests, NamesThatAreNotUTF8AreChangedAndUndoneByteForByte) {
    for (const std::string& odd : {std::string("caf\xE9"), std::string("\x80\xBF"), std::string("x\xFF\xFEy")}) {
        // The names cannot be printed as text, so a failing round is identified by the base64 of
        // its bytes.
        SCOPED_TRACE(platform::base64Encode(odd));
        WriterVault vault;
        vault.write("notes/" + odd + ".md", "- one\n");
        vault.write("notes/" + odd + ".txt", "plain " + odd + "\n");
        vault.write("notes/gone " + odd + ".md", "bye\n");
        vault.write("notes/keep.md", "keep\n");
        const auto before = vault.manifest();
        const auto turn = Uuid::random();
        auto& writer = vault.writer();
        const auto note = "notes/" + odd + ".md";
        // From here on each step names the content the step before it left. The note goes through
        // append, rewrite and edit, so undo has to pass back through every one of those states.
        writer.appendToNote(note, "- two", turn);
        EXPECT_EQ(vault.read(note), "- one\n- two");
        writer.rewriteNote(note, "rewritten", turn);
        writer.editFile(note, "rewritten", "edited", WriterVault::revision("rewritten"), turn);
        writer.writeFile("notes/" + odd + ".txt", "written\n", WriterVault::revision("plain " + odd + "\n"), turn);
        writer.writeFile("notes/new " + odd + ".md", "new\n", std::nullopt, turn);
        writer.createDirectory("dir " + odd, turn);
        writer.copyFile(note, "dir " + odd + "/copy " + odd + ".md", WriterVault::revision("edited"), turn);
        writer.moveFile("notes/keep.md", "dir " + odd + "/kept " + odd + ".md", WriterVault::revision("keep\n"), turn);
        writer.deleteFile("notes/gone " + odd + ".md", WriterVault::revision("bye\n"), turn);
        // A batch writes one new file and moves the text file written above, so the revision it
        // names is that of written and not of the first content.
        const auto batch =
            writer.applyFileChanges({FileChange::write("notes/batch " + odd + ".md", "batch\n", std::nullopt),
                                     FileChange::move("notes/" + odd + ".txt", "notes/moved " + odd + ".txt",
                                                      WriterVault::revision("written\n"))},
                                    turn);
        EXPECT_EQ(batch.size(), 2u);
        EXPECT_EQ(vault.read("dir " + odd + "/copy " + odd + ".md"), "edited");
        EXPECT_EQ(vault.read("notes/moved " + odd + ".txt"), "written\n");
        EXPECT_FALSE(std::filesystem::exists(vault.root() / ("notes/gone " + odd + ".md")));
        // A missing folder with such a name is the store's own refusal, not a library's.
        const auto missing = failure<StoreError>([&] { writer.createDirectory("notes/\xFF\xFE/x.md", turn); });
        // A conversion error from a path or JSON library would not be a StoreError and would have
        // escaped failure already.
        ASSERT_TRUE(missing);
        EXPECT_EQ(missing->code(), StoreCode::missing);

        // A journal read afresh from its file holds the very bytes.
        AgentJournal reread(vault.journal().directoryURL());
        const auto actions = reread.actions();
        // The action lists have to be equal before single paths are looked at, which is why this
        // is an ASSERT.
        ASSERT_EQ(actions, vault.journal().actions());
        EXPECT_EQ(actions.front().relativePath, note);
        // If the names had been changed on the way through the file, snapshots still in use could
        // look unreferenced. Zero shows that each one was recognized.
        EXPECT_EQ(reread.sweepUnreferencedSnapshots(), 0u);

        const auto outcomes = writer.undoTurn(turn);
        // Nine single changes and the two of the batch make 11; the refused createDirectory is not
        // among them.
        EXPECT_EQ(outcomes.size(), 11u);
        for (const auto& outcome : outcomes) EXPECT_EQ(outcome.kind, Outcome::undone);
        // Undo goes newest first, which matters here: the copy and the moved note have to leave
        // the new folder before the folder itself can be removed.
        EXPECT_EQ(vault.manifest(), before);
        EXPECT_EQ(vault.read(note), "- one\n");
        EXPECT_EQ(vault.read("notes/gone " + odd + ".md"), "bye\n");
        // Every snapshot in the content folder is one an action names.
        EXPECT_EQ(vault.journal().sweepUnreferencedSnapshots(), 0u);
    }
}

// The writer's errors read as the model and the user see them.
TEST(AgentVaultWriterTests, WriteErrorsSayWhatWentWrong) {
    // Pins the exact wording. Strings with a NUL are built with an explicit length, as the literal
    // would otherwise end there: a, NUL and b need the 3. In the messages the NUL appears as a
    // backslash and a zero, so the rest of the path is not cut off when the text is read as a C
    // string.
    const std::vector<std::pair<WriteError, std::string>> cases = {
        {WriteError::outsideVault("/etc/passwd"), "The agent may only write inside the vault, not /etc/passwd."},
        {WriteError::reservedPath(".tovu/layout.json"),
         ".tovu/layout.json is Tovu-managed storage and cannot be changed by the agent."},
        {WriteError::matchNotFound("a.md"),
         "old_text was not found in \"a.md\"; read the file again and include more context"},
        {WriteError::ambiguousMatch("a.md", 3),
         "old_text matched 3 places in \"a.md\"; include more surrounding text so it matches once"},
        {WriteError::batchRollbackIncomplete("a.md, b.md"),
         "a batched change failed and could not be completely rolled back: a.md, b.md"},
        {WriteError::emptyMatch(), "old_text must not be empty"},
        {WriteError::outsideVault(std::string("a\0b", 3)), "The agent may only write inside the vault, not a\\0b."},
        {WriteError::reservedPath(std::string(".t\0x", 4)),
         ".t\\0x is Tovu-managed storage and cannot be changed by the agent."},
        {WriteError::matchNotFound(std::string("a\0.md", 5)),
         "old_text was not found in \"a\\0.md\"; read the file again and include more context"},
        {WriteError::ambiguousMatch(std::string("a\0.md", 5), 2),
         "old_text matched 2 places in \"a\\0.md\"; include more surrounding text so it matches once"},
        {WriteError::batchRollbackIncomplete(std::string("a\0.md", 5)),
         "a batched change failed and could not be completely rolled back: a\\0.md"},
    };
    // what() and message() are separate ways to the text and have to agree.
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(std::string(error.what()), text);
        EXPECT_EQ(error.message(), text);
    }
    // Equality takes in both the kind of error and its path: the same kind with another path is a
    // different error.
    EXPECT_EQ(WriteError::outsideVault("x"), WriteError::outsideVault("x"));
    EXPECT_FALSE(WriteError::outsideVault("x") == WriteError::reservedPath("x"));
    EXPECT_FALSE(WriteError::outsideVault("x") == WriteError::outsideVault("y"));
}

// Paths the model makes up reach every writer operation: each is refused with the store's own
// sentence, the host hears of a failure that changed nothing, no action stays open for recovery
// to act on, and nothing inside or outside the vault changes.
TEST(AgentVaultWriterTests, HostilePathsAreRefusedByEveryOperation) {
    WriterVault vault;
    // Lies next to the vault and not in it, so that paths climbing out with dot-dot and the
    // symbolic links below have a real target that could be changed.
    const auto outside = vault.root().parent_path() / "outside";
    testing::writeFile(outside / "canary.md", "canary");
    vault.write("notes/a.md", "alpha\n");
    vault.write("recordings/take.md", "take\n");
    vault.write(".tovu/layout.json", "{}");
    std::filesystem::create_directory_symlink(outside, vault.root() / "out");
    std::filesystem::create_symlink(outside / "canary.md", vault.root() / "notes" / "link.md");
    // Lists names, modes, sizes and times besides the files' hashes, so a new, removed, altered or
    // merely rewritten file shows. The output is sorted because find promises no order.
    const auto outsideDigest = [&] {
        return testing::runCommand("cd '" + outside.string() +
                                   "' && find . -exec ls -ld {} + | sort && find . -type f -exec sha256sum {} + | sort")
            .output;
    };
    // Taken after the vault and its links are set up and before the first operation, so any later
    // difference comes from the operations.
    const auto canary = outsideDigest();
    const auto manifest = vault.manifest();
    const auto layoutFile = vault.read(".tovu/layout.json");
    struct Case {
        std::string path;
        StoreCode code;
        std::string message;  // when the same for every operation
    };
    // An empty message means that just the code is compared. Strings with a NUL need their length:
    // notes/a.md is 10 bytes, the NUL one and .png four, which makes 15; the longer one comes to
    // 34. For out/canary.md the message names out, the component that is the link, and not the
    // whole path.
    const std::vector<Case> cases = {
        {"..", StoreCode::invalidPath, "path \"..\" is not a valid vault-relative path"},
        {"notes/../../outside/canary.md", StoreCode::invalidPath, ""},
        {"notes//a.md", StoreCode::invalidPath, "path \"notes//a.md\" is not a valid vault-relative path"},
        {"/etc/passwd", StoreCode::outsideVault, "path \"/etc/passwd\" is outside the active vault"},
        {outside.string() + "/canary.md", StoreCode::outsideVault, ""},
        {std::string("notes/a.md\0.png", 15), StoreCode::outsideVault,
         "path \"notes/a.md\\0.png\" is outside the active vault"},
        {std::string("notes/a.md\0../../outside/canary.md", 34), StoreCode::outsideVault,
         "path \"notes/a.md\\0../../outside/canary.md\" is outside the active vault"},
        {".tovu/layout.json", StoreCode::protectedPath, "path \".tovu/layout.json\" is Tovu-managed and read-only"},
        {".tovu/x.md", StoreCode::protectedPath, ""},
        {"notes/.x.md", StoreCode::protectedPath, ""},
        {"recordings/take.md", StoreCode::protectedPath, "path \"recordings/take.md\" is Tovu-managed and read-only"},
        {"out/canary.md", StoreCode::symbolicLink,
         "path \"out\" crosses a symbolic link, which agent tools do not follow"},
        {"out/new.md", StoreCode::symbolicLink, ""},
        {"notes/link.md", StoreCode::symbolicLink, ""},
    };
    // The true revision of notes/a.md. For other paths, such as recordings/take.md, it is wrong,
    // so the expected codes also show that the path is judged before the revision.
    const auto alpha = WriterVault::revision("alpha\n");
    // Each entry puts the path under test into one argument and keeps the others valid, so the
    // error can only come from that argument. Copy and move appear twice, once for the source and
    // once for the destination.
    const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> operations = {
        {"createNote in", [&](const std::string& p) { vault.writer().createNote("n", "evil", p, std::nullopt); }},
        {"appendToNote", [&](const std::string& p) { vault.writer().appendToNote(p, "evil", std::nullopt); }},
        {"rewriteNote", [&](const std::string& p) { vault.writer().rewriteNote(p, "evil", std::nullopt); }},
        {"editFile", [&](const std::string& p) { vault.writer().editFile(p, "a", "evil", alpha, std::nullopt); }},
        {"writeFile new",
         [&](const std::string& p) { vault.writer().writeFile(p, "evil", std::nullopt, std::nullopt); }},
        {"writeFile over", [&](const std::string& p) { vault.writer().writeFile(p, "evil", alpha, std::nullopt); }},
        {"createDirectory", [&](const std::string& p) { vault.writer().createDirectory(p, std::nullopt); }},
        {"copy from", [&](const std::string& p) { vault.writer().copyFile(p, "notes/b.md", alpha, std::nullopt); }},
        {"copy to", [&](const std::string& p) { vault.writer().copyFile("notes/a.md", p, alpha, std::nullopt); }},
        {"move from", [&](const std::string& p) { vault.writer().moveFile(p, "notes/b.md", alpha, std::nullopt); }},
        {"move to", [&](const std::string& p) { vault.writer().moveFile("notes/a.md", p, alpha, std::nullopt); }},
        {"delete", [&](const std::string& p) { vault.writer().deleteFile(p, alpha, std::nullopt); }},
        {"batch",
         [&](const std::string& p) {
             (void)vault.writer().applyFileChanges(
                 {FileChange::write("notes/c.md", "fine", std::nullopt), FileChange::write(p, "evil", std::nullopt)},
                 std::nullopt);
         }},
    };
    // Runs all 14 paths through all 13 operations, 182 refusals on one vault. Since the vault is
    // shared, a change that slipped through in one round could also upset later ones.
    for (const auto& c : cases) {
        for (const auto& [name, operation] : operations) {
            SCOPED_TRACE(name + " " + c.path);
            const auto error = failure<StoreError>([&] { operation(c.path); });
            // An operation that accepted the path leaves no error to look into, so the test stops
            // here with the pair named by the trace.
            ASSERT_TRUE(error) << "accepted";
            EXPECT_EQ(error->code(), c.code) << error->what();
            if (!c.message.empty()) {
                EXPECT_EQ(std::string(error->what()), c.message);
                EXPECT_EQ(error->message(), c.message);
            }
        }
    }
    // Refused changes leave nothing for undo or recovery: no action is open, and the one the
    // batch made before its refused change was rolled back.
    for (const auto& action : vault.journal().actions()) {
        EXPECT_NE(action.state, State::prepared) << action.relativePath;
        // The one path that could have been committed is notes/c.md, the valid first change of the
        // batch. The manifest check that follows shows that the file itself is gone.
        if (action.state == State::committed) {
            EXPECT_EQ(action.relativePath, "notes/c.md");
        }
    }
    EXPECT_EQ(vault.manifest(), manifest);
    EXPECT_EQ(vault.read(".tovu/layout.json"), layoutFile);
    // Hidden files are looked for by name and not left to the manifest alone.
    EXPECT_FALSE(std::filesystem::exists(vault.root() / ".tovu" / "x.md"));
    EXPECT_FALSE(std::filesystem::exists(vault.root() / "notes" / ".x.md"));
    EXPECT_EQ(outsideDigest(), canary);
}

// A save of the note store racing an agent change of the same note loses neither text: whichever
// comes second sees the first (the store keeps it in a conflict copy; the agent is refused with
// fileChanged), because both check and replace under the vault's write lock. The agent's commit
// is its file store's step alone, and the texts are large, so that it lands inside the note
// store's read-to-rename whenever nothing prevents it.
TEST(AgentVaultWriterTests, ANoteStoreSaveRacingAnAgentChangeLosesNeither) {
    WriterVault vault;
    // Two MiB per text stretch the time each side spends reading and writing, which gives the two
    // steps a real chance to overlap.
    const std::string filler(2 * 1024 * 1024, 'x');
    const std::string base = "base\n" + filler, user = "user\n" + filler, agentText = "agent\n" + filler;
    // Each round uses a new file, so a conflict copy from one round cannot influence the next.
    // Which side wins may differ between rounds, and both endings are accepted.
    for (int round = 0; round < 60; ++round) {
        const std::string path = "race " + std::to_string(round) + ".md";
        vault.write(path, base);
        // Read before the agent starts, so that both sides set out from the same base text.
        const NoteFile note = *vault.store().noteAtRelativePath(path);
        std::atomic<bool> go = false;
        // A plain bool is enough: the agent's thread writes it, and the test reads it only after
        // join, which orders the two.
        bool agentWrote = false;
        std::thread agent([&] {
            while (!go) std::this_thread::yield();
            try {
                // Goes straight to the file store, without the journal, and names the base text as
                // the one it replaces.
                vault.writer().fileStore().commitText(agentText, path, WriterVault::revision(base));
                agentWrote = true;
            } catch (const StoreError& error) {
                // Being second is the one accepted reason to fail. A StoreError with any other
                // code is a test failure.
                EXPECT_EQ(error.code(), StoreCode::fileChanged);
            }
        });
        // Releases the waiting thread just before the store's own write, so that both run at about
        // the same time.
        go = true;
        const auto outcome = vault.store().write(user, note, base, VersionCause::typing);
        agent.join();
        // The store's text is the note's either way; the agent's, when it was accepted, is in the
        // conflict copy the store made of it.
        EXPECT_TRUE(vault.read(path) == user) << round;
        // If the agent came first, the store found foreign text, kept it in a conflict copy and
        // then wrote its own. If the store came first, the agent's revision no longer fitted, and
        // the store saw an ordinary save.
        if (agentWrote) {
            ASSERT_EQ(outcome.kind, WriteOutcome::Kind::wroteOverExternalChange) << round;
            EXPECT_TRUE(vault.read(outcome.conflictCopy) == agentText) << round;
        } else {
            EXPECT_EQ(outcome.kind, WriteOutcome::Kind::written) << round;
        }
    }
}

// Goes through each kind of change, with and without interference by the user. What was touched in
// between is kept and named in keptPath, what has already gone is reported as missing, and the
// rest is reversed.
TEST(AgentVaultWriterTests, UndoOfEachKindOfChange) {
    WriterVault vault;
    const auto turn = Uuid::random();
    // A created note with an append: the append goes first, then the note.
    const auto note = vault.writer().createNote("Plan", "- a", "", turn);
    vault.writer().appendToNote(note.note.relativePath, "- b", turn);
    EXPECT_EQ(vault.read("Plan.md"), "- a\n- b");
    const auto outcomes = vault.writer().undoTurn(turn);
    // Two actions give two outcomes, and neither names a kept path. Taken in the other order, the
    // note would have been found changed by the append and kept.
    EXPECT_EQ(outcomes, (std::vector<AgentVaultWriter::UndoOutcome>{{Outcome::undone, {}}, {Outcome::undone, {}}}));
    EXPECT_FALSE(std::filesystem::exists(vault.root() / "Plan.md"));

    // Written over, then deleted by the user: the earlier content comes back.
    vault.write("w.md", "before");
    vault.writer().writeFile("w.md", "after", WriterVault::revision("before"), std::nullopt);
    // Removed directly on disk, so the journal still takes the file to be there.
    std::filesystem::remove(vault.root() / "w.md");
    // A deleted file holds no newer content that could be lost, so the earlier text can be put
    // back.
    EXPECT_EQ(vault.writer().undoLast().kind, Outcome::undone);
    EXPECT_EQ(vault.read("w.md"), "before");
    // Created by write, then deleted by the user: nothing to act on.
    vault.writer().writeFile("fresh.md", "x", std::nullopt, std::nullopt);
    std::filesystem::remove(vault.root() / "fresh.md");
    // The action created the file, so undoing it would mean removing it, and the user has already
    // done that.
    EXPECT_EQ(vault.writer().undoLast().kind, Outcome::noteMissing);

    // Folders: one that now holds a file is kept; one that is gone is missing.
    vault.writer().createDirectory("made", std::nullopt);
    vault.write("made/user.txt", "mine");
    // Removing the folder would take the user's file along, so a folder is removed only when
    // nothing has been put into it.
    const auto keptFolder = vault.writer().undoLast();
    EXPECT_EQ(keptFolder.kind, Outcome::keptBecauseItHasNewerContent);
    EXPECT_EQ(keptFolder.keptPath, "made");
    vault.writer().createDirectory("gone", std::nullopt);
    std::filesystem::remove(vault.root() / "gone");
    EXPECT_EQ(vault.writer().undoLast().kind, Outcome::noteMissing);

    // Copies and moves.
    const std::string png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
    // The bytes include NULs, so the string was given its length of 16. Content that is no text
    // has to be kept as raw bytes.
    vault.write("pic.png", png);
    vault.writer().copyFile("pic.png", "copy.png", WriterVault::revision(png), std::nullopt);
    // The copy now differs from what the agent made, so undo must not delete it.
    vault.write("copy.png", "changed");
    const auto keptCopy = vault.writer().undoLast();
    EXPECT_EQ(keptCopy.kind, Outcome::keptBecauseItHasNewerContent);
    EXPECT_EQ(keptCopy.keptPath, "copy.png");
    vault.writer().moveFile("pic.png", "moved.png", WriterVault::revision(png), std::nullopt);
    // Takes the path the picture came from. Moving it back would overwrite this file, so undo
    // leaves both in place.
    vault.write("pic.png", "another file");
    const auto keptMove = vault.writer().undoLast();
    EXPECT_EQ(keptMove.kind, Outcome::keptBecauseItHasNewerContent);
    EXPECT_EQ(keptMove.keptPath, "moved.png") << "the moved note stays where the agent put it";
    // Frees the old path, but the action above is already settled and will not be tried again; the
    // next undo concerns the move that follows.
    std::filesystem::remove(vault.root() / "pic.png");
    vault.writer().moveFile("moved.png", "again.png", WriterVault::revision(png), std::nullopt);
    EXPECT_EQ(vault.writer().undoLast().kind, Outcome::undone);
    // One undo takes back one move: the picture returns to moved.png, not to pic.png where it
    // started.
    EXPECT_EQ(vault.read("moved.png"), png);

    // Deletions: a picture and a note come back byte for byte; a taken path is kept.
    vault.writer().deleteFile("moved.png", WriterVault::revision(png), std::nullopt);
    EXPECT_EQ(vault.writer().undoLast().kind, Outcome::undone);
    EXPECT_EQ(vault.read("moved.png"), png);
    vault.write("n.md", "note text");
    const auto deleted = vault.writer().deleteFile("n.md", WriterVault::revision("note text"), std::nullopt);
    // The prior content of a deleted note goes to the history, as it does for one that is written
    // over.
    EXPECT_TRUE(deleted.action.priorVersion);
    // A new file at the deleted note's path counts as newer content, and undo does not write over
    // it.
    vault.write("n.md", "new note");
    const auto keptNote = vault.writer().undoLast();
    EXPECT_EQ(keptNote.kind, Outcome::keptBecauseItHasNewerContent);
    EXPECT_EQ(keptNote.keptPath, "n.md");
    EXPECT_EQ(vault.read("n.md"), "new note");
}

// A note the agent moves keeps what the store's own rename keeps: its versions under the new path,
// its favorite mark and its published link; undoing the move takes all of them back with it.
TEST(AgentVaultWriterTests, AMovedNoteKeepsItsVersionsFavoriteAndShareLinkAndUndoTakesThemBack) {
    WriterVault vault;
    const std::string from = "Notes/note5.md";
    const std::string to = "Notes/renamed5.md";
    vault.write(from, "one");
    // Two writes give the note a past, so there are versions that a move could lose.
    vault.writer().writeFile(from, "two", WriterVault::revision("one"), std::nullopt);
    vault.writer().writeFile(from, "three", WriterVault::revision("two"), std::nullopt);
    VaultLayout::save(VaultLayout::load(vault.root()).setting(VaultFavorite::note(from), true), vault.root());
    ShareRecords({testing::shareRecord(from)}).save(vault.root());
    // The helpers ask the history or load the records from disk on each call, so they show the
    // state at that moment and not what was set up.
    const auto versionsOf = [&](const std::string& path) { return vault.history().listing(path).entries.size(); };
    const auto isFavorite = [&](const std::string& path) {
        return VaultLayout::load(vault.root()).isFavorite(VaultFavorite::note(path));
    };
    // at(0) throws when the list is empty, so a share record dropped by the move is noticed, not
    // just one with a wrong path.
    const auto sharedPath = [&] { return ShareRecords::load(vault.root()).shares.at(0).notePath; };
    const std::size_t versions = versionsOf(from);
    // With no versions at all, the comparisons below would be satisfied by 0 on both sides.
    ASSERT_GE(versions, 2u);

    vault.writer().moveFile(from, to, WriterVault::revision("three"), std::nullopt);
    // The number is the same as before: the move itself adds no version, and none stays behind
    // under the old path.
    EXPECT_EQ(versionsOf(to), versions);
    EXPECT_EQ(versionsOf(from), 0u);
    EXPECT_TRUE(isFavorite(to));
    EXPECT_FALSE(isFavorite(from));
    EXPECT_EQ(sharedPath(), to);

    // One undo has to reverse the file and what went along with it, since the records are keyed by
    // path and would otherwise point to a note that is gone.
    EXPECT_EQ(vault.writer().undoLast().kind, Outcome::undone);
    EXPECT_EQ(vault.read(from), "three");
    EXPECT_EQ(versionsOf(from), versions);
    EXPECT_EQ(versionsOf(to), 0u);
    EXPECT_TRUE(isFavorite(from));
    EXPECT_FALSE(isFavorite(to));
    EXPECT_EQ(sharedPath(), from);

    // A file that is no note carries nothing along.
    const std::string png("\x89PNG\r\n\x1A\n", 8);
    vault.write("pic.png", png);
    vault.writer().moveFile("pic.png", "Notes/pic.png", WriterVault::revision(png), std::nullopt);
    EXPECT_EQ(vault.read("Notes/pic.png"), png);
    // The share record still names the note, so moving the picture left the records alone.
    EXPECT_EQ(sharedPath(), from);
}

// A note the agent deletes loses its favorite mark as after the store's own delete, and the undo
// (also by the next process, from the journal) brings the note back with its mark.
TEST(AgentVaultWriterTests, ADeletedFavoriteLosesItsMarkAsTheStoresDeleteDoesAndUndoBringsItBack) {
    WriterVault vault;
    const auto isFavorite = [&](const std::string& path) {
        return VaultLayout::load(vault.root()).isFavorite(VaultFavorite::note(path));
    };
    const auto markFavorite = [&](const std::string& path) {
        VaultLayout::save(VaultLayout::load(vault.root()).setting(VaultFavorite::note(path), true), vault.root());
    };
    vault.write("Notes/by store.md", "kept by the store");
    vault.write("Notes/by agent.md", "kept by the agent");
    vault.write("Notes/plain.md", "no mark");
    markFavorite("Notes/by store.md");
    markFavorite("Notes/by agent.md");

    // The store's own delete serves as the yardstick: the agent's has to leave the favorites in
    // the same state.
    ASSERT_TRUE(vault.store().deleteNote(*vault.store().noteAtRelativePath("Notes/by store.md")));
    const auto deleted =
        vault.writer().deleteFile("Notes/by agent.md", WriterVault::revision("kept by the agent"), std::nullopt);
    vault.writer().deleteFile("Notes/plain.md", WriterVault::revision("no mark"), std::nullopt);
    EXPECT_FALSE(isFavorite("Notes/by store.md"));
    EXPECT_FALSE(isFavorite("Notes/by agent.md"));
    // The mark is gone from the layout after the delete, so the action itself has to remember it.
    // Undo would otherwise have no way to tell a favorite from a plain note.
    EXPECT_TRUE(deleted.action.wasFavorite);

    // The plain note comes back unmarked; the favorite, undone by the next process, marked.
    EXPECT_EQ(vault.writer().undoLast().kind, Outcome::undone);
    // Deleted last and so undone first. Undo must not give every restored note a mark.
    EXPECT_FALSE(isFavorite("Notes/plain.md"));
    // The reopened writer knows the deletion from the journal's file alone, so wasFavorite has to
    // be stored there and not just kept in memory.
    EXPECT_EQ(vault.reopenedWriter()->undoLast().kind, Outcome::undone);
    EXPECT_EQ(vault.read("Notes/by agent.md"), "kept by the agent");
    EXPECT_TRUE(isFavorite("Notes/by agent.md"));
}

// When the prior text cannot be had, undo must throw before it changes anything. The action stays
// committed, so the same undo can succeed later.
TEST(AgentVaultWriterTests, UndoWithoutTheHistoryFailsAndLeavesTheActionCommitted) {
    WriterVault vault;
    vault.write("a.md", "prior");
    const auto edit = vault.writer().editFile("a.md", "prior", "agent", WriterVault::revision("prior"), std::nullopt);
    ASSERT_TRUE(edit.action.priorVersion);
    // A switch on the class and not on this vault's history, so it has to be turned on again.
    // EXPECT_THROW carries on after a failure, so the line that does this is still reached.
    NoteHistory::setCaptureEnabled(false);
    EXPECT_THROW(vault.writer().undoLast(), AgentJournal::JournalError);
    NoteHistory::setCaptureEnabled(true);
    EXPECT_EQ(vault.journal().actions().back().state, State::committed);
    // The failed attempt used nothing up: with the history back, the same action is undone as
    // usual.
    EXPECT_EQ(vault.writer().undoLast().kind, Outcome::undone);
    EXPECT_EQ(vault.read("a.md"), "prior");
}

// A batch is all or nothing: when one change or the follow-up fails, the changes already made are
// taken back, newest first. A file the user has altered meanwhile is left alone and named in the
// error instead.
TEST(AgentVaultWriterTests, BatchesRollBackNewestFirstAndNameWhatTheyCouldNot) {
    WriterVault vault;
    vault.write("a.md", "a");
    vault.write("b.md", "b");
    vault.write("c.md", "c");
    const auto initial = vault.manifest();
    const std::vector<FileChange> changes = {
        FileChange::edit("a.md", "a", "A", WriterVault::revision("a")),
        FileChange::write("b.md", "B", WriterVault::revision("b")),
        FileChange::move("c.md", "d.md", WriterVault::revision("c")),
    };
    // The follow-up is called once the listed changes are made. After a complete rollback its own
    // exception reaches the caller unchanged, not wrapped in a WriteError.
    EXPECT_THROW(
        vault.writer().applyFileChanges(
            changes, Uuid::random(), []() -> std::vector<FileChange> { throw std::runtime_error("follow-up failed"); }),
        std::runtime_error);
    EXPECT_EQ(vault.manifest(), initial);
    for (const auto& action : vault.journal().actions()) {
        // Rolled-back changes count as undone, and their batchID is cleared.
        EXPECT_EQ(action.state, State::undone);
        EXPECT_FALSE(action.batchID);
    }

    // The user changes two files before a later change fails: those stay, and are named.
    int followUps = 0;
    // The same changes can run again with the same revisions, which is itself proof that the first
    // rollback restored each file.
    const auto error = failure<WriteError>([&] {
        (void)vault.writer().applyFileChanges(changes, Uuid::random(), [&] {
            ++followUps;
            vault.write("a.md", "user a");
            vault.write("b.md", "user b");
            // Fails because its old text is empty. d.md and the revision of c are right at this
            // point, as the batch has already moved c.md there.
            return std::vector<FileChange>{FileChange::edit("d.md", "", "x", WriterVault::revision("c"))};
        });
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(followUps, 1);
    // The names come in the order of the rollback. The move of c.md was the newest and could be
    // reversed, so b.md and then a.md remain.
    EXPECT_EQ(std::string(error->what()),
              "a batched change failed and could not be completely rolled back: b.md, a.md");
    EXPECT_EQ(vault.read("a.md"), "user a");
    EXPECT_EQ(vault.read("c.md"), "c");
    EXPECT_TRUE(vault.writer().applyFileChanges({}, std::nullopt).empty());
}

// A follow-up that writes over texts it read hands those texts over: the batch keeps them as the
// prior texts without reading the files again, and the store's check under its lock still refuses
// a file another program wrote after the read.
TEST(AgentVaultWriterTests, FollowUpWritesKeepTheTextsTheyReadAndRefuseAFileWrittenAfterTheRead) {
    // One table covers three situations: the text handed over is right, it does not belong to the
    // revision, or the file changes after it was read. An empty writtenAfter means no other
    // program writes.
    struct Case {
        const char* name;
        std::string handedOver;    // the text the follow-up says it read from b.md
        std::string writtenAfter;  // what another program writes to b.md after the read, if anything
    };
    const std::vector<Case> cases = {
        {"the text read", "b\n", ""},
        {"a text that is not the expected revision's is read again", "not what b.md holds\n", ""},
        {"another program writes after the read", "b\n", "user b\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriterVault vault;
        vault.write("a.md", "a\n");
        vault.write("b.md", "b\n");
        vault.write("m.md", "m\n");
        const auto before = vault.manifest();
        const auto turn = Uuid::random();
        // Builds and runs the batch for the current case: a move first, then a follow-up that
        // rewrites two files from snapshots it took itself. The failing and the succeeding cases
        // share it.
        const auto run = [&] {
            return vault.writer().applyFileChanges(
                {FileChange::move("m.md", "n.md", WriterVault::revision("m\n"))}, turn, [&] {
                    const auto& store = vault.writer().fileStore();
                    auto a = store.snapshot("a.md", VaultFileStore::maximumAutomaticSnapshotBytes, true);
                    auto b = store.snapshot("b.md", VaultFileStore::maximumAutomaticSnapshotBytes, true);
                    // Replaces the text but keeps the snapshot's revision. In the second case the
                    // two no longer belong together, and the batch has to notice this before it
                    // keeps the text as the prior one.
                    b.data = c.handedOver;
                    // Comes after the snapshot and before the rewrite, just the gap in which the
                    // store's check must notice the change.
                    if (!c.writtenAfter.empty()) vault.write("b.md", c.writtenAfter);
                    return std::vector<FileChange>{FileChange::rewrite(std::move(a), "A\n"),
                                                   FileChange::rewrite(std::move(b), "B\n")};
                });
        };
        if (!c.writtenAfter.empty()) {
            const auto error = failure<StoreError>([&] { (void)run(); });
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code(), StoreCode::fileChanged);
            EXPECT_EQ(vault.read("b.md"), c.writtenAfter) << "the other program's bytes stay";
            // a.md comes before b.md in the follow-up, so it was already rewritten when b.md was
            // refused, and it has to be put back.
            EXPECT_EQ(vault.read("a.md"), "a\n");
            EXPECT_EQ(vault.read("m.md"), "m\n") << "the batch's move is rolled back";
            // No action of the failed batch is left open for a later recovery to judge.
            EXPECT_TRUE(vault.journal().preparedActions().empty());
            continue;
        }
        const auto results = run();
        // One result per change in order: the move, then a.md, then b.md. The indexes below depend
        // on it.
        ASSERT_EQ(results.size(), 3u);
        EXPECT_EQ(vault.read("a.md"), "A\n");
        EXPECT_EQ(vault.read("b.md"), "B\n");
        EXPECT_EQ(vault.journal().priorData(results[1].action), "a\n");
        // This also holds in the second case, where the text handed over was a different one.
        // Keeping that text would make undo write something the file never held.
        EXPECT_EQ(vault.journal().priorData(results[2].action), "b\n") << "the bytes the file held";
        (void)vault.writer().undoTurn(turn);
        EXPECT_EQ(vault.manifest(), before);
    }
}

// An action that is still prepared tells that a change was begun, not whether it was made.
// Recovery decides by looking at the disk, sets the state to committed or aborted and leaves the
// files alone.
TEST(AgentVaultWriterTests, RecoverySettlesPreparedActionsByWhatIsOnDisk) {
    WriterVault vault;
    vault.write("edited.md", "new");
    vault.write("old.md", "old");
    vault.write("folderfile", "x");
    std::filesystem::create_directories(vault.root() / "dir");
    vault.write("dest.md", "moved");
    vault.write("still.md", "here");
    // The journal stores a revision as its raw string, so the cases need that form and not the
    // revision object.
    const auto revision = [](std::string_view text) { return WriterVault::revision(text).rawValue; };
    struct Case {
        AgentAction::Operation operation;
        std::string path;
        std::optional<std::string> destination;
        std::string resulting;
        State expected;
    };
    using Op = AgentAction::Operation;
    // A written or edited file has to hold the resulting content, and a folder to be a folder. A
    // move counts when the destination fits and the source is gone: with still.md in place, the
    // fitting dest.md is not enough. A delete counts when the path is gone. The copy names no
    // destination, so it is aborted, although its source has the resulting content.
    const std::vector<Case> cases = {
        {Op::edit, "edited.md", std::nullopt, revision("new"), State::committed},
        {Op::edit, "old.md", std::nullopt, revision("new"), State::aborted},
        {Op::write, "dir", std::nullopt, revision("x"), State::aborted},
        {Op::createDirectory, "folderfile", std::nullopt, "directory", State::aborted},
        {Op::createDirectory, "dir", std::nullopt, "directory", State::committed},
        {Op::copy, "old.md", std::nullopt, revision("old"), State::aborted},
        {Op::move, "gone.md", "dest.md", revision("moved"), State::committed},
        {Op::move, "gone.md", "nothing.md", revision("moved"), State::aborted},
        {Op::move, "still.md", "dest.md", revision("moved"), State::aborted},
        {Op::delete_, "gone.md", std::nullopt, revision("x"), State::committed},
        {Op::delete_, "still.md", std::nullopt, revision("here"), State::aborted},
    };
    std::vector<AgentAction> prepared;
    // Prepares each action without carrying it out, which leaves the journal as if the process had
    // stopped in the middle of the change.
    for (const auto& c : cases) {
        AgentJournal::Change change;
        change.operation = c.operation;
        change.relativePath = c.path;
        change.destinationPath = c.destination;
        change.resultingContent = c.resulting;
        prepared.push_back(vault.journal().prepare(change, std::string("prior")));
    }
    const auto manifest = vault.manifest();
    EXPECT_TRUE(vault.writer().recoverPreparedActions());
    const auto actions = vault.journal().actions();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(actions[i].state, cases[i].expected) << i << " " << cases[i].path;
        // Settling changes the state alone. The reference to the prior content stays, as a
        // committed action still needs it for undo.
        EXPECT_EQ(actions[i].priorContentFile, prepared[i].priorContentFile);
    }
    EXPECT_EQ(vault.manifest(), manifest);
    // Once per journal object.
    AgentJournal::Change another;
    // edited.md does hold this content, so a second recovery would find the change made and commit
    // it.
    another.relativePath = "edited.md";
    another.resultingContent = revision("new");
    vault.journal().prepare(another, std::nullopt);
    // Returns true again but settles nothing, since the claim on this journal is already taken.
    // The new action stays open, as it may belong to a change still under way in this process.
    EXPECT_TRUE(vault.writer().recoverPreparedActions());
    EXPECT_EQ(vault.journal().preparedActions().size(), 1u);
}

}  // namespace
}  // namespace tovu
