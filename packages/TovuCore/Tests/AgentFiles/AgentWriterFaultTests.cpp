#include "TovuCore/AgentFiles/AgentVaultWriter.h"

#include <gtest/gtest.h>

#include "AgentWriterFixture.h"
#include "TovuCore/Vault/VaultLayout.h"
#include "TovuTestSupport/FaultSteps.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovu {
namespace {

using platform::FileCall;
using testing::FaultPhase;
using testing::FaultStep;
using testing::WriterVault;
using FileChange = AgentVaultWriter::FileChange;
using Calls = std::vector<FileCall>;
namespace fs = std::filesystem;

constexpr FileCall openat = FileCall::openat;
constexpr FileCall write = FileCall::write;
constexpr FileCall fsync = FileCall::fsync;
constexpr FileCall renameat2 = FileCall::renameat2;

Calls joined(std::initializer_list<Calls> parts) {
    Calls calls;
    for (const Calls& part : parts) calls.insert(calls.end(), part.begin(), part.end());
    return calls;
}

// A path for a change: each of the four protected folders looked for, then the path's folder held.
const Calls resolving = {openat, openat, openat, openat, openat};
// The calls of an atomic replacement (a table of another file, so read when a table is made).
Calls replacement() { return testing::atomicReplacementCalls; }
// A file replaced atomically in a folder that is opened first.
Calls heldReplacement() { return joined({{openat}, replacement()}); }
// A journal save: its lock, then the journal file replaced.
Calls journalSave() { return joined({{openat}, heldReplacement()}); }

std::vector<FaultPhase> phases(std::initializer_list<std::vector<FaultPhase>> parts) {
    std::vector<FaultPhase> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<FaultPhase> resolvingAndReading(const std::string& what) {
    return {{"resolve " + what, resolving}, {"read " + what, {openat}}};
}

// The prior text kept as the note's first version in the history, pinned for undo. A history that
// cannot keep it is no failure: the journal keeps the text in a snapshot of its own.
std::vector<FaultPhase> priorKeptInHistory() {
    return {{"lock the journal", {openat}},
            {"read the history's note names", {openat}, true},
            {"save the note's history name", heldReplacement(), true},
            {"read the history's pending deletions", {openat}, true},
            {"write the prior version", heldReplacement(), true},
            {"pin the prior version", heldReplacement(), true},
            {"save the prepared action", heldReplacement()}};
}

std::vector<FaultPhase> prepared() {
    return {{"lock the journal", {openat}}, {"save the prepared action", heldReplacement()}};
}

// The new text as a version: the change is made and undoable by then, so a history that cannot
// keep it costs that version only.
FaultPhase newVersion(bool firstOfTheNote) {
    if (!firstOfTheNote) return {"write the new version", heldReplacement(), true};
    return {"name the note in the history and write the new version",
            joined({{openat}, heldReplacement(), {openat}, heldReplacement()}), true};
}

FaultPhase undoneMark() { return {"save the undone mark", journalSave()}; }
// An undone change's prior version released for compaction; one kept longer costs only space.
FaultPhase unpinned() { return {"unpin the prior version", heldReplacement(), true}; }
FaultPhase committedMark() { return {"save the committed mark", journalSave()}; }
// A deleted note's favorite mark forgotten, as the store's own delete forgets it: the layout read
// (it marks nothing here, so nothing is saved); a failure is logged, the delete stands.
FaultPhase forgottenMark() { return {"forget its favorite mark", {openat, openat, openat}, true}; }

// The new text written and synced beside the file before the lock is taken; under it, the file
// checked, exchanged, what came out compared with what was read, the folder synced.
std::vector<FaultPhase> textReplaced(const std::string& what) {
    return {{"resolve " + what + " again", resolving},
            {"write the new text beside " + what, {openat, write, fsync}},
            {"take the vault's write lock and open " + what, {openat, openat}},
            {"exchange " + what, {renameat2}},
            {"compare what the exchange replaced", {openat}},
            {"sync the folder", {openat, fsync}}};
}

// A change of an existing text: read, kept, replaced, its new version written, committed.
std::vector<FaultPhase> textOfAFileReplaced(const std::string& what) {
    return phases(
        {resolvingAndReading(what), priorKeptInHistory(), textReplaced(what), {newVersion(false), committedMark()}});
}

// A file removed under the lock: resolved again, opened, set aside, removed, its folder synced.
std::vector<FaultPhase> fileRemoved(const std::string& what) {
    return {{"resolve " + what + " again", resolving},
            {"take the vault's write lock and open " + what, {openat, openat}},
            {"set " + what + " aside", {renameat2}},
            {"remove it", {FileCall::unlinkat}},
            {"sync its folder", {openat, fsync}}};
}

std::vector<FaultPhase> fileCreated(const std::string& what) {
    return {{"resolve " + what, resolving},
            {"write " + what + " beside its name", {openat, write, fsync}},
            {"take the vault's write lock", {openat}},
            {"give " + what + " its name", {renameat2}},
            {"sync the folder", {openat, fsync}}};
}

using Files = std::map<std::string, std::string>;

// The vault's files outside hidden folders, by their texts.
Files files(const WriterVault& vault) {
    Files texts;
    for (auto it = fs::recursive_directory_iterator(vault.root()); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(".")) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        const std::string relative = fs::relative(it->path(), vault.root()).string();
        texts[relative] = it->is_directory() ? "folder" : testing::readFile(it->path());
    }
    return texts;
}

const Files original = {{"notes", "folder"}, {"notes/a.md", "old\n"}};

Files with(Files texts, const std::map<std::string, std::optional<std::string>>& changes) {
    for (const auto& [path, text] : changes) {
        if (text) {
            texts[path] = *text;
        } else {
            texts.erase(path);
        }
    }
    return texts;
}

// One change of the agent's writer on a vault whose "notes/a.md" holds "old\n" (after `first`,
// made without faults), its table of steps, and the vault it leaves.
struct WriterChange {
    std::vector<FaultPhase> table;
    std::function<void(AgentVaultWriter&)> change;
    Files after;
    std::function<void(AgentVaultWriter&)> first = {};
    Files before = original;
    // Whose calls the table counts: the history's own queue takes up a moved note's new path
    // at a time of its own, so a move counts the writer's thread only.
    platform::FileFaultPlan::Threads threads = platform::FileFaultPlan::Threads::all;
};

class AgentWriterFaults : public ::testing::Test {
protected:
    // With each step failed once in turn: the vault is as before the change or as after it (a
    // batch as a whole), the failure reaches the caller, no pending file is left in the vault or
    // the journal; the next process's recovery leaves no action prepared or in an open batch, and
    // undoing the turn brings the vault back to where it started.
    void expectEachStepFailsCleanly(const WriterChange& change) {
        std::optional<WriterVault> vault;
        testing::failEachStepOnce(
            testing::faultTable(change.table),
            [&] {
                vault.reset();
                vault.emplace();
                vault->write("notes/a.md", "old\n");
                if (change.first) change.first(vault->writer());
                return vault->root().parent_path();
            },
            [&] { change.change(vault->writer()); },
            [&](const FaultStep&, int) {
                const Files now = files(*vault);
                EXPECT_TRUE(now == change.before || now == change.after) << ::testing::PrintToString(now);
                const auto next = vault->reopenedWriter();
                EXPECT_TRUE(next->recoverPreparedActions());
                EXPECT_EQ(files(*vault), now) << "recovery changed the vault";
                for (const AgentAction& action : next->journal()->actions()) {
                    EXPECT_NE(action.state, AgentAction::State::prepared) << action.relativePath;
                    EXPECT_FALSE(action.batchID) << action.relativePath;
                }
                const auto outcomes = next->undoTurn(turn);
                for (const auto& outcome : outcomes) EXPECT_EQ(outcome.kind, AgentVaultWriter::UndoOutcomeKind::undone);
                EXPECT_EQ(files(*vault), original) << "undoing the turn does not bring the vault back";
            },
            change.threads);
    }

