/*
 * Keeps the list of agent actions in memory and in one JSON file, with the prior content an undo
 * needs beside it. An operation on the list runs inside withLoaded, which takes the mutex, then
 * the file lock, and reloads the file when its stamp has moved. Changes are made to a copy of
 * actions_ and handed to persistLocked, which replaces the file first and the members after. A
 * prior is kept before the action naming it is saved, and let go only after a save that ends the
 * need for it or a save that failed. Reading a prior back takes neither lock.
 */
#include "TovuCore/AgentFiles/AgentJournal.h"

#include "TovuCore/AgentFiles/AgentSteps.h"
#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/History/NoteHistory.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/FileLock.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/Utf.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

namespace tovu {

using platform::FileError;
using platform::FileErrorCode;
using platform::Uuid;

namespace {

constexpr mode_t folderMode = 0700;
constexpr mode_t fileMode = 0600;

// The length is checked first because size() - 3 would wrap around for a path of fewer than three
// bytes. "Plan.MD" passes, since only the lowered copy is compared.
bool isNotePath(std::string_view relativePath) {
    return relativePath.size() >= 3 && platform::lowercased(relativePath.substr(relativePath.size() - 3)) == ".md";
}

std::filesystem::path standardizedFolder(const std::filesystem::path& directory) {
    auto path = std::filesystem::absolute(directory).lexically_normal();
    // lexically_normal keeps a trailing slash, so "/a/b/" has no filename and its parent_path() is
    // "/a/b". The root has no filename either but must stay as it is. Symbolic links are not
    // resolved: two links to one folder give two paths.
    if (!path.has_filename() && path != path.root_path()) path = path.parent_path();
    return path;
}

// Moves the oldest finished actions above the limit into dropped and returns the others in their
// old order. With 503 actions excess is 3, so the first three aborted or undone ones go; if only
// one is finished, 502 stay, since a prepared or committed action is never given up for room.
std::vector<AgentAction> trimmed(std::vector<AgentAction> actions, std::vector<AgentAction>& dropped) {
    if (actions.size() <= AgentJournal::trimLimit) return actions;
    std::size_t excess = actions.size() - AgentJournal::trimLimit;
    std::vector<AgentAction> kept;
    kept.reserve(actions.size());
    for (auto& action : actions) {
        const bool droppable =
            action.state == AgentAction::State::aborted || action.state == AgentAction::State::undone;
        if (excess > 0 && droppable) {
            dropped.push_back(std::move(action));
            --excess;
            continue;
        }
        kept.push_back(std::move(action));
    }
    return kept;
}

// A snapshot name the journal itself made: "<UUID>.snapshot", nothing that could leave the folder.
bool isSnapshotName(std::string_view name) {
    // The 36 characters of a UUID and the 9 of the suffix make 45 in all; the length is tested
    // first, so that both substrings exist. Names come back from the journal file, so this is
    // asked before such a name is joined to the content folder.
    constexpr std::string_view suffix = ".snapshot";
    return name.size() == 36 + suffix.size() && name.ends_with(suffix) && Uuid::parse(name.substr(0, 36)).has_value();
}

}  // namespace

AgentJournal::JournalError::JournalError(Uuid actionID)
    : std::runtime_error("The prior content of agent action " + actionID.uuidString() + " is unavailable"),
      actionID_(actionID) {}

AgentJournal::AgentJournal(const std::filesystem::path& directory) : directory_(standardizedFolder(directory)) {}

void AgentJournal::attachHistory(HistoryProvider provider) {
    std::lock_guard lock(providerMutex_);
    provider_ = std::move(provider);
}

// The provider is copied under its mutex and called after the mutex is let go, so a slow provider,
// or one that calls attachHistory itself, cannot block on providerMutex_. A null result means that
// priors go into snapshot files.
std::shared_ptr<NoteHistory> AgentJournal::history() const {
    HistoryProvider provider;
    {
        std::lock_guard lock(providerMutex_);
        provider = provider_;
    }
    return provider ? provider() : nullptr;
}

void AgentJournal::ensureFolders() const {
    platform::createDirectories(directory_, folderMode);
    platform::createDirectories(contentDirectory(), folderMode);
}

// Identifies the state of the file without reading it. Only a missing file gives no stamp; another
// failure throws, because a file taken for missing would load as an empty journal and be replaced
// by the next save.
std::optional<AgentJournal::FileStamp> AgentJournal::stampOfFile() const {
    struct stat status {};
    if (::stat(journalFile().c_str(), &status) != 0) {
        if (errno == ENOENT) return std::nullopt;
        throw FileError::fromErrno(errno, "look at", journalFile(), true);
    }
    // Size alone would miss a change of state that leaves the length as it was, so the file's
    // identity and both times count too. The times are joined into nanoseconds: 2 seconds and 5
    // nanoseconds give 2000000005.
    return FileStamp{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                     static_cast<std::int64_t>(status.st_size),
                     status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec,
                     status.st_ctim.tv_sec * 1000000000LL + status.st_ctim.tv_nsec};
}

// Tries the plain ".unreadable" name, then "-2", "-3" and so on until one is free, so a file set
// aside earlier is not replaced.
void AgentJournal::setAside() {
    const auto base = journalFile().string() + ".unreadable";
    for (int attempt = 1;; ++attempt) {
        const std::filesystem::path target = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        if (platform::moveItemIfFree(journalFile(), target)) {
            TovuLog::vault().error("Agent journal could not be read and was set aside as {}",
                                   platform::publicValue(target.filename().string()));
            return;
        }
    }
}

void AgentJournal::loadLocked() {
    const auto stamp = stampOfFile();
    // An equal stamp means that nobody has saved since this object last read or wrote, and the
    // members still hold. Two absent stamps are equal as well: a journal that was missing and
    // still is stays empty without another look.
    if (loaded_ && stamp == loadedStamp_) return;
    std::vector<AgentAction> actions;
    if (stamp) {
        // Read outside the try below: a file that cannot be read must throw to the caller and stay
        // in place, not be set aside as one that does not decode.
        const std::string bytes = platform::readFile(journalFile());
        bool readable = false;
        try {
            const auto json = nlohmann::json::parse(bytes);
            // The default null makes a missing "version" fail the integer test, so such a file
            // counts as unreadable just as one of another version does.
            if (json.is_object() && json.value("version", nlohmann::json()).is_number_integer() &&
                json.at("version").get<std::int64_t>() == 1) {
                actions = json.at("actions").get<std::vector<AgentAction>>();
                readable = true;
            }
        } catch (const nlohmann::json::exception&) {
            readable = false;
        }
        if (!readable) {
            actions.clear();
            setAside();
        }
    }
    actions_ = std::move(actions);
    // The saved texts belonged to the old list. With none left, the next save encodes every action
    // from its fields.
    encoded_.clear();
    // Taken again because setAside may have moved the file away; the stamp is then absent, which
    // matches the empty list.
    loadedStamp_ = stampOfFile();
    loaded_ = true;
}

// Runs body with actions_ current and both locks held; they are let go when it returns or throws.
// The mutex is not recursive, so body must not call a method that goes through withLoaded itself.
// The folder is made before the lock because the lock file lies in it.
template <typename Body>
auto AgentJournal::withLoaded(Body body) {
    std::lock_guard lock(mutex_);
    platform::createDirectories(directory_, folderMode);
    platform::ExclusiveFileLock fileLock(directory_ / "journal.lock", fileMode);
    loadLocked();
    return body();
}

// Reads actions_, so the caller must hold the lock and must already have stored the new states: an
// action still listed as committed would keep its own version pinned.
void AgentJournal::unpin(const std::optional<HistoryVersionRef>& version) const {
    if (!version) return;
    // The history keeps one version for one text, so two actions can name the same one: it stays
    // pinned while any action an undo may still need names it.
    for (const auto& action : actions_) {
        if (action.priorVersion == version &&
            (action.state == AgentAction::State::prepared || action.state == AgentAction::State::committed)) {
            return;
        }
    }
    // A failure is only logged. The version then stays pinned, which takes room but loses nothing.
    try {
        if (const auto notes = history()) notes->unpin(*version);
    } catch (const std::exception& error) {
        TovuLog::vault().error("Could not release an agent action's prior version: {}",
                               platform::publicValue(error.what()));
    }
}

// Takes the complete new list, not a difference. If the write throws, actions_ still matches what
// is on disk; only a written file lets the members, the stamp and the dropped priors change.
void AgentJournal::persistLocked(std::vector<AgentAction> actions) {
    std::vector<AgentAction> dropped;
    actions = trimmed(std::move(actions), dropped);
    platform::createDirectories(directory_, folderMode);
    // The bytes of {"actions":[…],"version":1} as nlohmann writes them; an action equal to the
    // one saved at its place keeps its text, since a batch saves the whole journal per change.
    std::vector<std::string> encoded;
    encoded.reserve(actions.size());
    std::string bytes = "{\"actions\":[";
    for (std::size_t index = 0; index < actions.size(); ++index) {
        // Compared place by place. Marking one action out of ten encodes only that one anew; when
        // a trim drops the first, the later ones move up a place and no longer equal their
        // neighbours there, so they are encoded again.
        const bool unchanged = index < encoded_.size() && index < actions_.size() && actions[index] == actions_[index];
        encoded.push_back(unchanged ? std::move(encoded_[index]) : nlohmann::json(actions[index]).dump());
        if (index > 0) bytes += ',';
        bytes += encoded.back();
    }
    bytes += "],\"version\":1}";
    // Some of these texts were moved out above. Cleared before the write, so that after a failed
    // write the next save does not take an emptied text for an action's JSON.
    encoded_.clear();
    platform::writeFileAtomically(journalFile(), bytes, fileMode);
    detail::agentStep("journal.saved");
    actions_ = std::move(actions);
    encoded_ = std::move(encoded);
    // The stamp of this object's own save, so that the next load does not read the file back.
    loadedStamp_ = stampOfFile();
    for (const auto& action : dropped) {
        // Normally released when the action was aborted or undone; again here in case that failed.
        unpin(action.priorVersion);
        if (!action.priorContentFile || !isSnapshotName(*action.priorContentFile)) continue;
        std::error_code ignored;
        std::filesystem::remove(contentDirectory() / *action.priorContentFile, ignored);
    }
}

// Returns one entry per change, at the same index: a snapshot name, a version, or neither when the
// change has no prior. versioned leads from a recording back to its change: if changes 0 and 2 go
// to the history, it is {0, 2}, and versions[1] lands in kept[2].
std::vector<AgentJournal::KeptPrior> AgentJournal::keepPriors(
    const std::shared_ptr<NoteHistory>& notes,
    const std::vector<std::pair<Change, std::optional<std::string>>>& changes) {
    std::vector<KeptPrior> kept(changes.size());
    std::vector<std::size_t> versioned;
    std::vector<NoteHistory::Recording> recordings;
    for (std::size_t index = 0; index < changes.size(); ++index) {
        const auto& [change, prior] = changes[index];
        // The history keeps a path as text: a name that is not UTF-8 keeps its prior bytes here.
        if (notes && prior && isNotePath(change.relativePath) && platform::isWellFormedUTF8(change.relativePath) &&
            platform::isWellFormedUTF8(*prior)) {
            versioned.push_back(index);
            recordings.push_back({*prior, change.relativePath});
        }
    }
    if (!recordings.empty()) {
        try {
            // The caller pins them before the actions are saved.
            const auto versions = notes->recordBeforeChange(recordings);
            for (std::size_t index = 0; index < versioned.size(); ++index)
                kept[versioned[index]].second = versions[index];
        } catch (const std::exception&) {
            // A history that cannot keep the texts: the snapshots below keep them instead.
        }
    }
    try {
        for (std::size_t index = 0; index < changes.size(); ++index) {
            const auto& prior = changes[index].second;
            // Passes over what the history took. When the recording failed, no entry has a version
            // and every prior is written as a snapshot here.
            if (!prior || kept[index].second) continue;
            const std::string name = Uuid::random().uuidString() + ".snapshot";
            platform::writeFileAtomically(contentDirectory() / name, *prior, fileMode);
            kept[index].first = name;
        }
    } catch (...) {
        // No action names the snapshots written so far.
        for (const auto& [file, version] : kept) {
            std::error_code ignored;
            if (file) std::filesystem::remove(contentDirectory() / *file, ignored);
        }
        // The versions recorded above are not pinned yet, so the snapshot files are all there was
        // to take back.
        throw;
    }
    return kept;
}

AgentAction AgentJournal::made(const Change& change, KeptPrior kept, AgentAction::State state) {
    detail::agentStep("journal.priorKept");
    AgentAction action;
    action.id = Uuid::random();
    action.operation = change.operation;
    action.relativePath = change.relativePath;
    action.destinationPath = change.destinationPath;
    action.performedAt = change.performedAt;
    action.turnID = change.turnID;
    action.priorContentFile = std::move(kept.first);
    action.priorVersion = std::move(kept.second);
    action.resultingContent = change.resultingContent;
    action.state = state;
    action.batchID = change.batchID;
    action.wasFavorite = change.wasFavorite;
    return action;
}

void AgentJournal::forget(const AgentAction& action) const {
    // No action names the prior copy: the snapshot goes now, not at the next recovery.
    if (action.priorContentFile) {
        std::error_code ignored;
        std::filesystem::remove(contentDirectory() / *action.priorContentFile, ignored);
    }
    // The version stays pinned when an action already in the journal names the same one.
    unpin(action.priorVersion);
}

// Keeps the priors, pins their versions and saves all the actions at once. A throw on the way lets
// go of the priors of the actions made so far and is passed on, while actions_ was never touched
// because the new entries go into a copy.
std::vector<AgentAction> AgentJournal::journal(
    const std::vector<std::pair<Change, std::optional<std::string>>>& changes, AgentAction::State state) {
    return withLoaded([&] {
        ensureFolders();
        const auto notes = history();
        std::vector<AgentAction> journaled;
        auto actions = actions_;
        try {
            std::vector<HistoryVersionRef> versions;
            auto kept = keepPriors(notes, changes);
            for (std::size_t index = 0; index < changes.size(); ++index) {
                journaled.push_back(made(changes[index].first, std::move(kept[index]), state));
                actions.push_back(journaled.back());
                if (journaled.back().priorVersion) versions.push_back(*journaled.back().priorVersion);
            }
            // Pinned until the action is aborted, undone or trimmed, so that compaction never
            // drops the text an undo needs; the versions of a batch with one save.
            if (!versions.empty()) notes->pin(versions);
            persistLocked(std::move(actions));
        } catch (...) {
            for (const auto& action : journaled) forget(action);
            throw;
        }
        return journaled;
    });
}

AgentAction AgentJournal::record(const Change& change, const std::optional<std::string>& priorContent) {
    return journal({{change, priorContent}}, AgentAction::State::committed).front();
}

AgentAction AgentJournal::prepare(const Change& change, const std::optional<std::string>& priorData) {
    return journal({{change, priorData}}, AgentAction::State::prepared).front();
}

std::vector<AgentAction> AgentJournal::prepareTogether(
    const std::vector<std::pair<Change, std::optional<std::string>>>& changes) {
    // Returns before any lock is taken, so an empty batch makes no folder and no save.
    if (changes.empty()) return {};
    return journal(changes, AgentAction::State::prepared);
}

std::vector<AgentAction> AgentJournal::actions() {
    return withLoaded([&] { return actions_; });
}

std::vector<AgentAction> AgentJournal::preparedActions() {
    return withLoaded([&] {
        std::vector<AgentAction> result;
        for (const auto& action : actions_) {
            if (action.state == AgentAction::State::prepared) result.push_back(action);
        }
        return result;
    });
}

std::optional<AgentAction> AgentJournal::mostRecentUndoable() {
    return withLoaded([&]() -> std::optional<AgentAction> {
        // The list is oldest first, so the walk starts at the back; newest means the place in the
        // journal, not performedAt. A prepared action is passed over, as its outcome is not known
        // yet.
        for (auto it = actions_.rbegin(); it != actions_.rend(); ++it) {
            if (it->state == AgentAction::State::committed) return *it;
        }
        return std::nullopt;
    });
}

std::vector<AgentAction> AgentJournal::undoableActions(const Uuid& turn) {
    return withLoaded([&] {
        std::vector<AgentAction> result;
        for (auto it = actions_.rbegin(); it != actions_.rend(); ++it) {
            if (it->turnID == turn && it->state == AgentAction::State::committed) result.push_back(*it);
        }
        return result;
    });
}

std::vector<AgentAction> AgentJournal::unfinishedBatchActions() {
    return withLoaded([&] {
        std::vector<AgentAction> result;
        for (auto it = actions_.rbegin(); it != actions_.rend(); ++it) {
            // The state is not looked at: aborted and undone actions of the batch come back too,
            // and the caller has to skip them.
            if (it->batchID) result.push_back(*it);
        }
        return result;
    });
}

// No value means that the action never had a prior, as with a created file. A prior that is named
// but cannot be had throws instead, because undo deletes the file when there is none and must not
// do so for one that was lost.
std::optional<std::string> AgentJournal::priorData(const AgentAction& action) {
    if (action.priorVersion) {
        const auto notes = history();
        if (!notes) throw JournalError(action.id);
        std::optional<std::string> bytes;
        try {
            bytes = notes->data(*action.priorVersion);
        } catch (const std::exception&) {
            throw JournalError(action.id);
        }
        if (!bytes) throw JournalError(action.id);
        return bytes;
    }
    if (action.priorContentFile) {
        if (!isSnapshotName(*action.priorContentFile)) throw JournalError(action.id);
        try {
            return platform::readFile(contentDirectory() / *action.priorContentFile);
        } catch (const std::exception&) {
            throw JournalError(action.id);
        }
    }
    return std::nullopt;
}

std::optional<std::string> AgentJournal::priorContent(const AgentAction& action) {
    auto bytes = priorData(action);
    if (bytes && !platform::isWellFormedUTF8(*bytes)) throw JournalError(action.id);
    return bytes;
}

// Sets the state on a copy and saves once for all ids. versions gets an entry for each action
// found, also one without a version, so its being empty means that no id was known and nothing
// needs saving.
void AgentJournal::mark(const std::vector<Uuid>& ids, AgentAction::State state) {
    withLoaded([&] {
        auto actions = actions_;
        std::vector<std::optional<HistoryVersionRef>> versions;
        for (auto& action : actions) {
            if (std::find(ids.begin(), ids.end(), action.id) == ids.end()) continue;
            action.state = state;
            versions.push_back(action.priorVersion);
        }
        if (versions.empty()) return;
        persistLocked(std::move(actions));
        // No undo will need the prior text of an aborted or undone action.
        if (state == AgentAction::State::aborted || state == AgentAction::State::undone) {
            // Only after the save: unpin looks through actions_, which now holds the new states,
            // and a failed save must leave the versions pinned.
            for (const auto& version : versions) unpin(version);
        }
    });
}

void AgentJournal::markCommitted(const Uuid& id) { mark({id}, AgentAction::State::committed); }
void AgentJournal::markAborted(const Uuid& id) { mark({id}, AgentAction::State::aborted); }
void AgentJournal::markUndone(const Uuid& id) { mark({id}, AgentAction::State::undone); }
void AgentJournal::markCommitted(const std::vector<Uuid>& ids) { mark(ids, AgentAction::State::committed); }
void AgentJournal::markAborted(const std::vector<Uuid>& ids) { mark(ids, AgentAction::State::aborted); }

void AgentJournal::finishBatch(const Uuid& batchID) {
    withLoaded([&] {
        auto actions = actions_;
        bool changed = false;
        for (auto& action : actions) {
            if (action.batchID == batchID) {
                action.batchID.reset();
                changed = true;
            }
        }
        if (changed) persistLocked(std::move(actions));
    });
}

bool AgentJournal::claimRecovery() {
    std::lock_guard lock(mutex_);
    // exchange gives back the old value: false on the first call, so the answer is true, and true
    // from then on. The flag lives in memory, so another object or process on the folder recovers
    // for itself.
    return !std::exchange(hasRecovered_, true);
}

std::size_t AgentJournal::sweepUnreferencedSnapshots() {
    // The locks matter even though the list is not changed: another object between writing a
    // snapshot and saving its action would have a file here that no action names yet.
    return withLoaded([&] {
        std::set<std::string> referenced;
        for (const auto& action : actions_) {
            if (action.priorContentFile) referenced.insert(*action.priorContentFile);
        }
        std::size_t removed = 0;
        std::error_code error;
        // A content folder that was never made sets error, the loop does not start and the count
        // is 0. Files with other names are left alone.
        for (std::filesystem::directory_iterator items(contentDirectory(), error), end; !error && items != end;
             items.increment(error)) {
            const auto name = items->path().filename().string();
            if (!isSnapshotName(name) || referenced.contains(name)) continue;
            std::error_code ignored;
            if (std::filesystem::remove(items->path(), ignored)) ++removed;
        }
        return removed;
    });
}

}  // namespace tovu
