/*
 * Drives AgentJournal on throwaway folders and checks both what it returns and what it leaves on
 * disk, which is the JSON file journal-v1.json and the snapshot files in the content folder beside
 * it. A Change built by journalChange goes to prepare, which leaves the action open, or to record,
 * which leaves it committed. Results are then read back from the file, as plain JSON or through a
 * second journal on the same folder, so state held just in memory does not pass. Prior bytes are
 * followed into a note history or a snapshot, and on through marking, trimming and sweeping. Two
 * tests fork; their children leave through _exit, so the parent's test runner and folder clean-up
 * do not run a second time in them.
 */
#include "TovuCore/AgentFiles/AgentJournal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../History/NoteHistoryFixture.h"
#include "TovuCore/History/NoteHistory.h"
#include "TovuPlatform/fs/FileFaultPlan.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/FileAccessOverride.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <nlohmann/json.hpp>

namespace tovu {
namespace {

using platform::Uuid;
using State = AgentAction::State;
using Operation = AgentAction::Operation;

// The change is described, not made: no file has to exist at the path, because the journal takes
// the caller's word for what was done and is given the prior bytes separately.
AgentJournal::Change journalChange(std::string path, Operation operation = Operation::edit) {
    AgentJournal::Change made;
    made.operation = operation;
    made.relativePath = std::move(path);
    made.resultingContent = std::string(64, 'a');
    // A half is exact in binary floating point, so the time survives the trip through JSON and
    // whole actions can be compared with ==. The fraction also shows that the stored time is not
    // cut to full seconds.
    made.performedAt = Date::fromReferenceDate(1000.5);
    return made;
}

// Counts the direct entries of a folder, whatever their kind. With the error_code overload a
// missing folder yields the end iterator, so the count is 0 instead of an exception.
std::size_t filesIn(const std::filesystem::path& folder) {
    std::error_code error;
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder, error), {}));
}

// Names that are not UTF-8 cannot be JSON text: the file carries their exact bytes beside a
// readable form, and a journal read from it gets the very bytes back.
TEST(AgentJournalTests, PathsThatAreNotUTF8RoundTripByteForByte) {
    testing::TemporaryDirectory folder;
    AgentJournal journal(folder / "journal");
    // A lone E9 byte opens a three-byte UTF-8 sequence that the following dot cannot continue, so
    // this path is no valid text. The destination below fails in another way, with two
    // continuation bytes that have no lead byte.
    auto moved = journalChange(std::string("notes/caf\xE9.md"), Operation::move);
    moved.destinationPath = std::string("notes/\x80\xBF/x.md");
    // The length 10 counts bytes: caf, E9, a space and prior. No history is attached here, so
    // these prior bytes can go nowhere but to a snapshot file.
    const auto first = journal.prepare(moved, std::string("caf\xE9 prior", 10));
    const auto second = journal.prepare(journalChange("plain.md"), std::nullopt);
    const auto json = nlohmann::json::parse(testing::readFile(folder / "journal" / "journal-v1.json"));
    const auto& written = json["actions"][0];
    EXPECT_EQ(written["relativePath"], "notes/caf\uFFFD.md");
    // Base64 of the exact path: notes/caf, the E9 byte and .md are 13 bytes, which is four groups
    // of three and one byte over, hence 20 characters ending in two padding signs.
    EXPECT_EQ(written["relativePathBytes"], "bm90ZXMvY2Fm6S5tZA==");
    EXPECT_EQ(written["destinationPath"], "notes/\uFFFD\uFFFD/x.md");
    EXPECT_TRUE(written.contains("destinationPathBytes"));
    // The bytes key is written for a path that text cannot carry, so ordinary paths keep the plain
    // form alone.
    EXPECT_FALSE(json["actions"][1].contains("relativePathBytes"));

    AgentJournal reread(folder / "journal");
    // The second journal has nothing but the folder to go by. Equality covers the whole action, so
    // a path rebuilt from the readable form with its replacement characters would fail here.
    EXPECT_EQ(reread.actions(), (std::vector<AgentAction>{first, second}));
    EXPECT_EQ(reread.actions().front().relativePath, std::string("notes/caf\xE9.md"));
    EXPECT_EQ(reread.priorData(first), std::string("caf\xE9 prior", 10));
    // One snapshot for two actions: the second was prepared with no prior bytes and leaves no
    // file.
    EXPECT_EQ(filesIn(folder / "journal" / "content"), 1u);
}

