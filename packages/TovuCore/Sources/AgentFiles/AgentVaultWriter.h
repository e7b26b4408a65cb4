#pragma once

#include "TovuCore/AgentFiles/AgentAction.h"
#include "TovuCore/AgentFiles/AgentJournal.h"
#include "TovuCore/AgentFiles/AgentSteps.h"
#include "TovuCore/AgentFiles/NoteLineChange.h"
#include "TovuCore/AgentFiles/VaultFileStore.h"
#include "TovuCore/History/HistoryVersion.h"
#include "TovuCore/Notes/NoteFile.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

class NoteHistory;
class NoteStore;

// The only way the agent changes vault files. Every change is journaled as prepared before it
// touches the vault (with the prior bytes kept), made through the file store against the
// revision the caller read, then marked committed or aborted; recovery settles what a crash left
// prepared, and undo reverses a change without overwriting newer content.
//
// Contract:
// - Thread-safe. No lock of the writer is held across the journal, the history, the follow-up
//   step of a batch or the file store; concurrent mutations are kept apart by the
//   store's revision checks keep them from overwriting each other.
// - Every change reaches the note store's index through the file store (VaultFileStore's
//   `notes`) before it returns: a note the agent wrote is found by search right after. Failures
//   are logged in the vault category.
// - FilesystemCommittedError: the change is on disk but the journal could not record it
//   committed, or a step after it failed (a folder sync after the rename); the action stays
//   prepared and recovery settles it (a batch rolls it back with the rest).
// - A failure to read or look at a file is passed on as such, never taken for a missing file, a
//   free path or newer content. A version the history cannot keep does not fail a change: the
//   journal keeps the prior bytes itself, and a new text's version is only a version.
// - Batches mark their actions with a batch id until the batch ends; a batch cut short by a crash
//   is rolled back by recovery, newest change first.
class AgentVaultWriter {
public:
    struct WriteResult {
        NoteFile note;
        AgentAction action;
        NoteLineChange lineChange;
    };

    struct FileMutationResult {
        std::string path;
        std::optional<VaultFileRevision> revision;
        AgentAction action;
        NoteLineChange lineChange;
        friend bool operator==(const FileMutationResult&, const FileMutationResult&) = default;
    };

    enum class WriteErrorCode {
        outsideVault,
        reservedPath,
        matchNotFound,
        ambiguousMatch,
        batchRollbackIncomplete,
        emptyMatch
    };
    // message() (and what(), the same text) is the whole sentence; a NUL in a path shows as "\0".
    class WriteError : public Error {
    public:
        // For callers that check a path before handing it to the writer (the path as given).
        static WriteError outsideVault(const std::string& path);
        static WriteError reservedPath(const std::string& path);
        static WriteError matchNotFound(const std::string& path);
        static WriteError ambiguousMatch(const std::string& path, int count);
        static WriteError batchRollbackIncomplete(const std::string& message);
        static WriteError emptyMatch();
        WriteErrorCode code() const { return code_; }
        const std::string& message() const { return message_; }
        // The path, or the message of batchRollbackIncomplete.
        const std::string& payload() const { return payload_; }
        int count() const { return count_; }
        friend bool operator==(const WriteError& a, const WriteError& b) {
            return a.code_ == b.code_ && a.payload_ == b.payload_ && a.count_ == b.count_;
        }

    private:
        WriteError(WriteErrorCode code, std::string payload, int count, const std::string& message)
            : Error(message), code_(code), message_(message), payload_(std::move(payload)), count_(count) {}
        WriteErrorCode code_;
        std::string message_;
        std::string payload_;
        int count_;
    };

    class FilesystemCommittedError : public std::runtime_error {
    public:
        FilesystemCommittedError(std::string reason, std::optional<AgentAction> action = std::nullopt);
        const std::string& reason() const { return reason_; }
        // The action that stayed prepared, for a batch to roll it back.
        const std::optional<AgentAction>& action() const { return action_; }

    private:
        std::string reason_;
        std::optional<AgentAction> action_;
    };

    enum class UndoOutcomeKind {
        undone,
        undonePreservingNewerVersion,
        keptBecauseItHasNewerContent,
        noteMissing,
        nothingToUndo
    };
    struct [[nodiscard]] UndoOutcome {
        UndoOutcomeKind kind = UndoOutcomeKind::undone;
        std::string conflictCopy;  // for undonePreservingNewerVersion only
        // For keptBecauseItHasNewerContent: the vault-relative path of what was kept, the
        // destination of a copy or move.
        std::string keptPath = {};
        friend bool operator==(const UndoOutcome&, const UndoOutcome&) = default;
    };

