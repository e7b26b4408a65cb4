/*
 * Makes the agent's changes to vault files so that they can be undone, and settles what a crash
 * cut short. A change is checked against the expected revision, journaled as prepared with its
 * prior bytes, made by the file store, and then marked committed; text writes also go into the
 * note history just before the mark. Undo looks at what is on disk first, takes the change back
 * only where the file still holds the action's result, and marks afterwards. A batch shares one id
 * in the journal and is undone newest first on failure. Recovery does the same later from the
 * journal and the disk alone.
 */
#include "TovuCore/AgentFiles/AgentVaultWriter.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/NoteStore/NoteError.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Notes/NoteFileName.h"
#include "TovuPlatform/text/CanonicalSearch.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <variant>

namespace tovu {

using platform::Uuid;
using StoreError = VaultFileStore::StoreError;
using StoreCode = VaultFileStore::StoreErrorCode;
using Operation = AgentAction::Operation;

namespace {

// The length comes first because size() - 3 would wrap around for a shorter path.
bool endsInMarkdown(std::string_view path) {
    return path.size() >= 3 && platform::lowercased(path.substr(path.size() - 3)) == ".md";
}

std::string joined(const std::vector<std::string>& paths) {
    std::string result;
    for (const auto& path : paths) result += (result.empty() ? "" : ", ") + path;
    return result;
}

// The view points into bytes, which must outlive it. Bytes that are not UTF-8 give nothing, so the
// line counts treat such a file as having no prior text.
std::optional<std::string_view> textOf(const std::string& bytes) {
    if (!platform::isWellFormedUTF8(bytes)) return std::nullopt;
    return std::string_view(bytes);
}

// Looks only at the start, so a text of many lines may be passed. After spaces and tabs it wants
// '-', '*' or '+' and a space, or one to nine digits, '.' or ')' and a space. In "  12. milk"
// index is 2 and digits 2, and ". " follows, so it is an item; "-x", a lone "-" and a number of
// ten digits are not.
bool isListItem(std::string_view line) {
    std::size_t index = 0;
    while (index < line.size() && (line[index] == ' ' || line[index] == '\t')) ++index;
    if (index == line.size()) return false;
    const char marker = line[index];
    if (marker == '-' || marker == '*' || marker == '+') return index + 1 < line.size() && line[index + 1] == ' ';
    std::size_t digits = 0;
    while (index + digits < line.size() && line[index + digits] >= '0' && line[index + digits] <= '9') ++digits;
    if (digits < 1 || digits > 9) return false;
    index += digits;
    return index + 1 < line.size() && (line[index] == '.' || line[index] == ')') && line[index + 1] == ' ';
}

}  // namespace

// --- Errors and records ---

AgentVaultWriter::WriteError AgentVaultWriter::WriteError::outsideVault(const std::string& path) {
    return {WriteErrorCode::outsideVault, path, 0,
            "The agent may only write inside the vault, not " + shownPathInMessage(path) + "."};
}

AgentVaultWriter::WriteError AgentVaultWriter::WriteError::reservedPath(const std::string& path) {
    return {WriteErrorCode::reservedPath, path, 0,
            shownPathInMessage(path) + " is Tovu-managed storage and cannot be changed by the agent."};
}

AgentVaultWriter::WriteError AgentVaultWriter::WriteError::matchNotFound(const std::string& path) {
    return {
        WriteErrorCode::matchNotFound, path, 0,
        "old_text was not found in \"" + shownPathInMessage(path) + "\"; read the file again and include more context"};
}

AgentVaultWriter::WriteError AgentVaultWriter::WriteError::ambiguousMatch(const std::string& path, int count) {
    return {WriteErrorCode::ambiguousMatch, path, count,
            "old_text matched " + std::to_string(count) + " places in \"" + shownPathInMessage(path) +
                "\"; include more surrounding text so it matches once"};
}

AgentVaultWriter::WriteError AgentVaultWriter::WriteError::batchRollbackIncomplete(const std::string& message) {
    return {WriteErrorCode::batchRollbackIncomplete, message, 0,
            "a batched change failed and could not be completely rolled back: " + shownInMessage(message)};
}

AgentVaultWriter::WriteError AgentVaultWriter::WriteError::emptyMatch() {
    return {WriteErrorCode::emptyMatch, "", 0, "old_text must not be empty"};
}

// The base class is built before the members, so reason is still whole when the message is put
// together and is moved only after that.
AgentVaultWriter::FilesystemCommittedError::FilesystemCommittedError(std::string reason,
                                                                     std::optional<AgentAction> action)
    : std::runtime_error("The file change reached disk, but Tovu could not finalize its undo record: " + reason),
      reason_(std::move(reason)),
      action_(std::move(action)) {}

AgentVaultWriter::FileChange AgentVaultWriter::FileChange::edit(std::string path, std::string oldText,
                                                                std::string newText, VaultFileRevision expected) {
    FileChange change;
    change.kind = Kind::edit;
    change.path = std::move(path);
    change.oldText = std::move(oldText);
    change.newText = std::move(newText);
    change.expectedRevision = std::move(expected);
    return change;
}

AgentVaultWriter::FileChange AgentVaultWriter::FileChange::write(std::string path, std::string content,
                                                                 std::optional<VaultFileRevision> expected) {
    FileChange change;
    change.kind = Kind::write;
    change.path = std::move(path);
    change.newText = std::move(content);
    change.expectedRevision = std::move(expected);
    return change;
}

// Carries the bytes the caller has already read along with their revision, so that a batch can
// journal them as the prior without reading the file again. The members of read are moved one by
// one, each once.
AgentVaultWriter::FileChange AgentVaultWriter::FileChange::rewrite(VaultFileSnapshot read, std::string content) {
    auto change = write(std::move(read.path), std::move(content), std::move(read.revision));
    change.readText = std::move(read.data);
    return change;
}

AgentVaultWriter::FileChange AgentVaultWriter::FileChange::createDirectory(std::string path) {
    FileChange change;
    change.kind = Kind::createDirectory;
    change.path = std::move(path);
    return change;
}

AgentVaultWriter::FileChange AgentVaultWriter::FileChange::copy(std::string source, std::string destination,
                                                                VaultFileRevision expected) {
    FileChange change;
    change.kind = Kind::copy;
    change.path = std::move(source);
    change.destination = std::move(destination);
    change.expectedRevision = std::move(expected);
    return change;
}

AgentVaultWriter::FileChange AgentVaultWriter::FileChange::move(std::string source, std::string destination,
                                                                VaultFileRevision expected) {
    auto change = copy(std::move(source), std::move(destination), std::move(expected));
    change.kind = Kind::move;
    return change;
}

AgentVaultWriter::FileChange AgentVaultWriter::FileChange::remove(std::string path, VaultFileRevision expected) {
    FileChange change;
    change.kind = Kind::delete_;
    change.path = std::move(path);
    change.expectedRevision = std::move(expected);
    return change;
}

// --- Construction and recording ---

AgentVaultWriter::AgentVaultWriter(const std::filesystem::path& root, NoteStore& noteStore,
                                   std::shared_ptr<AgentJournal> journal, std::shared_ptr<NoteHistory> history,
                                   VersionCause versionCause, std::shared_ptr<VaultFileStore> fileStore)
    : root_(std::filesystem::absolute(root).lexically_normal()),
      noteStore_(noteStore),
      journal_(std::move(journal)),
      history_(std::move(history)),
      fileStore_(fileStore ? std::move(fileStore)
                           : std::make_shared<VaultFileStore>(
                                 root_,
                                 VaultFileStore::Options{
                                     noteStore.layout(), {}, {}, VaultFileStore::defaultDownloadWait, {}, &noteStore})),
      versionCause_(versionCause) {
    // The journal gets only a weak reference, so its provider does not keep the history alive.
    // While the history is gone or not capturing, the provider yields nothing and priors go into
    // snapshot files. This replaces a provider attached to the journal before.
    std::weak_ptr<NoteHistory> weakHistory = history_;
    journal_->attachHistory([weakHistory]() -> std::shared_ptr<NoteHistory> {
        auto history = weakHistory.lock();
        return history && history->isCapturing() ? history : nullptr;
    });
}

// Adds a log entry to a failure and passes it on unchanged. The committed error is caught first
// because it is a std::exception too and would otherwise be logged as a change that failed, though
// the file on disk did change.
template <typename Result>
Result AgentVaultWriter::loggingFailures(const std::vector<std::string>& paths,
                                         const std::function<Result()>& operation) {
    try {
        return operation();
    } catch (const FilesystemCommittedError& error) {
        TovuLog::vault().error("Agent mutation reached disk for {}, but its journal did not commit: {}",
                               platform::publicValue(joined(paths)), platform::publicValue(std::string(error.what())));
        throw;
    } catch (const std::exception& error) {
        TovuLog::vault().error("Agent mutation failed for {}: {}", platform::publicValue(joined(paths)),
                               platform::publicValue(std::string(error.what())));
        throw;
    }
}

std::shared_ptr<NoteHistory> AgentVaultWriter::capturingHistory() const {
    return history_ && history_->isCapturing() ? history_ : nullptr;
}

bool AgentVaultWriter::isVersioned(const std::string& path) const {
    // The history keeps a path as text; a name that is not UTF-8 gets no versions.
    return endsInMarkdown(path) && platform::isWellFormedUTF8(path) && !noteStore_.layout().isInsideNonNoteFolder(path);
}

// Goes by the path first and then by whether the history captures; if either says no, nothing is
// recorded and no step is told. The step is told after a failed record as well, since the change
// goes on in the same way.
void AgentVaultWriter::recordVersion(const std::string& path, const std::string& text, VersionCause cause) {
    if (!isVersioned(path)) return;
    const auto history = capturingHistory();
    if (!history) return;
    try {
        history->record(text, path, cause);
    } catch (const std::exception&) {
        // The change is made; a version the history could not keep does not undo it.
    }
    detail::agentStep("writer.versionRecorded");
}

// Hands the texts over in one call, so that their versions are made together. Writes to paths
// without versions are left out, and if none remain the history is not called.
void AgentVaultWriter::recordVersions(const std::vector<FileChange>& writes) {
    std::vector<NoteHistory::Recording> recordings;
    for (const auto& change : writes) {
        if (isVersioned(change.path)) recordings.push_back({change.newText, change.path});
    }
    const auto history = capturingHistory();
    if (recordings.empty() || !history) return;
    try {
        (void)history->record(recordings, versionCause_);
    } catch (const std::exception&) {
        // The changes are made; versions the history could not keep do not undo them.
    }
    detail::agentStep("writer.versionRecorded");
}

// resulting is never the text. It is the raw value of the revision the change leaves behind, for a
// delete that of the bytes that went, and for a new folder the word "directory". Undo and recovery
// compare the file on disk with it.
AgentJournal::Change AgentVaultWriter::journaled(Operation operation, const std::string& path,
                                                 std::optional<std::string> destination, const std::string& resulting,
                                                 const Scope& scope) {
    AgentJournal::Change change;
    change.operation = operation;
    change.relativePath = path;
    change.destinationPath = std::move(destination);
    change.resultingContent = resulting;
    change.turnID = scope.turnID;
    change.performedAt = Date::now();
    change.batchID = scope.batchID;
    return change;
}

AgentAction AgentVaultWriter::prepare(Operation operation, const std::string& path,
                                      std::optional<std::string> destination,
                                      const std::optional<std::string>& priorData, const std::string& resulting,
                                      const Scope& scope) {
    return journal_->prepare(journaled(operation, path, std::move(destination), resulting, scope), priorData);
}

// The file has already changed here, so a mark that fails must not look like a change that failed.
// The error carries the action, which lets a batch undo it; in the journal it stays prepared until
// recovery settles it.
void AgentVaultWriter::finishCommit(const AgentAction& action) {
    try {
        journal_->markCommitted(action.id);
    } catch (const std::exception& error) {
        throw FilesystemCommittedError(error.what(), action);
    }
    detail::agentStep("writer.committed");
}

// The action in hand dates from before the mark and still says prepared. The copy returned to the
// caller says what the journal now holds.
AgentAction AgentVaultWriter::committed(AgentAction action) const {
    action.state = AgentAction::State::committed;
    return action;
}

namespace {

// A file that is missing or cannot be read counts as one that does not hold the expected bytes.
bool revisionIs(const VaultFileStore& store, const std::string& path, const std::string& expected) {
    try {
        return store.revision(path, false).rawValue == expected;
    } catch (const std::exception&) {
        return false;
    }
}

bool isGone(const VaultFileStore& store, const std::string& path) {
    try {
        store.fileInfo(path);
        return false;
    } catch (const std::exception&) {
        return true;
    }
}

bool postconditionExists(const VaultFileStore& store, const AgentAction& action) {
    switch (action.operation) {
        case Operation::create:
        case Operation::append:
        case Operation::rewrite:
        case Operation::edit:
        case Operation::write:
            return revisionIs(store, action.relativePath, action.resultingContent);
        case Operation::createDirectory:
            try {
                return store.fileInfo(action.relativePath).kind == VaultFileKind::directory;
            } catch (const std::exception&) {
                return false;
            }
        case Operation::copy:
            return action.destinationPath && revisionIs(store, *action.destinationPath, action.resultingContent);
        case Operation::move:
            return action.destinationPath && isGone(store, action.relativePath) &&
                   revisionIs(store, *action.destinationPath, action.resultingContent);
        case Operation::delete_:
            return isGone(store, action.relativePath);
    }
    return false;
}

}  // namespace

// Runs the store step of a prepared action; a failure marks it aborted and is passed on. The
// store refuses (StoreError) before it changes anything; a system call that failed after the
// change reached the vault (a folder that could not be synced after the rename, say) leaves the
// change made: its action stays prepared, so that a batch rolls it back and recovery settles it,
// and the caller learns that the change is there.
template <typename Step>
static auto storeStep(AgentJournal& journal, const VaultFileStore& store, const AgentAction& action, Step step) {
    // A mark that fails is swallowed, so that the caller hears why the store step failed and not
    // why the mark did.
    const auto aborted = [&] {
        try {
            journal.markAborted(action.id);
        } catch (const std::exception&) {
            // The action stays prepared; recovery settles it from what is on disk.
        }
    };
    try {
        return step();
    } catch (const StoreError&) {
        aborted();
        throw;
    } catch (const std::exception& error) {
        if (postconditionExists(store, action)) throw AgentVaultWriter::FilesystemCommittedError(error.what(), action);
        aborted();
        throw;
    }
}

// The action is saved before the file changes, so a crash at a later point leaves a prepared
// action with the prior bytes kept. The store gets the revision of the snapshot, so a file that
// changed after it was read is refused rather than overwritten.
AgentVaultWriter::FileMutationResult AgentVaultWriter::commitTextMutation(const std::string& path, Operation operation,
                                                                          const VaultFileSnapshot& prior,
                                                                          const std::string& resulting,
                                                                          const Scope& scope) {
    const auto resultingRevision = VaultFileRevision::bytes(resulting);
    const auto action = prepare(operation, path, std::nullopt, prior.data, resultingRevision.rawValue, scope);
    // The action's id goes along because the store's temporary file is named by it: recovery
    // passes the same id to removePendingFile.
    const auto revision = storeStep(*journal_, *fileStore_, action,
                                    [&] { return fileStore_->commitText(resulting, path, prior.revision, action.id); });
    recordVersion(path, resulting, versionCause_);
    finishCommit(action);
    return {path, revision, committed(action), NoteLineChange::between(textOf(prior.data), resulting)};
}

// --- Notes ---

std::string AgentVaultWriter::appending(std::string_view addition, std::string_view existing) {
    // Leading line feeds and lone carriage returns go; CR LF is one character, neither of them.
    std::string_view head = addition;
    // head serves only the list test and the joining of two lists; in the other case the addition
    // is used with its leading breaks.
    while (!head.empty() && (head.front() == '\n' || (head.front() == '\r' && !(head.size() > 1 && head[1] == '\n')))) {
        head.remove_prefix(1);
    }
    const auto kept = platform::trimming(existing, platform::CharacterClass::whitespaceAndNewlines);
    // kept points into existing, so the difference of the pointers is the length up to the last
    // character that is not blank, and leading blanks stay. For "  a \n" kept is "a" at offset 2,
    // which gives 2 + 1 = 3 bytes, "  a". A text of blanks only gives an empty view, without
    // arithmetic on kept.
    const std::string_view trimmed =
        kept.empty() ? std::string_view{}
                     : existing.substr(0, static_cast<std::size_t>(kept.data() + kept.size() - existing.data()));
    const auto lastBreak = trimmed.rfind('\n');
    const auto lastLine = lastBreak == std::string_view::npos ? trimmed : trimmed.substr(lastBreak + 1);
    // Two list items become one list, without the blank lines between them: "- a\n\n" and "\n- b"
    // give "- a\n- b". Both sides have to be items; a list followed by plain text goes the other
    // way below.
    if (isListItem(head) && isListItem(lastLine)) return std::string(trimmed) + "\n" + std::string(head);
    std::string result(existing);
    // A text ending in CR LF ends in that one character, not in a line feed.
    const bool endsInLineFeed = !existing.empty() && existing.back() == '\n' && !existing.ends_with("\r\n");
    // Here the existing text stays byte for byte and the addition starts on a new line. "a" and
    // "a\n" both give "a\nb" for the addition "b", and an empty text gives just the addition.
    if (!existing.empty() && !endsInLineFeed) result += "\n";
    result += addition;
    return result;
}

AgentVaultWriter::WriteResult AgentVaultWriter::createNote(const std::string& title, const std::string& body,
                                                           const std::string& folder,
                                                           const std::optional<Uuid>& turnID) {
    // The log can name only the folder, since the note's path is not known before availablePath
    // has answered. A note for the top of the vault is logged without a path.
    std::vector<std::string> paths;
    if (!folder.empty()) paths.push_back(folder);
    return loggingFailures<WriteResult>(paths, [&] {
        const auto path = fileStore_->availablePath(NoteFileName::sanitize(title) + ".md", folder);
        // A note in a folder the layout keeps for other files would be written but never be a note.
        if (!noteStore_.isNote(path)) throw NoteError::notANote(root_ / path);
        // A created note has no prior: its undo deletes the file, provided it still holds the
        // revision recorded here.
        const auto action = prepare(Operation::create, path, std::nullopt, std::nullopt,
                                    VaultFileRevision::bytes(body).rawValue, Scope{turnID, std::nullopt});
        storeStep(*journal_, *fileStore_, action,
                  [&] { return fileStore_->commitText(body, path, std::nullopt, action.id); });
        recordVersion(path, body, versionCause_);
        finishCommit(action);
        return WriteResult{noteStore_.noteAt(root_ / path), committed(action),
                           NoteLineChange::between(std::nullopt, body)};
    });
}

// Reads the text once, lets replacement make the new one from it, and commits against the revision
// of that same read. Whatever replacement does with the text, it cannot overwrite a change that
// came in between. Bytes that are not UTF-8 are refused before replacement is called and before
// anything is journaled.
AgentVaultWriter::FileMutationResult AgentVaultWriter::replaceWholeText(
    const std::string& path, Operation operation, const Scope& scope,
    const std::function<std::string(const std::string&)>& replacement) {
    const auto snapshot = fileStore_->snapshot(path, VaultFileStore::maximumAutomaticSnapshotBytes, true);
    if (!platform::isWellFormedUTF8(snapshot.data)) throw StoreError(StoreCode::unreadableText, snapshot.path);
    const auto resulting = replacement(snapshot.data);
    return commitTextMutation(snapshot.path, operation, snapshot, resulting, scope);
}

AgentVaultWriter::WriteResult AgentVaultWriter::appendToNote(const std::string& relativePath, const std::string& text,
                                                             const std::optional<Uuid>& turnID) {
    const auto result = loggingFailures<FileMutationResult>({relativePath}, [&] {
        // An append is stale against nothing: a note that changed between its read and the
        // store's check under the write lock (another writer, another process) is read again and
        // the addition joined to what is there now. Each failed try changed nothing.
        std::lock_guard oneAtATime(appendMutex_);
        // The mutex makes appends through this writer take turns, so they do not make each other
        // stale. A try the store refuses has already journaled an action, which storeStep marks
        // aborted; the next try prepares a new one with a new prior.
        for (int attempt = 1;; ++attempt) {
            try {
                return replaceWholeText(relativePath, Operation::append, {turnID, std::nullopt},
                                        [&](const std::string& current) { return appending(text, current); });
            } catch (const StoreError& error) {
                // Only a file that changed in between is worth another try. Other refusals would
                // come again, and the last try passes its own refusal on.
                if (error.code() != StoreCode::fileChanged || attempt == appendAttempts) throw;
            }
            // The wait grows by a millisecond with each try and stops growing at 20: 1, 2, 3 and
            // so on, then 20 each time.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(attempt, 20)));
        }
    });
    return {noteStore_.noteAt(root_ / result.path), result.action, result.lineChange};
}

// Takes no expected revision: the note is replaced whatever it says when it is read here, and that
// text is kept as the prior. Only a change between this read and the commit is refused, and unlike
// an append it is not tried again.
AgentVaultWriter::WriteResult AgentVaultWriter::rewriteNote(const std::string& relativePath,
                                                            const std::string& markdown,
                                                            const std::optional<Uuid>& turnID) {
    const auto result = loggingFailures<FileMutationResult>({relativePath}, [&] {
        return replaceWholeText(relativePath, Operation::rewrite, {turnID, std::nullopt},
                                [&](const std::string&) { return markdown; });
    });
    return {noteStore_.noteAt(root_ / result.path), result.action, result.lineChange};
}

// --- Files ---

AgentVaultWriter::FileMutationResult AgentVaultWriter::editBody(const FileChange& change, const Scope& scope) {
    const auto snapshot = fileStore_->snapshot(change.path, VaultFileStore::maximumAutomaticSnapshotBytes, true);
    // The expected revision is read without asking whether it is there, so a change of this kind
    // has to carry one, as FileChange::edit makes sure. The error brings along the revision that
    // was found.
    if (snapshot.revision != *change.expectedRevision) {
        throw StoreError(StoreCode::fileChanged, snapshot.path, 0, snapshot.revision);
    }
    if (!platform::isWellFormedUTF8(snapshot.data)) throw StoreError(StoreCode::unreadableText, snapshot.path);
    const platform::CanonicalText text(snapshot.data, false);
    const auto needle = text.key(change.oldText);
    const auto first = text.findKey(needle, 0);
    if (!first) throw WriteError::matchNotFound(snapshot.path);
    // The search goes on after the end of the last match, so overlapping places count once: "aa"
    // in "aaa" is a single match. All places are counted, not just a second one, because the
    // number is part of the error message.
    int count = 1;
    for (auto next = text.findKey(needle, first->location + first->length); next;
         next = text.findKey(needle, next->location + std::max<std::size_t>(next->length, 1))) {
        ++count;
    }
    if (count > 1) throw WriteError::ambiguousMatch(snapshot.path, count);
    // The length of the match found, not of oldText, is cut out, since the search compares keys
    // and not raw bytes. Replacing "two" in "one two" by "2" has location 4 and length 3 and joins
    // "one ", "2" and an empty rest.
    std::string resulting = snapshot.data.substr(0, first->location) + change.newText +
                            snapshot.data.substr(first->location + first->length);
    return commitTextMutation(snapshot.path, Operation::edit, snapshot, resulting, scope);
}

// Decides between a new file and a replacement. A file that exists needs an expected revision, and
// the right one; a file that does not exist must come without one. So a write never replaces a
// file whose state the caller did not name, nor brings back one the caller believed to be there.
// Nothing is returned only for a new file.
std::optional<VaultFileSnapshot> AgentVaultWriter::priorOfWrite(const FileChange& change) const {
    std::optional<VaultFileSnapshot> prior;
    try {
        prior = fileStore_->snapshot(change.path, VaultFileStore::maximumAutomaticSnapshotBytes, true);
    } catch (const StoreError& error) {
        // Only a missing file means that there is no prior. A file that is too large or cannot be
        // read must not pass for a new one.
        if (error.code() != StoreCode::missing) throw;
    }
    if (prior) {
        if (!change.expectedRevision) throw StoreError(StoreCode::expectedRevisionRequired, change.path);
        if (*change.expectedRevision != prior->revision)
            throw StoreError(StoreCode::fileChanged, prior->path, 0, prior->revision);
    } else if (change.expectedRevision) {
        throw StoreError(StoreCode::missing, change.path);
    }
    return prior;
}

// Spares a batch one read per file where the change brings its text along, as FileChange::rewrite
// does. Without that text, or when its hash differs, the checks of priorOfWrite apply.
std::optional<VaultFileSnapshot> AgentVaultWriter::priorOfBatchWrite(const FileChange& change) const {
    // Bytes that hash to the expected revision are the file's bytes whenever the store's check
    // under its lock passes; anything else is read again.
    if (change.readText && change.expectedRevision &&
        VaultFileRevision::bytes(*change.readText) == *change.expectedRevision) {
        return VaultFileSnapshot{change.path, *change.readText, *change.expectedRevision};
    }
    return priorOfWrite(change);
}

// cause replaces the writer's own version cause for this one write.
AgentVaultWriter::FileMutationResult AgentVaultWriter::writeBody(const FileChange& change, const Scope& scope,
                                                                 std::optional<VersionCause> cause) {
    const auto prior = priorOfWrite(change);
    const auto& content = change.newText;
    // No prior and an empty prior are different things. A new file is journaled without one and
    // its undo deletes the file; a file of zero bytes has a prior of zero bytes and its undo makes
    // the file empty again.
    const auto action = prepare(Operation::write, change.path, std::nullopt,
                                prior ? std::optional<std::string>(prior->data) : std::nullopt,
                                VaultFileRevision::bytes(content).rawValue, scope);
    const auto revision = storeStep(*journal_, *fileStore_, action, [&] {
        return fileStore_->commitText(content, change.path, change.expectedRevision, action.id);
    });
    recordVersion(change.path, content, cause.value_or(versionCause_));
    finishCommit(action);
    const auto priorText = prior ? textOf(prior->data) : std::nullopt;
    return {change.path, revision, committed(action), NoteLineChange::between(priorText, content)};
}

// A move that carries wiki links rewrites every note linking to it: hundreds of writes in one
// batch. Journaled and written one by one, each would cost two journal saves and a synced file,
// folder and version of its own; here one save prepares them all, with every prior kept, before
// the first file changes; the files are then written and synced together, their versions too, and
// one save marks them all committed after the last. Each write stays an action of its own, undone
// with its turn and rolled back with its batch (recovery settles a write a crash cut short from
// what is on disk, as it does any prepared action).
void AgentVaultWriter::applyWrites(const std::vector<FileChange>& writes, const Scope& scope,
                                   std::vector<FileMutationResult>& results) {
    std::vector<std::string> paths;
    for (const auto& change : writes) paths.push_back(change.path);
    // The number returned means nothing; loggingFailures needs some result type. What the caller
    // gets comes through results, which is filled even when this throws.
    loggingFailures<int>(paths, [&] {
        std::vector<std::optional<VaultFileSnapshot>> priors;
        std::vector<std::pair<AgentJournal::Change, std::optional<std::string>>> changes;
        for (const auto& change : writes) {
            // Every prior is checked before a single action is journaled, so one stale file
            // refuses all the writes with the journal and the vault untouched.
            auto prior = priorOfBatchWrite(change);
            changes.emplace_back(journaled(Operation::write, change.path, std::nullopt,
                                           VaultFileRevision::bytes(change.newText).rawValue, scope),
                                 prior ? std::optional<std::string>(prior->data) : std::nullopt);
            priors.push_back(std::move(prior));
        }
        const auto actions = journal_->prepareTogether(changes);
        std::vector<Uuid> ids;
        std::vector<VaultFileStore::TextCommit> commits;
        // actions, ids and commits run in the order of writes, so one index names the same write
        // in all of them. The rollback and the marks below rely on that.
        for (std::size_t index = 0; index < writes.size(); ++index) {
            ids.push_back(actions[index].id);
            commits.push_back(
                {writes[index].path, writes[index].newText, writes[index].expectedRevision, actions[index].id});
        }
        // results may already hold earlier changes of the batch. Those from first on belong to
        // these writes.
        const std::size_t first = results.size();
        // Prepared still: a rollback of the batch takes each text in place back with the rest.
        const auto inPlace = [&](std::size_t count) {
            for (std::size_t index = 0; index < count; ++index) {
                const auto& change = writes[index];
                const auto priorText = priors[index] ? textOf(priors[index]->data) : std::nullopt;
                results.push_back({change.path, VaultFileRevision::bytes(change.newText), actions[index],
                                   NoteLineChange::between(priorText, change.newText)});
                detail::agentStep("batch.applied");
            }
        };
        // commitTexts counts here how many writes, from the front, are in place, also when it
        // throws. With five writes and made at 2, the first two go into results, where the batch's
        // rollback finds them, and the last three are marked aborted.
        std::size_t made = 0;
        try {
            (void)fileStore_->commitTexts(commits, made);
        } catch (const std::exception& error) {
            // Added before the throw: results belongs to applyFileChanges, and its rollback goes
            // by what is in there.
            inPlace(made);
            // The writes not in place never happen.
            if (made < ids.size()) {
                try {
                    journal_->markAborted(
                        std::vector<Uuid>(ids.begin() + static_cast<std::ptrdiff_t>(made), ids.end()));
                } catch (const std::exception&) {
                    // They stay prepared, and recovery finds their files unchanged.
                }
                throw;
            }
            // Every one is in place, and a folder could not be synced after.
            throw FilesystemCommittedError(error.what());
        }
        inPlace(writes.size());
        // Recorded only when every write is in place. After a partial failure the texts are about
        // to be rolled back and get no version.
        recordVersions(writes);
        try {
            journal_->markCommitted(ids);
        } catch (const std::exception& error) {
            // On disk, every one of them: the batch's rollback takes them back.
            throw FilesystemCommittedError(error.what());
        }
        detail::agentStep("writer.committed");
        // Until the mark is saved the results carry prepared actions, which is what the journal
        // says of them as well.
        for (std::size_t index = first; index < results.size(); ++index)
            results[index].action = committed(results[index].action);
        return 0;
    });
}

// A folder has no revision, so "directory" is recorded in its place. Recovery asks only whether a
// folder is at the path, and undo removes it only while it is empty.
AgentVaultWriter::FileMutationResult AgentVaultWriter::createDirectoryBody(const FileChange& change,
                                                                           const Scope& scope) {
    const auto action =
        prepare(Operation::createDirectory, change.path, std::nullopt, std::nullopt, "directory", scope);
    storeStep(*journal_, *fileStore_, action, [&] {
        fileStore_->createDirectory(change.path);
        return 0;
    });
    finishCommit(action);
    return {change.path, std::nullopt, committed(action), NoteLineChange::none()};
}

AgentVaultWriter::FileMutationResult AgentVaultWriter::copyBody(const FileChange& change, const Scope& scope) {
    // Checked before the action is prepared, so that a stale call leaves no trace in the journal.
    // The store gets the same revision again for the time between this look and the copy.
    const auto current = fileStore_->revision(change.path, true);
    if (current != *change.expectedRevision) throw StoreError(StoreCode::fileChanged, change.path, 0, current);
    // No prior is kept: the source stays as it is, and undo deletes the copy while it still has
    // the revision recorded here.
    const auto action = prepare(Operation::copy, change.path, change.destination, std::nullopt,
                                change.expectedRevision->rawValue, scope);
    storeStep(*journal_, *fileStore_, action, [&] {
        fileStore_->copyFile(change.path, change.destination, *change.expectedRevision, action.id);
        return 0;
    });
    finishCommit(action);
    return {change.destination, change.expectedRevision, committed(action), NoteLineChange::none()};
}

// The bytes are the same before and after, so the revision of the source is recorded as the
// result. Recovery and undo look for it at the destination, and no prior is needed because undo
// moves the file itself back.
AgentVaultWriter::FileMutationResult AgentVaultWriter::moveBody(const FileChange& change, const Scope& scope) {
    const auto current = fileStore_->revision(change.path, true);
    if (current != *change.expectedRevision) throw StoreError(StoreCode::fileChanged, change.path, 0, current);
    const auto action = prepare(Operation::move, change.path, change.destination, std::nullopt,
                                change.expectedRevision->rawValue, scope);
    storeStep(*journal_, *fileStore_, action, [&] {
        fileStore_->moveFile(change.path, change.destination, *change.expectedRevision);
        return 0;
    });
    finishCommit(action);
    return {change.destination, change.expectedRevision, committed(action), NoteLineChange::none()};
}

// Reads the whole file, not just its revision, since those bytes are what an undo writes back.
// They are in the journal before the store deletes anything.
AgentVaultWriter::FileMutationResult AgentVaultWriter::deleteBody(const FileChange& change, const Scope& scope) {
    const auto snapshot = fileStore_->snapshot(change.path, VaultFileStore::maximumAutomaticSnapshotBytes, true);
    if (snapshot.revision != *change.expectedRevision) {
        throw StoreError(StoreCode::fileChanged, snapshot.path, 0, snapshot.revision);
    }
    // A delete leaves no content, so the revision of the deleted bytes is recorded instead; undo
    // uses it to see whether the very same file is already back.
    auto planned = journaled(Operation::delete_, snapshot.path, std::nullopt, change.expectedRevision->rawValue, scope);
    // The note's favorite mark goes with it, as after the store's own delete; an undo brings it back.
    planned.wasFavorite = fileStore_->isFavorite(snapshot.path);
    const auto action = journal_->prepare(planned, snapshot.data);
    storeStep(*journal_, *fileStore_, action, [&] {
        fileStore_->deleteFile(snapshot.path, *change.expectedRevision, action.id);
        return 0;
    });
    finishCommit(action);
    return {snapshot.path, std::nullopt, committed(action), NoteLineChange::none()};
}

std::vector<std::string> AgentVaultWriter::pathsOf(const FileChange& change) {
    if (change.kind == FileChange::Kind::copy || change.kind == FileChange::Kind::move)
        return {change.path, change.destination};
    return {change.path};
}

AgentVaultWriter::FileMutationResult AgentVaultWriter::apply(const FileChange& change, const Scope& scope) {
    // An empty text would be found everywhere. It is refused before the file is read, and outside
    // the logging since no file was involved.
    if (change.kind == FileChange::Kind::edit && change.oldText.empty()) throw WriteError::emptyMatch();
    return loggingFailures<FileMutationResult>(pathsOf(change), [&] {
        switch (change.kind) {
            case FileChange::Kind::edit:
                return editBody(change, scope);
            case FileChange::Kind::write:
                return writeBody(change, scope, std::nullopt);
            case FileChange::Kind::createDirectory:
                return createDirectoryBody(change, scope);
            case FileChange::Kind::copy:
                return copyBody(change, scope);
            case FileChange::Kind::move:
                return moveBody(change, scope);
            case FileChange::Kind::delete_:
                return deleteBody(change, scope);
        }
        throw std::logic_error("unknown file change");
    });
}

AgentVaultWriter::FileMutationResult AgentVaultWriter::editFile(const std::string& path, const std::string& oldText,
                                                                const std::string& newText,
                                                                const VaultFileRevision& expectedRevision,
                                                                const std::optional<Uuid>& turnID) {
    return apply(FileChange::edit(path, oldText, newText, expectedRevision), {turnID, std::nullopt});
}

AgentVaultWriter::FileMutationResult AgentVaultWriter::writeFile(
    const std::string& path, const std::string& content, const std::optional<VaultFileRevision>& expectedRevision,
    const std::optional<Uuid>& turnID, std::optional<VersionCause> cause) {
    const auto change = FileChange::write(path, content, expectedRevision);
    // Calls writeBody directly because apply has no way to pass a version cause.
    return loggingFailures<FileMutationResult>({path}, [&] {
        return writeBody(change, {turnID, std::nullopt}, cause);
    });
}

AgentVaultWriter::FileMutationResult AgentVaultWriter::createDirectory(const std::string& path,
                                                                       const std::optional<Uuid>& turnID) {
    return apply(FileChange::createDirectory(path), {turnID, std::nullopt});
}

AgentVaultWriter::FileMutationResult AgentVaultWriter::copyFile(const std::string& from, const std::string& to,
                                                                const VaultFileRevision& expectedRevision,
                                                                const std::optional<Uuid>& turnID) {
    return apply(FileChange::copy(from, to, expectedRevision), {turnID, std::nullopt});
}

AgentVaultWriter::FileMutationResult AgentVaultWriter::moveFile(const std::string& from, const std::string& to,
                                                                const VaultFileRevision& expectedRevision,
                                                                const std::optional<Uuid>& turnID) {
    return apply(FileChange::move(from, to, expectedRevision), {turnID, std::nullopt});
}

AgentVaultWriter::FileMutationResult AgentVaultWriter::deleteFile(const std::string& path,
                                                                  const VaultFileRevision& expectedRevision,
                                                                  const std::optional<Uuid>& turnID) {
    return apply(FileChange::remove(path, expectedRevision), {turnID, std::nullopt});
}

// --- Batches ---

std::vector<AgentVaultWriter::FileMutationResult> AgentVaultWriter::applyFileChanges(
    const std::vector<FileChange>& changes, const std::optional<Uuid>& turnID, const FollowUp& followedBy) {
    // An empty list still opens a batch when there is a follow-up, which may bring changes of its
    // own.
    if (changes.empty() && !followedBy) return {};
    // Every action of the call gets this batch id. While an action in the journal still carries
    // it, recovery takes the batch for interrupted.
    const Scope scope{turnID, Uuid::random()};
    std::vector<FileMutationResult> results;
    try {
        for (const auto& change : changes) {
            results.push_back(apply(change, scope));
            detail::agentStep("batch.applied");
        }
        if (followedBy) {
            // Called once the first changes are in place, so the follow-up can look at the vault
            // as they left it. If it throws, they are rolled back.
            const auto more = followedBy();
            const bool writesOnly = std::all_of(more.begin(), more.end(), [](const FileChange& change) {
                return change.kind == FileChange::Kind::write;
            });
            // Writes alone can share their journal saves and syncs. One change of another kind
            // sends them all through apply, one after the other, since their order may matter. An
            // empty list counts as writes only and journals nothing.
            if (writesOnly) {
                applyWrites(more, scope, results);
            } else {
                for (const auto& change : more) {
                    results.push_back(apply(change, scope));
                    detail::agentStep("batch.applied");
                }
            }
        }
        // Inside the try: as long as the id could not be removed, the next recovery would roll the
        // batch back, so a failure here rolls it back now.
        journal_->finishBatch(*scope.batchID);
        return results;
    } catch (...) {
        // Held on to because the steps below catch exceptions of their own. It is what the caller
        // gets when everything could be taken back.
        const auto failure = std::current_exception();
        std::vector<AgentAction> toUndo;
        // A change whose bytes reached disk before its commit mark failed is rolled back too.
        try {
            std::rethrow_exception(failure);
        } catch (const FilesystemCommittedError& error) {
            // This action is not in results, because apply threw before its result was added. It
            // is the newest change and so goes first. The errors of applyWrites carry no action,
            // since their changes are in results already.
            if (error.action()) toUndo.push_back(*error.action());
        } catch (...) {
        }
        std::vector<std::string> paths;
        // Newest first, so that of two changes to one file the later is taken back before the
        // earlier is compared with the disk.
        for (auto it = results.rbegin(); it != results.rend(); ++it) toUndo.push_back(it->action);
        std::vector<std::string> notRolledBack;
        for (std::size_t index = 0; index < toUndo.size(); ++index) {
            const auto& action = toUndo[index];
            // toUndo may start with the one extra action, and then come the results from the back.
            // With three results and one extra action, index 0 is the extra and names its own
            // path; index 1 leads to results[4 - 1 - 1], the newest, and index 3 to results[0].
            const auto path =
                index < toUndo.size() - results.size() ? action.relativePath : results[toUndo.size() - 1 - index].path;
            try {
                // A file kept for its newer content was not rolled back either, so its path is
                // reported with the failed ones. One failure does not stop the others.
                if (undo(action).kind != UndoOutcomeKind::undone) notRolledBack.push_back(path);
            } catch (const std::exception&) {
                notRolledBack.push_back(path);
            }
            detail::agentStep("batch.rolledBack");
        }
        try {
            journal_->finishBatch(*scope.batchID);
        } catch (const std::exception&) {
            // Recovery finishes the rollback of what still carries the batch.
        }
        // When the vault is as it was, the caller gets the failure that started this. Otherwise
        // the paths left behind matter more, and the error names them.
        if (notRolledBack.empty()) std::rethrow_exception(failure);
        throw WriteError::batchRollbackIncomplete(joined(notRolledBack));
    }
}

// --- Undo ---

AgentVaultWriter::UndoOutcome AgentVaultWriter::undoLast() {
    const auto action = journal_->mostRecentUndoable();
    if (!action) return {UndoOutcomeKind::nothingToUndo, {}};
    return undo(*action);
}

std::vector<AgentVaultWriter::UndoOutcome> AgentVaultWriter::undoTurn(const Uuid& turn) {
    std::vector<UndoOutcome> outcomes;
    // The actions come newest first, so several changes to one file are peeled off in reverse. A
    // throw ends the loop; the actions not reached stay committed, and another call goes on with
    // them.
    for (const auto& action : journal_->undoableActions(turn)) outcomes.push_back(undo(action));
    return outcomes;
}

// Takes the change back first and marks it after. A crash in between leaves a committed action
// whose file is already restored, so the steps below count that state as undone. An action whose
// file was kept or is missing is marked too; otherwise undoLast would come to the same one each
// time instead of the one before it.
AgentVaultWriter::UndoOutcome AgentVaultWriter::undo(const AgentAction& action) {
    std::vector<std::string> paths{action.relativePath};
    if (action.destinationPath) paths.push_back(*action.destinationPath);
    return loggingFailures<UndoOutcome>(paths, [&] {
        auto outcome = undoStep(action);
        if (outcome.kind == UndoOutcomeKind::keptBecauseItHasNewerContent) {
            // After a copy or move the file in question lies at the destination, so that path is
            // reported; for the other operations it is the action's own.
            const bool carried = action.operation == Operation::copy || action.operation == Operation::move;
            outcome.keptPath = carried && action.destinationPath ? *action.destinationPath : action.relativePath;
        }
        detail::agentStep("undo.applied");
        journal_->markUndone(action.id);
        detail::agentStep("undo.marked");
        return outcome;
    });
}

AgentVaultWriter::UndoOutcome AgentVaultWriter::undoStep(const AgentAction& action) {
    switch (action.operation) {
        case Operation::create:
            return undoCreatedFile(action);
        case Operation::append:
        case Operation::rewrite:
        case Operation::edit:
        case Operation::write:
            return undoTextWrite(action);
        case Operation::createDirectory:
            try {
                // Only an empty folder goes. Something put into it since makes the store refuse,
                // and that is reported as newer content; a folder already gone is reported as
                // missing.
                fileStore_->removeEmptyDirectory(action.relativePath);
                return {UndoOutcomeKind::undone, {}};
            } catch (const StoreError& error) {
                return {error.code() == StoreCode::missing ? UndoOutcomeKind::noteMissing
                                                           : UndoOutcomeKind::keptBecauseItHasNewerContent,
                        {}};
            }
        case Operation::copy:
            return undoCopiedFile(action);
        case Operation::move:
            return undoMovedFile(action);
        case Operation::delete_:
            return undoDeletedFile(action);
    }
    throw std::logic_error("unknown operation");
}

AgentVaultWriter::UndoOutcome AgentVaultWriter::undoCreatedFile(const AgentAction& action) {
    std::optional<VaultFileSnapshot> snapshot;
    try {
        snapshot = fileStore_->snapshot(action.relativePath, VaultFileStore::maximumAutomaticSnapshotBytes, true);
    } catch (const StoreError&) {
        // The store finds no file it could take back; a file that could not be read is a failure.
        return {UndoOutcomeKind::noteMissing, {}};
    }
    // A file changed since its creation stays. The delete gets the revision just read, so it
    // applies to these bytes and not to later ones.
    if (snapshot->revision.rawValue != action.resultingContent)
        return {UndoOutcomeKind::keptBecauseItHasNewerContent, {}};
    fileStore_->deleteFile(snapshot->path, snapshot->revision, action.id);
    return {UndoOutcomeKind::undone, {}};
}

// Compares the file with the revision the action left. If an edit turned "a" into "b", a file that
// says "b" gets "a" back, one that says "a" counts as undone already, and one that says "c" is
// kept. The prior is fetched only where it decides something, since fetching it can throw.
AgentVaultWriter::UndoOutcome AgentVaultWriter::undoTextWrite(const AgentAction& action) {
    std::optional<VaultFileSnapshot> snapshot;
    try {
        snapshot = fileStore_->snapshot(action.relativePath, VaultFileStore::maximumAutomaticSnapshotBytes, true);
    } catch (const StoreError&) {
    }
    if (!snapshot) {
        // Only a write brings back a file that is gone. An append, rewrite or edit reports it as
        // missing, and so does a write that had created the file and thus has no prior.
        if (action.operation != Operation::write) return {UndoOutcomeKind::noteMissing, {}};
        const auto prior = journal_->priorData(action);
        if (!prior) return {UndoOutcomeKind::noteMissing, {}};
        fileStore_->restoreFile(action.relativePath, *prior, action.id);

        return {UndoOutcomeKind::undone, {}};
    }
    if (snapshot->revision.rawValue != action.resultingContent) {
        // A file that already holds the prior bytes was restored by an undo that ended before
        // its mark was saved.
        try {
            // A prior that cannot be had is no failure at this point: the file does not hold the
            // action's result and is kept either way.
            const auto prior = journal_->priorData(action);
            if (prior && VaultFileRevision::bytes(*prior) == snapshot->revision) return {UndoOutcomeKind::undone, {}};
        } catch (const std::exception&) {
        }
        return {UndoOutcomeKind::keptBecauseItHasNewerContent, {}};
    }
    // Without a prior the write created the file, so undo deletes it. A prior that was lost throws
    // instead of coming back empty, so it cannot lead to this delete.
    const auto prior = journal_->priorData(action);
    if (!prior) {
        fileStore_->deleteFile(snapshot->path, snapshot->revision, action.id);
        return {UndoOutcomeKind::undone, {}};
    }
    if (!platform::isWellFormedUTF8(*prior)) {
        // Bytes that are no text come back byte for byte, under the same revision check.
        fileStore_->replaceBytes(snapshot->path, *prior, snapshot->revision, action.id);
        return {UndoOutcomeKind::undone, {}};
    }
    fileStore_->commitText(*prior, snapshot->path, snapshot->revision, action.id);
    // The text that came back gets a version marked as a restore rather than one under the
    // writer's own cause. Bytes that are no text, handled above, get none.
    recordVersion(snapshot->path, *prior, VersionCause::restore);
    return {UndoOutcomeKind::undone, {}};
}

// The revision of a copy's or move's destination while it still holds what the action left
// there; otherwise the outcome to report.
static std::variant<VaultFileRevision, AgentVaultWriter::UndoOutcome> destinationRevision(const VaultFileStore& store,
                                                                                          const AgentAction& action) {
    using Kind = AgentVaultWriter::UndoOutcomeKind;
    // An action without a destination has nothing to look for. undoCopiedFile tells this case from
    // a copy that is gone by asking for the destination again.
    if (!action.destinationPath) return AgentVaultWriter::UndoOutcome{Kind::noteMissing, {}};
    try {
        auto revision = store.revision(*action.destinationPath, true);
        if (revision.rawValue != action.resultingContent)
            return AgentVaultWriter::UndoOutcome{Kind::keptBecauseItHasNewerContent, {}};
        return revision;
    } catch (const StoreError&) {
        return AgentVaultWriter::UndoOutcome{Kind::noteMissing, {}};
    }
}

AgentVaultWriter::UndoOutcome AgentVaultWriter::undoCopiedFile(const AgentAction& action) {
    // The source plays no part here: the copy did not change it, and it may have changed or gone
    // since.
    const auto checked = destinationRevision(*fileStore_, action);
    if (const auto* outcome = std::get_if<UndoOutcome>(&checked)) {
        // No copy is left, as the undo leaves it: also what an undo that ended before its mark was
        // saved leaves.
        if (outcome->kind == UndoOutcomeKind::noteMissing && action.destinationPath)
            return {UndoOutcomeKind::undone, {}};
        return *outcome;
    }
    // The delete gets the revision that was just compared, so it applies to the copy the action
    // made.
    fileStore_->deleteFile(*action.destinationPath, std::get<VaultFileRevision>(checked), action.id);
    return {UndoOutcomeKind::undone, {}};
}

AgentVaultWriter::UndoOutcome AgentVaultWriter::undoMovedFile(const AgentAction& action) {
    const auto checked = destinationRevision(*fileStore_, action);
    if (const auto* outcome = std::get_if<UndoOutcome>(&checked)) {
        // The very file is back where it was: an undo that ended before its mark was saved.
        if (outcome->kind == UndoOutcomeKind::noteMissing &&
            revisionIs(*fileStore_, action.relativePath, action.resultingContent))
            return {UndoOutcomeKind::undone, {}};
        return *outcome;
    }
    const auto& revision = std::get<VaultFileRevision>(checked);
    // The old path may be in use by now. Another file there is not moved over, and the moved file
    // stays at its destination. But both paths can also name one file, as after a move from
    // "Note.md" to "note.md" on a file system that ignores case; then the way back is free.
    try {
        fileStore_->fileInfo(action.relativePath);
        if (!fileStore_->pathsNameOneFile(action.relativePath, *action.destinationPath)) {
            return {UndoOutcomeKind::keptBecauseItHasNewerContent, {}};
        }
    } catch (const StoreError& error) {
        // A missing file is the usual case: nothing stands at the old path. Other failures leave
        // it unknown whether the path is free, so they are passed on.
        if (error.code() != StoreCode::missing) throw;
    }
    fileStore_->moveFile(*action.destinationPath, action.relativePath, revision);
    return {UndoOutcomeKind::undone, {}};
}

AgentVaultWriter::UndoOutcome AgentVaultWriter::undoDeletedFile(const AgentAction& action) {
    try {
        // A path in use is never written over. An entry without a revision or with another one
        // counts as newer content, even if it has nothing to do with the deleted file.
        const auto info = fileStore_->fileInfo(action.relativePath);
        // The very bytes that were deleted are back: an undo that ended before its mark was saved.
        if (info.revision && info.revision->rawValue == action.resultingContent) return {UndoOutcomeKind::undone, {}};
        return {UndoOutcomeKind::keptBecauseItHasNewerContent, {}};
    } catch (const StoreError& error) {
        if (error.code() != StoreCode::missing) throw;
    }
    const auto prior = journal_->priorData(action);
    if (!prior) return {UndoOutcomeKind::noteMissing, {}};
    // The file comes back from the journaled bytes, together with the favorite mark it had when it
    // was deleted.
    fileStore_->restoreFile(action.relativePath, *prior, action.id, action.wasFavorite);
    return {UndoOutcomeKind::undone, {}};
}

// --- Recovery ---

bool AgentVaultWriter::recoverPreparedActions() {
    // The pass is made once per journal object, and later calls return true without looking. It
    // belongs before the first change, because a change still under way is prepared as well and
    // would be settled here as an interrupted one.
    if (!journal_->claimRecovery()) return true;
    bool settled = true;
    // What stays unsettled is logged and left in the journal as it is, for the next process.
    const auto unsettled = [&](std::string_view what, const std::string& path, const std::exception& error) {
        settled = false;
        TovuLog::vault().error("Interrupted agent changes were not all settled: {}{} failed: {}",
                               platform::publicValue(what), platform::publicValue(path),
                               platform::publicValue(std::string(error.what())));
    };
    // A kill between writing (or setting aside) a file and renaming (or removing) it leaves the
    // temporary under its change's pending name, beside the change's path or its destination.
    try {
        // All actions are gone through, not only prepared ones: an undo passes the id of a
        // committed action to the store, so a crash in it leaves a temporary under that id. A
        // failure here does not hold up the marks below.
        for (const auto& action : journal_->actions()) {
            fileStore_->removePendingFile(action.relativePath, action.id);
            if (action.destinationPath) fileStore_->removePendingFile(*action.destinationPath, action.id);
        }
    } catch (const std::exception& error) {
        unsettled("removing the temporary files of changes", "", error);
    }
    std::vector<AgentAction> prepared;
    try {
        // Without this list nothing further can be decided, so recovery ends here and says that it
        // is not done.
        prepared = journal_->preparedActions();
    } catch (const std::exception& error) {
        unsettled("reading the journal", "", error);
        return false;
    }
    for (const auto& action : prepared) {
        try {
            // The disk decides. A write whose file has the recorded revision went through and
            // lacked only its mark; one whose file does not is aborted, which also releases its
            // prior. A committed action without a batch can be undone by the user as usual.
            if (postconditionExists(*fileStore_, action)) {
                journal_->markCommitted(action.id);
            } else {
                journal_->markAborted(action.id);
            }
        } catch (const std::exception& error) {
            // Stays prepared: a batch it belongs to is not rolled back past it (below).
            unsettled("marking the change to ", action.relativePath, error);
        }
    }
    // Batches a crash cut short are rolled back, newest change first, as their own rollback would.
    std::vector<AgentAction> unfinished;
    try {
        // Read only after the marks above, so that the actions carry their settled states. Those
        // settled as committed are the ones to take back.
        unfinished = journal_->unfinishedBatchActions();
    } catch (const std::exception& error) {
        unsettled("reading the journal's batches", "", error);
        return false;
    }
    std::vector<Uuid> batches;
    // Lists each id once. unfinished runs newest first, so the batch with the newest action is
    // rolled back first.
    for (const auto& action : unfinished) {
        if (std::find(batches.begin(), batches.end(), *action.batchID) == batches.end())
            batches.push_back(*action.batchID);
    }
    for (const auto& batch : batches) {
        // A batch ends only once every change of it is taken back. At the first change that is
        // not (still prepared, or its undo failed), the rollback stops: an older change of the same
        // file would otherwise be undone under a newer one, and the batch stays as it is, with its
        // id, for the next recovery to go on from there.
        bool rolledBack = true;
        for (const auto& action : unfinished) {
            // An aborted change never reached the disk, and an undone one was taken back by a
            // rollback that was itself cut short. Neither holds the batch up.
            if (action.batchID != batch || action.state == AgentAction::State::aborted ||
                action.state == AgentAction::State::undone)
                continue;
            if (action.state == AgentAction::State::prepared) {
                rolledBack = false;
                break;
            }
            try {
                // As in a live batch's rollback, newer content is kept rather than rolled back: the
                // batch is still settled, and what stayed is reported.
                if (const UndoOutcome outcome = undo(action); outcome.kind != UndoOutcomeKind::undone) {
                    TovuLog::vault().error("An interrupted agent batch left {} as it was",
                                           platform::publicValue(action.relativePath));
                }
            } catch (const std::exception& error) {
                unsettled("rolling back an interrupted batch's change to ", action.relativePath, error);
                rolledBack = false;
                break;
            }
        }
        if (!rolledBack) {
            // Needed for a change that is still prepared: the loop stops at it without calling
            // unsettled.
            settled = false;
            continue;
        }
        try {
            // With the id removed, the next recovery no longer sees these actions as an open
            // batch.
            journal_->finishBatch(batch);
        } catch (const std::exception& error) {
            unsettled("ending a rolled-back batch", "", error);
        }
    }
    try {
        // Comes last, and its failure leaves settled as it is.
        journal_->sweepUnreferencedSnapshots();
    } catch (const std::exception& error) {
        // Only room is lost: no action names them.
        TovuLog::vault().error("Agent snapshots no change needs could not be removed: {}",
                               platform::publicValue(std::string(error.what())));
    }
    return settled;
}

}  // namespace tovu