// One action sets the destination and the turn and is recorded; the other leaves both out and is
// merely prepared but has prior bytes. Between them the optional keys are seen present and absent,
// and both the open and the committed state go through the file.
TEST(AgentJournalTests, ActionsRoundTripThroughTheFileWithTheirStoredKeys) {
    testing::TemporaryDirectory folder;
    AgentJournal journal(folder / "journal");
    auto withEverything = journalChange("Notes/a.md", Operation::move);
    withEverything.destinationPath = "Notes/b.md";
    withEverything.turnID = Uuid::random();
    const auto moved = journal.record(withEverything, std::nullopt);
    const auto prepared = journal.prepare(journalChange("x.txt"), std::string("old bytes"));
    EXPECT_EQ(moved.state, State::committed);
    EXPECT_EQ(prepared.state, State::prepared);
    ASSERT_TRUE(prepared.priorContentFile);

    // Parsed without the journal's own reader, so that renaming a key in both reader and writer at
    // once still fails here. Files saved earlier depend on these names.
    const auto json = nlohmann::json::parse(testing::readFile(folder / "journal" / "journal-v1.json"));
    EXPECT_EQ(json["version"], 1);
    const auto& first = json["actions"][0];
    EXPECT_EQ(first["id"], moved.id.uuidString());
    EXPECT_EQ(first["operation"], "move");
    EXPECT_EQ(first["destinationPath"], "Notes/b.md");
    EXPECT_DOUBLE_EQ(first["performedAt"].get<double>(), 1000.5);
    EXPECT_EQ(first["state"], "committed");
    // An unset optional is left out of the object altogether; contains would also be true for a
    // key holding null.
    EXPECT_FALSE(json["actions"][1].contains("destinationPath"));
    EXPECT_FALSE(json["actions"][1].contains("turnID"));

    AgentJournal reread(folder / "journal");
    // The order counts as well as the content: actions come back in the order in which they were
    // added.
    EXPECT_EQ(reread.actions(), (std::vector<AgentAction>{moved, prepared}));
    EXPECT_EQ(reread.priorData(prepared), "old bytes");
    EXPECT_EQ(reread.preparedActions(), std::vector<AgentAction>{prepared});

    // Private: the prior bytes are the user's.
    struct stat status {};
    ASSERT_EQ(::stat((folder / "journal").c_str(), &status), 0);
    // st_mode also carries the file type, so the mask keeps just the permission bits before the
    // comparison.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder / "journal" / "journal-v1.json").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((folder / "journal" / "content" / *prepared.priorContentFile).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// Writes journal files by hand and checks how each loads. A missing state is taken from isUndone,
// and with neither key the action counts as committed. Unknown keys are skipped. A different
// version, an unknown operation, a missing path or text that is no JSON makes the whole file
// unreadable, not just the one action.
TEST(AgentJournalTests, OlderAndForeignFilesLoadAsTheRulesSay) {
    const std::string id = Uuid::random().uuidString();
    // Builds one action object and puts extra just before the closing brace, so extra has to bring
    // its own leading comma, or be empty.
    const auto action = [&](const std::string& extra) {
        return R"({"id":")" + id +
               R"(","operation":"edit","relativePath":"a.md","performedAt":5,"resultingContent":"r")" + extra + "}";
    };
    struct Case {
        std::string file;
        std::optional<State> state;  // none: the journal loads empty and the file is set aside
    };
    const std::vector<Case> cases = {
        {R"({"version":1,"actions":[)" + action(R"(,"isUndone":true)") + "]}", State::undone},
        {R"({"version":1,"actions":[)" + action(R"(,"isUndone":false)") + "]}", State::committed},
        {R"({"version":1,"actions":[)" + action("") + "]}", State::committed},
        {R"({"version":1,"actions":[)" + action(R"(,"state":"prepared","unknown":[1,2])") + "]}", State::prepared},
        {R"({"version":2,"actions":[]})", std::nullopt},
        {R"({"version":1,"actions":[{"id":")" + id +
             R"(","operation":"shred","relativePath":"a","performedAt":1,"resultingContent":"r"}]})",
         std::nullopt},
        {R"({"version":1,"actions":[{"id":")" + id +
             R"(","operation":"edit","performedAt":1,"resultingContent":"r"}]})",
         std::nullopt},
        {"not json at all", std::nullopt},
    };
    // Each case gets its own folder, since an unreadable file is moved to a fixed name that the
    // next case would otherwise find already there.
    for (const auto& c : cases) {
        testing::TemporaryDirectory folder;
        testing::writeFile(folder / "journal" / "journal-v1.json", c.file);
        AgentJournal journal(folder / "journal");
        const auto actions = journal.actions();
        if (c.state) {
            ASSERT_EQ(actions.size(), 1u) << c.file;
            EXPECT_EQ(actions[0].state, *c.state) << c.file;
            continue;
        }
        EXPECT_TRUE(actions.empty()) << c.file;
        // Nothing of what was there is lost: it is set aside, and the next save writes version 1.
        EXPECT_EQ(testing::readFile(folder / "journal" / "journal-v1.json.unreadable"), c.file);
        // A journal whose file was set aside stays usable: this record starts a new file holding
        // this one action.
        journal.record(journalChange("b.md"), std::nullopt);
        const auto json = nlohmann::json::parse(testing::readFile(folder / "journal" / "journal-v1.json"));
        EXPECT_EQ(json["version"], 1);
        EXPECT_EQ(json["actions"].size(), 1u);
    }
}