    struct FileChange {
        enum class Kind { edit, write, createDirectory, copy, move, delete_ };
        Kind kind = Kind::edit;
        std::string path;  // edit, write, createDirectory, delete; the source of copy and move
        std::string destination;
        std::string oldText;
        std::string newText;  // for edit; the content for write
        std::optional<VaultFileRevision> expectedRevision;
        // For a write: the bytes the caller read at expectedRevision, if it has them. A batch's
        // writes keep them as their prior text rather than reading each file again; the store
        // still checks the file against expectedRevision under its lock before replacing it.
        std::optional<std::string> readText;

        static FileChange edit(std::string path, std::string oldText, std::string newText, VaultFileRevision expected);
        static FileChange write(std::string path, std::string content, std::optional<VaultFileRevision> expected);
        // A write over the text the caller read (`read`, whose revision is the one expected).
        static FileChange rewrite(VaultFileSnapshot read, std::string content);
        static FileChange createDirectory(std::string path);
        static FileChange copy(std::string source, std::string destination, VaultFileRevision expected);
        static FileChange move(std::string source, std::string destination, VaultFileRevision expected);
        static FileChange remove(std::string path, VaultFileRevision expected);
    };
    using FollowUp = std::function<std::vector<FileChange>()>;

    // `history` is the vault's note history (the vault session's), or none; it is used only while
    // it isCapturing(). The writer attaches its history provider to the journal.
    AgentVaultWriter(const std::filesystem::path& root, NoteStore& noteStore, std::shared_ptr<AgentJournal> journal,
                     std::shared_ptr<NoteHistory> history, VersionCause versionCause,
                     std::shared_ptr<VaultFileStore> fileStore = nullptr);

    const VaultFileStore& fileStore() const { return *fileStore_; }
    // Replaces the layout of the writer's file store (its protected folders).
    void updateLayout(const VaultLayout& layout) { fileStore_->updateLayout(layout); }
    const std::shared_ptr<AgentJournal>& journal() const { return journal_; }

    // Notes.
    WriteResult createNote(const std::string& title, const std::string& body, const std::string& folder,
                           const std::optional<platform::Uuid>& turnID);
    // An append takes no revision: when the note changes under it (another process, an outside
    // editor), it is read again and joined anew, up to appendAttempts times, before fileChanged is
    // passed on. This writer's own appends run one at a time.
    static constexpr int appendAttempts = 100;
    WriteResult appendToNote(const std::string& relativePath, const std::string& text,
                             const std::optional<platform::Uuid>& turnID);
    WriteResult rewriteNote(const std::string& relativePath, const std::string& markdown,
                            const std::optional<platform::Uuid>& turnID);
    // The list-aware join of an addition to a note's text.
    static std::string appending(std::string_view addition, std::string_view existing);

    // Files.
    FileMutationResult editFile(const std::string& path, const std::string& oldText, const std::string& newText,
                                const VaultFileRevision& expectedRevision, const std::optional<platform::Uuid>& turnID);
    FileMutationResult writeFile(const std::string& path, const std::string& content,
                                 const std::optional<VaultFileRevision>& expectedRevision,
                                 const std::optional<platform::Uuid>& turnID,
                                 std::optional<VersionCause> cause = std::nullopt);
    FileMutationResult createDirectory(const std::string& path, const std::optional<platform::Uuid>& turnID);
    FileMutationResult copyFile(const std::string& from, const std::string& to,
                                const VaultFileRevision& expectedRevision, const std::optional<platform::Uuid>& turnID);
    FileMutationResult moveFile(const std::string& from, const std::string& to,
                                const VaultFileRevision& expectedRevision, const std::optional<platform::Uuid>& turnID);
    FileMutationResult deleteFile(const std::string& path, const VaultFileRevision& expectedRevision,
                                  const std::optional<platform::Uuid>& turnID);

    [[nodiscard]] std::vector<FileMutationResult> applyFileChanges(const std::vector<FileChange>& changes,
                                                                   const std::optional<platform::Uuid>& turnID,
                                                                   const FollowUp& followedBy = {});