    const VaultFileRevision old = WriterVault::revision("old\n");
    const platform::Uuid turn = platform::Uuid::random();
};

TEST_F(AgentWriterFaults, Edit) {
    expectEachStepFailsCleanly({
        textOfAFileReplaced("the file"),
        [&](AgentVaultWriter& writer) { (void)writer.editFile("notes/a.md", "old", "new", old, turn); },
        with(original, {{"notes/a.md", "new\n"}}),
    });
}

TEST_F(AgentWriterFaults, WriteOverAFile) {
    expectEachStepFailsCleanly({
        textOfAFileReplaced("the file"),
        [&](AgentVaultWriter& writer) { (void)writer.writeFile("notes/a.md", "new\n", old, turn); },
        with(original, {{"notes/a.md", "new\n"}}),
    });
}

TEST_F(AgentWriterFaults, WriteANewFile) {
    expectEachStepFailsCleanly({
        phases({{{"resolve the file", resolving}},
                prepared(),
                fileCreated("the file"),
                {newVersion(true), committedMark()}}),
        [&](AgentVaultWriter& writer) { (void)writer.writeFile("notes/b.md", "new\n", std::nullopt, turn); },
        with(original, {{"notes/b.md", "new\n"}}),
    });
}

TEST_F(AgentWriterFaults, CreateAFolder) {
    expectEachStepFailsCleanly({
        phases({prepared(),
                {{"resolve the folder", resolving},
                 {"make the folder and sync its parent", {openat, fsync}},
                 committedMark()}}),
        [&](AgentVaultWriter& writer) { (void)writer.createDirectory("notes/sub", turn); },
        with(original, {{"notes/sub", "folder"}}),
    });
}

TEST_F(AgentWriterFaults, Copy) {
    expectEachStepFailsCleanly({
        phases({resolvingAndReading("the source"),
                prepared(),
                {{"resolve the source and the destination", joined({resolving, resolving})},
                 {"take the vault's write lock and open the source", {openat, openat}},
                 {"write the copy under its name", replacement()},
                 committedMark()}}),
        [&](AgentVaultWriter& writer) { (void)writer.copyFile("notes/a.md", "notes/b.md", old, turn); },
        with(original, {{"notes/b.md", "old\n"}}),
    });
}

TEST_F(AgentWriterFaults, Move) {
    expectEachStepFailsCleanly({
        phases({resolvingAndReading("the source"),
                prepared(),
                {{"resolve the source and the destination", joined({resolving, resolving})},
                 {"take the vault's write lock and open the source", {openat, openat}},
                 {"move the file", {renameat2}},
                 {"sync both folders", {openat, fsync, openat, fsync}},
                 // The move is made: a mark that cannot follow the note is logged, not failed.
                 {"carry the note's favorite mark and published links along", {openat, openat, openat, openat}, true},
                 committedMark()}}),
        [&](AgentVaultWriter& writer) { (void)writer.moveFile("notes/a.md", "notes/b.md", old, turn); },
        with(original, {{"notes/a.md", std::nullopt}, {"notes/b.md", "old\n"}}),
        {},
        original,
        platform::FileFaultPlan::Threads::arming,
    });
}

TEST_F(AgentWriterFaults, Delete) {
    expectEachStepFailsCleanly({
        phases({resolvingAndReading("the file"),
                // A layout that cannot be read marks no favorite.
                {{"look whether the note is a favorite", {openat, openat, openat}, true}},
                priorKeptInHistory(),
                fileRemoved("the file"),
                {forgottenMark(), committedMark()}}),
        [&](AgentVaultWriter& writer) { (void)writer.deleteFile("notes/a.md", old, turn); },
        with(original, {{"notes/a.md", std::nullopt}}),
    });
}

// A favorite's mark goes with the deleted note: a layout that cannot be saved keeps the mark and
// the delete stands; undone, the note comes back whole whatever step failed.
TEST_F(AgentWriterFaults, DeleteAFavorite) {
    expectEachStepFailsCleanly({
        phases({resolvingAndReading("the file"),
                {{"look whether the note is a favorite", {openat, openat, openat}, true}},
                priorKeptInHistory(),
                fileRemoved("the file"),
                {{"read the layout", {openat, openat, openat}, true},
                 {"save the layout without the mark", joined({{openat}, heldReplacement()}), true},
                 committedMark()}}),
        [&](AgentVaultWriter& writer) { (void)writer.deleteFile("notes/a.md", old, turn); },
        with(original, {{"notes/a.md", std::nullopt}}),
        [&](AgentVaultWriter& writer) {
            const auto& root = writer.fileStore().rootURL();
            VaultLayout::save(VaultLayout::load(root).setting(VaultFavorite::note("notes/a.md"), true), root);
        },
    });
}

TEST_F(AgentWriterFaults, CreateANote) {
    expectEachStepFailsCleanly({
        phases({{{"look for protected folders", {openat, openat, openat, openat}}, {"find a free name", {openat}}},
                prepared(),
                fileCreated("the note"),
                {newVersion(true), committedMark()}}),
        [&](AgentVaultWriter& writer) { (void)writer.createNote("b", "new\n", "notes", turn); },
        with(original, {{"notes/b.md", "new\n"}}),
    });
}

// An append has no revision to be stale against: a note that reads as changed after the exchange
// (so also one whose comparison could not be read) is put back and appended to again.
std::vector<FaultPhase> appendedTo(const std::string& what) {
    auto table = textOfAFileReplaced(what);
    for (FaultPhase& phase : table) {
        if (phase.what == "compare what the exchange replaced") phase.absorbed = true;
    }
    return table;
}

TEST_F(AgentWriterFaults, AppendToANote) {
    expectEachStepFailsCleanly({
        appendedTo("the note"),
        [&](AgentVaultWriter& writer) { (void)writer.appendToNote("notes/a.md", "new", turn); },
        with(original, {{"notes/a.md", AgentVaultWriter::appending("new", "old\n")}}),
    });
}

TEST_F(AgentWriterFaults, RewriteANote) {
    expectEachStepFailsCleanly({
        textOfAFileReplaced("the note"),
        [&](AgentVaultWriter& writer) { (void)writer.rewriteNote("notes/a.md", "new\n", turn); },
        with(original, {{"notes/a.md", "new\n"}}),
    });
}

// A batch's last change, a new file, made, given its first version and committed; the batch ended.
std::vector<FaultPhase> newFileCommittedAndBatchEnded() {
    return phases({fileCreated("the new file"),
                   {{"name the new file in the history and write its version",
                     joined({heldReplacement(), heldReplacement()}), true},
                    committedMark(),
                    {"end the batch", journalSave()}}});
}

TEST_F(AgentWriterFaults, ABatchIsAllOrNothing) {
    expectEachStepFailsCleanly({
        phases({resolvingAndReading("the edited file"),
                priorKeptInHistory(),
                textReplaced("the edited file"),
                {newVersion(false), committedMark(), {"resolve the new file", resolving}},
                prepared(),
                newFileCommittedAndBatchEnded()}),
        [&](AgentVaultWriter& writer) {
            const auto results = writer.applyFileChanges({FileChange::edit("notes/a.md", "old", "new", old),
                                                          FileChange::write("notes/c.md", "new\n", std::nullopt)},
                                                         turn);
            EXPECT_EQ(results.size(), 2u);
        },
        with(original, {{"notes/a.md", "new\n"}, {"notes/c.md", "new\n"}}),
    });
}

// The writes a batch's follow-up makes (the notes a move's links are carried into) are prepared in
// one save and marked committed in one save; their files are synced together and their folder
// once, their versions likewise; a failure anywhere still takes back all of them.
TEST_F(AgentWriterFaults, ABatchsFollowUpWritesAreJournaledTogetherAndAllOrNothing) {
    // A version's file in a folder of the note's history opened first, written but not yet synced.
    const Calls versionWritten = {openat, openat, write};
    expectEachStepFailsCleanly({
        phases({resolvingAndReading("the rewritten file"),
                {{"resolve the new file", resolving}},
                priorKeptInHistory(),
                {{"resolve both files again", joined({resolving, resolving})},
                 {"write both temporaries", {openat, write, openat, write}},
                 {"sync both temporaries together", {fsync, fsync}},
                 {"take the vault's write lock and open the rewritten file", {openat, openat}},
                 {"exchange the rewritten file", {renameat2}},
                 {"compare what the exchange replaced", {openat}},
                 {"put the new file in place", {renameat2}},
                 {"sync their folder once", {openat, fsync}},
                 {"name the new file in the history", heldReplacement(), true},
                 {"write both versions", joined({versionWritten, versionWritten}), true},
                 {"sync both versions together", {fsync, fsync}, true},
                 {"put both versions in place", {renameat2, renameat2}, true},
                 {"sync each version's folder", {openat, openat, fsync, fsync}, true},
                 committedMark(),
                 {"end the batch", journalSave()}}}),
        [&](AgentVaultWriter& writer) {
            const auto results = writer.applyFileChanges({}, turn, [&] {
                return std::vector<FileChange>{FileChange::write("notes/a.md", "new\n", old),
                                               FileChange::write("notes/c.md", "new\n", std::nullopt)};
            });
            ASSERT_EQ(results.size(), 2u);
            for (const auto& result : results) EXPECT_EQ(result.action.state, AgentAction::State::committed);
        },
        with(original, {{"notes/a.md", "new\n"}, {"notes/c.md", "new\n"}}),
    });
}

TEST_F(AgentWriterFaults, UndoAnEdit) {
    const Files edited = with(original, {{"notes/a.md", "new\n"}});
    expectEachStepFailsCleanly({
        phases({{{"find the change to undo", {openat}}},
                resolvingAndReading("the file"),
                // Every history file of the note is tried, newest first; the prior text is in the older.
                {{"look for the prior text in the newer history file", {openat}, true},
                 {"read the prior text from the history", {openat}}},
                textReplaced("the file"),
                {{"write the restored version", heldReplacement(), true}, undoneMark(), unpinned()}}),
        [&](AgentVaultWriter& writer) { EXPECT_EQ(writer.undoLast().kind, AgentVaultWriter::UndoOutcomeKind::undone); },
        original,
        [&](AgentVaultWriter& writer) { (void)writer.editFile("notes/a.md", "old", "new", old, turn); },
        edited,
    });
}

TEST_F(AgentWriterFaults, UndoADeleteRestoresTheFile) {
    expectEachStepFailsCleanly({
        phases({{{"find the change to undo", {openat}},
                 {"look for the file", {openat}},
                 {"read the prior text from the history", {openat}}},
                fileCreated("the file"),
                {undoneMark(), unpinned()}}),
        [&](AgentVaultWriter& writer) { EXPECT_EQ(writer.undoLast().kind, AgentVaultWriter::UndoOutcomeKind::undone); },
        original,
        [&](AgentVaultWriter& writer) { (void)writer.deleteFile("notes/a.md", old, turn); },
        with(original, {{"notes/a.md", std::nullopt}}),
    });
}

// An undone move puts the file back and carries the note's marks back with it; an undone copy
// removes the copy. Either way, no failure leaves the file in both places or in neither.
TEST_F(AgentWriterFaults, UndoAMove) {
    const Files moved = with(original, {{"notes/a.md", std::nullopt}, {"notes/b.md", "old\n"}});
    expectEachStepFailsCleanly({
        phases({{{"find the change to undo", {openat}}},
                resolvingAndReading("the moved file"),
                {{"look for a file at its old path", {openat}},
                 {"resolve both paths", joined({resolving, resolving})},
                 {"take the vault's write lock and open the moved file", {openat, openat}},
                 {"move it back", {renameat2}},
                 {"sync both folders", {openat, fsync, openat, fsync}},
                 {"carry the note's favorite mark and published links back", {openat, openat, openat, openat}, true},
                 undoneMark()}}),
        [&](AgentVaultWriter& writer) { EXPECT_EQ(writer.undoLast().kind, AgentVaultWriter::UndoOutcomeKind::undone); },
        original,
        [&](AgentVaultWriter& writer) { (void)writer.moveFile("notes/a.md", "notes/b.md", old, turn); },
        moved,
        platform::FileFaultPlan::Threads::arming,
    });
}

TEST_F(AgentWriterFaults, UndoACopy) {
    const Files copied = with(original, {{"notes/b.md", "old\n"}});
    expectEachStepFailsCleanly({
        phases({{{"find the change to undo", {openat}}},
                resolvingAndReading("the copy"),
                fileRemoved("the copy"),
                {forgottenMark(), undoneMark()}}),
        [&](AgentVaultWriter& writer) { EXPECT_EQ(writer.undoLast().kind, AgentVaultWriter::UndoOutcomeKind::undone); },
        original,
        [&](AgentVaultWriter& writer) { (void)writer.copyFile("notes/a.md", "notes/b.md", old, turn); },
        copied,
    });
}

}  // namespace
}  // namespace tovu