// A file that cannot be opened is treated differently from one that cannot be parsed. The
// malformed one is set aside and replaced, but here the content may be perfectly good, so the
// operation has to throw and leave the file under its name.
TEST(AgentJournalTests, AFileThatCannotBeReadFailsTheOperationInsteadOfBeingReplaced) {
    testing::TemporaryDirectory folder;
    const auto file = folder / "journal" / "journal-v1.json";
    AgentJournal first(folder / "journal");
    first.record(journalChange("a.md"), std::nullopt);
    // Read before the mode is taken away, since afterwards this process may be unable to open the
    // file.
    const std::string before = testing::readFile(file);
    ::chmod(file.c_str(), 0);
    // Root reads the file whatever its mode, so the refused read happens in a child without that power.
    enum Outcome { threw = 0, couldNotDrop, recorded };
    const pid_t child = ::fork();
    if (child == 0) {
        // A separate exit code keeps a failed drop from passing as success: if the child could
        // still read the file, the test would prove nothing.
        if (!testing::dropFileAccessOverride()) ::_exit(couldNotDrop);
        try {
            // Constructing and recording share one try block, so the refusal counts whichever of
            // the two first reads the file.
            AgentJournal second(folder / "journal");
            second.record(journalChange("b.md"), std::nullopt);
        } catch (...) {
            ::_exit(threw);
        }
        ::_exit(recorded);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Checked before WEXITSTATUS, which has a meaning only for a child that exited by itself and
    // not for one ended by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), threw);
    ::chmod(file.c_str(), 0600);
    EXPECT_EQ(testing::readFile(file), before);
    // The refused operation must not have set the file aside either, as it would for malformed
    // content.
    EXPECT_FALSE(std::filesystem::exists(folder / "journal" / "journal-v1.json.unreadable"));
    EXPECT_EQ(AgentJournal(folder / "journal").actions().size(), 1u);
}

// Prior bytes go to the history when the path is a note's and the bytes are valid UTF-8; if either
// fails, they go to a snapshot. The action then holds exactly one of the two references, and
// priorData returns the same bytes from both.
TEST(AgentJournalTests, PriorContentGoesToTheHistoryForUtf8NotesAndToSnapshotsOtherwise) {
    testing::HistoryVault vault;
    std::shared_ptr<NoteHistory> history = vault.history("deva");
    AgentJournal journal(vault.root().parent_path() / "journal");
    // The journal is handed a function that returns the history, not the history itself, which is
    // why a later attachHistory can put a null one in its place.
    journal.attachHistory([&] { return history; });
    struct Case {
        std::string path;
        std::string prior;
        bool inHistory;
    };
    // The first path shows that the extension is matched whatever its case. The third is valid
    // text under a name that is no note's; the fourth has a note's name, but FF and FE occur
    // nowhere in UTF-8.
    const std::vector<Case> cases = {
        {"Notes/Plan.MD", "plan text", true},
        {"notes/a.md", "caf\xC3\xA9", true},
        {"notes/a.txt", "text", false},
        {"notes/b.md", std::string("\xFF\xFE bytes", 8), false},
    };
    for (const auto& c : cases) {
        const auto action = journal.prepare(journalChange(c.path), c.prior);
        EXPECT_EQ(action.priorVersion.has_value(), c.inHistory) << c.path;
        EXPECT_EQ(action.priorContentFile.has_value(), !c.inHistory) << c.path;
        EXPECT_EQ(journal.priorData(action), c.prior) << c.path;
    }
    // No prior bytes: neither, and still the content folder exists.
    const auto created = journal.prepare(journalChange("new.md", Operation::create), std::nullopt);
    EXPECT_FALSE(created.priorVersion);
    EXPECT_FALSE(created.priorContentFile);
    EXPECT_TRUE(std::filesystem::is_directory(journal.contentDirectory()));
    EXPECT_EQ(journal.priorContent(created), std::nullopt);

    // Without a history the versions cannot be produced; the text form refuses bytes that are not UTF-8.
    const auto versioned = journal.actions()[0];
    // From here on no history can be had, so actions that refer to a version can no longer give
    // their prior bytes. Those with a snapshot are not affected.
    journal.attachHistory([] { return std::shared_ptr<NoteHistory>(); });
    try {
        journal.priorData(versioned);
        FAIL() << "expected priorContentUnavailable";
    } catch (const AgentJournal::JournalError& error) {
        // The error names the action, so a caller going through several can tell which one lost
        // its prior content.
        EXPECT_EQ(error.actionID(), versioned.id);
    }
    // Index 3 is notes/b.md, whose bytes lie in a snapshot and need no history. The throw
    // therefore comes from priorContent returning text, where priorData would return the bytes.
    EXPECT_THROW(journal.priorContent(journal.actions()[3]), AgentJournal::JournalError);
}

// Two actions with the same prior text share the history's one version of it: letting one action
// go, by a save that fails or by aborting it, keeps the version pinned for the other.
TEST(AgentJournalTests, AVersionTwoActionsShareStaysPinnedUntilBothLetItGo) {
    testing::HistoryVault vault;
    std::shared_ptr<NoteHistory> history = vault.history("deva");
    AgentJournal journal(vault.root().parent_path() / "journal");
    journal.attachHistory([&] { return history; });
    const auto first = journal.prepare(journalChange("n.md"), std::string("the same text"));
    ASSERT_TRUE(first.priorVersion);
    {
        // While the plan is in scope a renameat2 call fails as if the disk were full, so this
        // prepare gives up after the first action already holds the version.
        platform::FileFaultPlan failingSave({platform::FileCall::renameat2, 1, ENOSPC});
        EXPECT_THROW(journal.prepare(journalChange("n.md"), std::string("the same text")), std::exception);
        // Without this check, an exception from some other cause would pass for the failed save.
        EXPECT_TRUE(failingSave.fired());
    }
    EXPECT_TRUE(history->isPinned(*first.priorVersion));
    const auto second = journal.prepare(journalChange("n.md"), std::string("the same text"));
    // Equal text has to yield the same version, or the pin checks around it would be looking at
    // two unrelated ones.
    ASSERT_EQ(second.priorVersion, first.priorVersion);
    // The first action still refers to the version after this abort, so the pin stays. It goes
    // once that action is undone too and no holder is left.
    journal.markAborted(second.id);
    EXPECT_TRUE(history->isPinned(*first.priorVersion));
    journal.markCommitted(first.id);
    journal.markUndone(first.id);
    EXPECT_FALSE(history->isPinned(*first.priorVersion));
}

// Five hundred is no hard cap: committed actions stay however many there are, since they can still
// be undone. Aborted and undone ones go, oldest first, and just until 500 remain.
TEST(AgentJournalTests, TrimmingDropsOnlyOldAbortedOrUndoneActionsAboveFiveHundred) {
    struct Case {
        std::size_t count;
        std::vector<std::pair<std::size_t, State>> states;  // index -> state; the rest committed
        std::size_t kept;
        std::vector<std::size_t> dropped;
    };
    // In the last case 503 actions are three too many and four are undone, so 3, 4 and 5 go while
    // 6 stays. In the third, the newest action is dropped because it is the one that may go.
    const std::vector<Case> cases = {
        {501, {}, 501, {}},
        {502, {{1, State::undone}, {2, State::aborted}}, 500, {1, 2}},
        {501, {{500, State::aborted}}, 500, {500}},
        {503, {{3, State::undone}, {4, State::undone}, {5, State::undone}, {6, State::undone}}, 500, {3, 4, 5}},
    };
    for (const auto& c : cases) {
        testing::TemporaryDirectory folder;
        std::vector<AgentAction> actions;
        for (std::size_t index = 0; index < c.count; ++index) {
            AgentAction action;
            action.id = Uuid::random();
            action.relativePath = std::to_string(index) + ".txt";
            action.resultingContent = "r";
            action.state = State::committed;
            action.priorContentFile = action.id.uuidString() + ".snapshot";
            testing::writeFile(folder / "journal" / "content" / *action.priorContentFile, "prior");
            actions.push_back(action);
        }
        for (const auto& [index, state] : c.states) actions[index].state = state;
        // The file is written in one go from the actions' own JSON form, which spares the hundreds
        // of saves it would take to build it through the journal.
        testing::writeFile(folder / "journal" / "journal-v1.json",
                           nlohmann::json({{"version", 1}, {"actions", actions}}).dump());
        AgentJournal journal(folder / "journal");
        // Any save trims; marking an action with its own state is a save.
        journal.markCommitted(actions[0].id);
        const auto kept = journal.actions();
        EXPECT_EQ(kept.size(), c.kept);
        for (const auto index : c.dropped) {
            EXPECT_TRUE(
                std::none_of(kept.begin(), kept.end(), [&](const auto& a) { return a.id == actions[index].id; }));
            EXPECT_FALSE(std::filesystem::exists(folder / "journal" / "content" / *actions[index].priorContentFile));
        }
        // Each action started with a snapshot, so the file count must equal the number kept:
        // trimming removes the dropped actions' files and no others.
        EXPECT_EQ(filesIn(folder / "journal" / "content"), c.kept);
    }
}

// Undoable means committed: prepared, aborted and undone actions are passed over. Lists for a turn
// come newest first, the order in which changes have to be taken back.
TEST(AgentJournalTests, QueriesAndMarks) {
    testing::TemporaryDirectory folder;
    const auto journal = std::make_shared<AgentJournal>(folder / "x" / ".." / "journal");
    // The folder x does not exist, so the dot-dot is resolved by the path's text and not by asking
    // the disk.
    EXPECT_EQ(journal->directoryURL(), folder.path() / "journal");
    const auto turn = Uuid::random();
    auto inTurn = journalChange("a.md");
    inTurn.turnID = turn;
    const auto first = journal->record(inTurn, std::nullopt);
    const auto second = journal->record(inTurn, std::nullopt);
    const auto outside = journal->record(journalChange("b.md"), std::nullopt);
    const auto prepared = journal->prepare(inTurn, std::nullopt);
    EXPECT_EQ(journal->undoableActions(turn), (std::vector<AgentAction>{second, first}));
    // The prepared action is newer, but it is still open, so the last committed one is the answer,
    // though it belongs to no turn.
    EXPECT_EQ(journal->mostRecentUndoable(), outside);
    journal->markUndone(outside.id);
    journal->markAborted(second.id);
    // With the outside action undone and the second aborted, the first is the newest one left that
    // can be undone.
    EXPECT_EQ(journal->mostRecentUndoable(), first);
    EXPECT_EQ(journal->undoableActions(turn), std::vector<AgentAction>{first});
    EXPECT_EQ(journal->preparedActions(), std::vector<AgentAction>{prepared});
    // An unknown id changes nothing and writes nothing.
    const auto before = std::filesystem::last_write_time(folder / "journal" / "journal-v1.json");
    // Holds the file's whole text. Comparing it besides the time also catches a rewrite too quick
    // for the file system's clock to show.
    const auto sizeBefore = testing::readFile(folder / "journal" / "journal-v1.json");
    journal->markUndone(Uuid::random());
    EXPECT_EQ(std::filesystem::last_write_time(folder / "journal" / "journal-v1.json"), before);
    EXPECT_EQ(testing::readFile(folder / "journal" / "journal-v1.json"), sizeBefore);
    // The claim succeeds once per journal object, which lets several users of one journal agree on
    // who settles the prepared actions.
    EXPECT_TRUE(journal->claimRecovery());
    EXPECT_FALSE(journal->claimRecovery());
}

// The sweep removes files that have a snapshot's name but belong to no action. The result 1 counts
// the stray alone: the named snapshot and the foreign file are left where they are.
TEST(AgentJournalTests, SnapshotsNoActionNamesAreSwept) {
    testing::TemporaryDirectory folder;
    AgentJournal journal(folder / "journal");
    const auto kept = journal.prepare(journalChange("a.bin"), std::string("kept"));
    const auto stray = Uuid::random().uuidString() + ".snapshot";
    testing::writeFile(journal.contentDirectory() / stray, "left by a failed save");
    testing::writeFile(journal.contentDirectory() / "notes.txt", "not ours");
    EXPECT_EQ(journal.sweepUnreferencedSnapshots(), 1u);
    EXPECT_TRUE(std::filesystem::exists(journal.contentDirectory() / *kept.priorContentFile));
    EXPECT_TRUE(std::filesystem::exists(journal.contentDirectory() / "notes.txt"));
}

// Two processes on one journal folder take turns under the journal's lock and re-read what the
// other saved, so neither loses the other's actions.
TEST(AgentJournalTests, TwoProcessesRecordingAtOnceKeepEveryAction) {
    testing::TemporaryDirectory folder;
    // Together the children record 500 actions, all committed, so trimming has no reason to drop
    // one and a lower count at the end means a lost save.
    constexpr int perProcess = 250;
    std::vector<pid_t> children;
    for (int child = 0; child < 2; ++child) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int status = 0;
            try {
                // Built after the fork, so that each process has a journal of its own and the two
                // meet only through the folder.
                AgentJournal journal(folder / "journal");
                for (int i = 0; i < perProcess; ++i)
                    journal.record(journalChange(std::to_string(child) + "/" + std::to_string(i) + ".md"),
                                   std::nullopt);
            } catch (...) {
                // An exception must not leave the child's branch, or it would run on into the
                // parent's test code. It becomes an exit status that the parent checks.
                status = 1;
            }
            ::_exit(status);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // A journal opened after both children are done counts what really reached the file.
    const auto actions = AgentJournal(folder / "journal").actions();
    EXPECT_EQ(actions.size(), 2u * perProcess);
}

}  // namespace
}  // namespace tovu