    // Undo.
    UndoOutcome undoLast();
    [[nodiscard]] std::vector<UndoOutcome> undoTurn(const platform::Uuid& turn);
    UndoOutcome undo(const AgentAction& action);
    std::vector<AgentAction> undoableActions(const platform::Uuid& turn) { return journal_->undoableActions(turn); }

    // Removes the pending files a killed change or undo left under its action's pending name,
    // settles actions a crash left prepared, rolls back batches a crash cut short, and sweeps
    // snapshot files no action names; once per journal object (later calls do nothing and return
    // true). Whether everything was settled: what could not be (a journal that cannot be saved, a
    // full disk) is logged and left in the journal as it was, for the next process to settle. A
    // batch ends only once all of it is rolled back; one with a change still prepared, or whose
    // undo failed, keeps its id and the rest of its changes.
    [[nodiscard]] bool recoverPreparedActions();

private:
    struct Scope {
        std::optional<platform::Uuid> turnID;
        std::optional<platform::Uuid> batchID;
    };

    template <typename Result>
    Result loggingFailures(const std::vector<std::string>& paths, const std::function<Result()>& operation);

    FileMutationResult commitTextMutation(const std::string& path, AgentAction::Operation operation,
                                          const VaultFileSnapshot& prior, const std::string& resulting,
                                          const Scope& scope);
    FileMutationResult replaceWholeText(const std::string& path, AgentAction::Operation operation, const Scope& scope,
                                        const std::function<std::string(const std::string&)>& replacement);
    bool isVersioned(const std::string& path) const;
    void recordVersion(const std::string& path, const std::string& text, VersionCause cause);
    // The versions of a batch's text writes, kept together.
    void recordVersions(const std::vector<FileChange>& writes);
    std::shared_ptr<NoteHistory> capturingHistory() const;
    static AgentJournal::Change journaled(AgentAction::Operation operation, const std::string& path,
                                          std::optional<std::string> destination, const std::string& resulting,
                                          const Scope& scope);
    AgentAction prepare(AgentAction::Operation operation, const std::string& path,
                        std::optional<std::string> destination, const std::optional<std::string>& priorData,
                        const std::string& resulting, const Scope& scope);
    void finishCommit(const AgentAction& action);
    AgentAction committed(AgentAction action) const;

    FileMutationResult editBody(const FileChange& change, const Scope& scope);
    // What a write replaces, none for a new file; throws when it is not what the change expects.
    std::optional<VaultFileSnapshot> priorOfWrite(const FileChange& change) const;
    // The same from the text the change carries when it is the expected revision's, without a read.
    std::optional<VaultFileSnapshot> priorOfBatchWrite(const FileChange& change) const;
    FileMutationResult writeBody(const FileChange& change, const Scope& scope, std::optional<VersionCause> cause);
    FileMutationResult createDirectoryBody(const FileChange& change, const Scope& scope);
    FileMutationResult copyBody(const FileChange& change, const Scope& scope);
    FileMutationResult moveBody(const FileChange& change, const Scope& scope);
    FileMutationResult deleteBody(const FileChange& change, const Scope& scope);
    FileMutationResult apply(const FileChange& change, const Scope& scope);
    // Text writes of a batch journaled together, each written result appended to `results`.
    void applyWrites(const std::vector<FileChange>& writes, const Scope& scope,
                     std::vector<FileMutationResult>& results);
    static std::vector<std::string> pathsOf(const FileChange& change);

    UndoOutcome undoStep(const AgentAction& action);
    UndoOutcome undoCreatedFile(const AgentAction& action);
    UndoOutcome undoTextWrite(const AgentAction& action);
    UndoOutcome undoCopiedFile(const AgentAction& action);
    UndoOutcome undoMovedFile(const AgentAction& action);
    UndoOutcome undoDeletedFile(const AgentAction& action);

    std::filesystem::path root_;
    NoteStore& noteStore_;
    std::shared_ptr<AgentJournal> journal_;
    std::shared_ptr<NoteHistory> history_;
    std::shared_ptr<VaultFileStore> fileStore_;
    VersionCause versionCause_;

    // Appends of this writer wait for one another, so that they do not make each other read the
    // note again; the store's lock and a fresh read answer other writers.
    std::mutex appendMutex_;
};

}  // namespace tovu
