#pragma once

#include "TovuCore/AgentFiles/AgentAction.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tovu {

class NoteHistory;

// The durable record of every change the agent makes to vault files, kept in a folder of its own
// outside the vault: "journal-v1.json" with the actions, oldest first, and "content/" with the
// prior bytes of changed files that were not kept in the note history.
//
// Contract:
// - prepare() journals a change before it is made (state prepared), record() one already made
//   (committed). The prior bytes go into the note history as a version (recordBeforeChange) when
//   the provider yields a history, the path is UTF-8 and ends in ".md" in any letter case and
//   the bytes are UTF-8; otherwise into "content/<UUID>.snapshot", written atomically. Either is
//   kept before the action is saved, never an action without it; a failed save removes the
//   snapshot again and unpins the version (a process killed in between leaves the snapshot to
//   sweepUnreferencedSnapshots).
// - Paths are kept byte for byte, also names that are not UTF-8 (see AgentAction's JSON form).
// - Every load-modify-save runs under the in-process mutex and an flock on "journal.lock", and
//   reloads the file first when it changed since this object last read or wrote it: two
//   processes (or two objects) on one folder keep every action either saves.
// - A missing file is an empty journal. A file that cannot be read (permissions, I/O) makes the
//   operation throw FileError. A file that does not decode, or of another version, is moved aside
//   to a free "journal-v1.json.unreadable" name, logged, and the journal starts empty.
// - The folder is made 0700 and every file 0600: prior texts are the user's notes.
// - A prior version kept in the note history is pinned there until its action is aborted, undone
//   or trimmed, so that the history's compaction keeps it for undo.
// - Saving trims: above 500 actions, the oldest aborted or undone ones are dropped until 500 are
//   left or none such remain; their snapshot files are removed after the save succeeded.
// - Marks of an id the journal does not hold change nothing and save nothing.
// - Queries return copies.
class AgentJournal {
public:
    static constexpr std::size_t trimLimit = 500;
    static constexpr std::string_view fileName = "journal-v1.json";
    static constexpr std::string_view contentFolderName = "content";

    enum class JournalErrorCode { priorContentUnavailable };
    // The prior content of the action `actionID` cannot be produced. Callers word their own failure.
    class JournalError : public std::runtime_error {
    public:
        explicit JournalError(platform::Uuid actionID);
        JournalErrorCode code() const { return JournalErrorCode::priorContentUnavailable; }
        const platform::Uuid& actionID() const { return actionID_; }

    private:
        platform::Uuid actionID_;
    };

    using HistoryProvider = std::function<std::shared_ptr<NoteHistory>()>;

    // What a change is, apart from its prior content.
    struct Change {
        AgentAction::Operation operation = AgentAction::Operation::create;
        std::string relativePath;
        std::optional<std::string> destinationPath;
        std::string resultingContent;
        std::optional<platform::Uuid> turnID;
        Date performedAt;
        std::optional<platform::Uuid> batchID;
        bool wasFavorite = false;
    };

    // The journal of the folder ("." and ".." removed, made absolute); touches no file. A vault's
    // journal is a service of its vault session (agentJournalService), so that one object keeps
    // the folder while the session is open; one made here is for a look, or for a host that
    // keeps its own.
    explicit AgentJournal(const std::filesystem::path& directory);
    AgentJournal(const AgentJournal&) = delete;
    AgentJournal& operator=(const AgentJournal&) = delete;

    const std::filesystem::path& directoryURL() const { return directory_; }
    std::filesystem::path contentDirectory() const { return directory_ / contentFolderName; }

    // Replaces the provider; callable from any thread, never waits for a running operation.
    void attachHistory(HistoryProvider provider);

    AgentAction record(const Change& change, const std::optional<std::string>& priorContent);
    AgentAction prepare(const Change& change, const std::optional<std::string>& priorData);
    // prepare() of several changes (each with its prior bytes) in one save, in order: all are
    // journaled or none is, and then no prior they kept stays kept.
    std::vector<AgentAction> prepareTogether(const std::vector<std::pair<Change, std::optional<std::string>>>& changes);

    std::vector<AgentAction> actions();
    std::vector<AgentAction> preparedActions();
    std::optional<AgentAction> mostRecentUndoable();
    // Committed actions of the turn, newest first.
    std::vector<AgentAction> undoableActions(const platform::Uuid& turn);
    // Actions that still carry `batchID` (a batch that never finished), newest first.
    std::vector<AgentAction> unfinishedBatchActions();

    // The prior bytes (or text); none when the action kept none. Throws JournalError.
    std::optional<std::string> priorData(const AgentAction& action);
    std::optional<std::string> priorContent(const AgentAction& action);

    void markCommitted(const platform::Uuid& id);
    void markAborted(const platform::Uuid& id);
    void markUndone(const platform::Uuid& id);
    // The marks of several actions in one save.
    void markCommitted(const std::vector<platform::Uuid>& ids);
    void markAborted(const std::vector<platform::Uuid>& ids);
    // Ends a batch: its actions no longer carry `batchID`. One save; nothing when none carries it.
    void finishBatch(const platform::Uuid& batchID);

    // True the first time only, for this object.
    bool claimRecovery();

    // Removes snapshot files that no action names (left by a save that failed or a process killed
    // between keeping the prior bytes and saving). Returns how many went.
    std::size_t sweepUnreferencedSnapshots();

private:
    struct FileStamp {
        std::uint64_t device = 0, inode = 0;
        std::int64_t size = -1, modified = 0, changed = 0;
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };

    std::filesystem::path journalFile() const { return directory_ / fileName; }
    std::shared_ptr<NoteHistory> history() const;
    void ensureFolders() const;
    // Under mutex_ and the flock: brings actions_ up to date with the file.
    void loadLocked();
    std::optional<FileStamp> stampOfFile() const;
    void setAside();
    void persistLocked(std::vector<AgentAction> actions);
    // Lets compaction drop a prior version no undo needs any more; failures are logged.
    void unpin(const std::optional<HistoryVersionRef>& version) const;
    // Where a change's prior is kept: a snapshot file's name or a version of the history.
    using KeptPrior = std::pair<std::optional<std::string>, std::optional<HistoryVersionRef>>;
    // Keeps each change's prior in `notes` (unpinned; the versions of many changes made durable
    // together) or, where the history cannot keep it, in a snapshot file.
    std::vector<KeptPrior> keepPriors(const std::shared_ptr<NoteHistory>& notes,
                                      const std::vector<std::pair<Change, std::optional<std::string>>>& changes);
    // The action of the change with its prior kept; forget() lets go of that prior again.
    static AgentAction made(const Change& change, KeptPrior kept, AgentAction::State state);
    void forget(const AgentAction& action) const;
    std::vector<AgentAction> journal(const std::vector<std::pair<Change, std::optional<std::string>>>& changes,
                                     AgentAction::State state);
    void mark(const std::vector<platform::Uuid>& ids, AgentAction::State state);
    template <typename Body>
    auto withLoaded(Body body);

    std::filesystem::path directory_;
    std::mutex mutex_;
    std::vector<AgentAction> actions_;
    // The JSON text of each of actions_ as last saved, in the same order (empty after a load), so
    // that a save re-encodes only the actions that changed.
    std::vector<std::string> encoded_;
    std::optional<FileStamp> loadedStamp_;
    bool loaded_ = false;
    bool hasRecovered_ = false;

    mutable std::mutex providerMutex_;
    HistoryProvider provider_;
};

}  // namespace tovu
