/*
 * Runs one thread that turns reported paths, requests for a full pass and refused writes into
 * passes over the search index. Callers only add to the waiting work under the mutex and signal;
 * run() takes all of it at once through nextWork() and reconciles either the whole vault or single
 * places. The mutex guards the waiting work, the retry set and the progress, and is not held
 * during a pass or a progress callback. The busy flag falls only when no work and no retry is
 * left, which is what waitUntilCurrent() waits for.
 */
#include "TovuCore/Session/VaultIndexFollower.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Search/SearchIndexer.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/PathText.h"

#include <exception>
#include <unordered_map>

namespace tovu {
namespace {

using platform::publicValue;

// Past this many reported paths, one listing of the vault costs less than looking at each.
constexpr std::size_t placesForWholeVault = 10'000;

// Whether a component of the vault-relative path is hidden (".git", ".tovu"): the note listing
// passes over everything in or under such a name.
bool isHidden(std::string_view relativePath) {
    // For "a/.b/c.md" the first round sees "a", the second starts at 2, finds "." and answers
    // true. The test `end > start` passes over empty components and keeps the index within the
    // text.
    for (std::size_t start = 0; start <= relativePath.size();) {
        const std::size_t end = std::min(relativePath.find('/', start), relativePath.size());
        if (end > start && relativePath[start] == '.') return true;
        start = end + 1;
    }
    return false;
}

// A cloud placeholder (".Name.md.icloud") stands for a note beside it, which the listing knows.
bool isPlaceholder(std::string_view relativePath) {
    // Without a slash rfind() gives npos, and adding 1 wraps to 0, so the whole path is the name.
    const std::string_view name = relativePath.substr(relativePath.rfind('/') + 1);
    return name.starts_with('.') && name.ends_with(".icloud");
}

}  // namespace

VaultIndexFollower::VaultIndexFollower(Parts parts) : parts_(std::move(parts)) {
    progress_.state =
        parts_.startsEmpty ? SearchIndexProgress::State::building : SearchIndexProgress::State::catchingUp;
    // Set before the thread starts, so the first nextWork() finds a full pass waiting.
    waiting_.all = true;
    thread_ = std::thread([this] { run(); });
}

VaultIndexFollower::~VaultIndexFollower() { stop(); }

void VaultIndexFollower::stop() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    // Ends a pass or a `beforeCatchingUp` under way, while the signal below wakes a thread that
    // sleeps on the condition. A second call to stop() finds no joinable thread and returns.
    cancellation_.cancel();
    changed_.notify_all();
    if (!thread_.joinable()) return;
    // The last owner may let go on the follower's own thread (through a refused write's report).
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

void VaultIndexFollower::changed(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    {
        std::lock_guard guard(mutex_);
        if (stopping_) return;
        waiting_.paths.insert(paths.begin(), paths.end());
        // A pass under way keeps its own counts; only an idle follower goes back to catching up
        // here. `onProgress` is not called, since it belongs to the follower's thread, which
        // reports once it takes the work.
        if (!busy_) progress_ = {SearchIndexProgress::State::catchingUp, 0, 0};
        // Set under the same lock as the new paths, so a waitUntilCurrent() that follows this call
        // cannot return on the old state.
        busy_ = true;
    }
    changed_.notify_all();
}

void VaultIndexFollower::reconcileAll() {
    {
        std::lock_guard guard(mutex_);
        if (stopping_) return;
        // Several requests made before the thread takes the work end in one pass.
        waiting_.all = true;
        if (!busy_) progress_ = {SearchIndexProgress::State::catchingUp, 0, 0};
        busy_ = true;
    }
    changed_.notify_all();
}

void VaultIndexFollower::writesRefused() {
    auto refused = parts_.indexer->takeRefusedPaths();
    if (refused.empty()) return;
    const std::string root = parts_.notes->rootURL().native();
    {
        std::lock_guard guard(mutex_);
        if (stopping_) return;
        // The delay counts from the first refused path; later ones join it without moving the
        // time, so a run of refusals cannot put the retry off for ever.
        if (retrying_.empty()) retryAt_ = std::chrono::steady_clock::now() + parts_.retryDelay;
        for (const auto& path : refused) {
            // The indexer gives vault-relative paths, while reconcilePlaces() takes absolute ones:
            // "a.md" under "/v" becomes "/v/a.md".
            std::string place = root;
            place += '/';
            place += path;
            retrying_.insert(std::move(place));
        }
        if (!busy_) progress_ = {SearchIndexProgress::State::catchingUp, 0, 0};
        busy_ = true;
    }
    changed_.notify_all();
}

SearchIndexProgress VaultIndexFollower::progress() const {
    std::lock_guard guard(mutex_);
    return progress_;
}

SearchIndexProgress VaultIndexFollower::waitUntilCurrent(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // This also returns after the timeout or a stop, so the caller must read the state given back
    // to know whether the index is current.
    changed_.wait_for(lock, timeout, [&] { return !busy_ || stopping_; });
    return progress_;
}

void VaultIndexFollower::run() {
    if (parts_.beforeCatchingUp && !parts_.startsEmpty) {
        // An exception that left the thread's function would end the process, so a failing hook is
        // logged and the passes still run.
        try {
            parts_.beforeCatchingUp(cancellation_);
        } catch (const std::exception& error) {
            TovuLog::vault().error("Could not wait to follow the vault: {}", publicValue(error.what()));
        }
    }
    if (parts_.beforeFirstPass) {
        try {
            parts_.beforeFirstPass();
        } catch (const std::exception& error) {
            TovuLog::vault().error("Could not prepare to follow the vault: {}", publicValue(error.what()));
        }
    }
    bool first = true;
    while (const auto work = nextWork()) {
        try {
            // A full pass covers any single paths taken with it. Exactly 10,000 paths are still
            // looked at one by one; 10,001 lead to a listing.
            if (work->all || work->paths.size() > placesForWholeVault) {
                reconcileWhole(first && parts_.startsEmpty);
            } else {
                report({SearchIndexProgress::State::catchingUp, 0, 0});
                reconcilePlaces(work->paths);
            }
        } catch (const std::exception& error) {
            // The files stay as they are; the next report or session looks again.
            TovuLog::vault().fault("Keeping the search index in step failed: {}", publicValue(error.what()));
        }
        // Cleared even when the first pass failed, so later full passes report catching up, not
        // building.
        first = false;
        // Collects what this pass was refused before nextWork() can call the index current.
        writesRefused();
    }
}

std::optional<VaultIndexFollower::Work> VaultIndexFollower::nextWork() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_) return std::nullopt;
        if (!retrying_.empty() && std::chrono::steady_clock::now() >= retryAt_) {
            waiting_.paths.merge(retrying_);
            // merge() leaves behind the paths that are already waiting; without this they would be
            // taken a second time.
            retrying_.clear();
        }
        // Leaves the waiting work empty, so whatever is reported during the pass gathers for the
        // next one.
        if (waiting_.all || !waiting_.paths.empty()) return std::exchange(waiting_, {});
        // Pending retries keep the follower busy, so the index is not called current while a
        // refused write is outstanding.
        if (busy_ && retrying_.empty()) {
            busy_ = false;
            progress_ = {SearchIndexProgress::State::current, 0, 0};
            const SearchIndexProgress now = progress_;
            changed_.notify_all();
            // The callback runs without the mutex, so it may call progress() or changed(). Work
            // may arrive meanwhile, hence the loop starts over instead of going straight to the
            // wait.
            lock.unlock();
            if (parts_.onProgress) parts_.onProgress(now);
            lock.lock();
            continue;
        }
        if (retrying_.empty()) {
            // No predicate is needed: after any wake-up, spurious ones included, the loop checks
            // every condition again.
            changed_.wait(lock);
        } else {
            // A new report wakes the thread before the retry time, and its work is then done
            // first.
            changed_.wait_until(lock, retryAt_);
        }
    }
}

void VaultIndexFollower::report(const SearchIndexProgress& progress) {
    {
        std::lock_guard guard(mutex_);
        progress_ = progress;
    }
    if (parts_.onProgress) parts_.onProgress(progress);
}

void VaultIndexFollower::reconcileWhole(bool building) {
    const auto state = building ? SearchIndexProgress::State::building : SearchIndexProgress::State::catchingUp;
    report({state, 0, 0});
    // From before the listing: a note the store saves meanwhile is not taken for a stale one.
    const SearchIndexer::KeepingSaves keeping(*parts_.indexer);
    // Listed while `keeping` is alive, which lasts until the reconcile below has returned.
    const NoteStore::NoteEntries entries = parts_.notes->listNoteEntries(false);
    const auto fingerprints = entries.fingerprints();
    const SearchIndexer::Watch watch{.progress =
                                         [&](const SearchIndexer::Progress& progress) {
                                             report({state, progress.toRead, progress.read});
                                         },
                                     .cancellation = cancellation_};
    const auto stats = parts_.indexer->reconcileListed(
        fingerprints, [&] { return entries.notes(); }, std::nullopt, watch);
    if (stats.bodyReads > 0 || stats.removed > 0) {
        TovuLog::vault().info("Search index reconciled: {} notes read, {} indexed, {} removed",
                              static_cast<long>(stats.bodyReads), static_cast<long>(stats.indexed),
                              static_cast<long>(stats.removed));
    }
}

// Sorts each path into notes to compare with the index or places to clear of what is no longer
// found there, then passes both to the indexer in one call. A path that calls for a full pass
// drops what was gathered, since that pass covers it.
void VaultIndexFollower::reconcilePlaces(const std::unordered_set<std::string>& paths) {
    const NoteStore& store = *parts_.notes;
    // Still alive when a full pass is started from here, so two of these can exist at once.
    const SearchIndexer::KeepingSaves keeping(*parts_.indexer);
    std::vector<NoteFile> notes;
    std::unordered_map<std::string, SearchFingerprint> fingerprints;
    std::vector<std::string> places;
    const auto found = [&](NoteFile note) {
        // A folder and a note inside it may both be reported, as with "a" and "a/b.md"; the note
        // is taken once.
        if (fingerprints.contains(note.relativePath)) return;
        // Must come before the move below, which empties the note.
        fingerprints.emplace(note.relativePath, SearchIndexer::listedFingerprint(note));
        notes.push_back(std::move(note));
    };
    for (const std::string& path : paths) {
        const auto relative = store.relativePath(path);
        if (!relative) {
            // The vault folder itself: the watcher lost track of what changed.
            if (platform::standardizedPath(path) == store.rootURL()) return reconcileWhole(false);
            continue;
        }
        if (isHidden(*relative)) {
            if (isPlaceholder(*relative)) return reconcileWhole(false);
            continue;
        }
        platform::ItemInfo info;
        try {
            info = platform::itemInfo(path, platform::SymbolicLinks::describe);
        } catch (const platform::FileError&) {
            // With nothing to describe at the path, it may have been a note or a folder; as a
            // place it covers both.
            places.push_back(*relative);
            continue;
        }
        if (info.kind == platform::ItemKind::directory) {
            // Notes are what the listing finds below it; what is indexed there besides goes.
            if (!store.layout().isNonNoteFolder(*relative) && !store.layout().isInsideNonNoteFolder(*relative)) {
                for (NoteFile& note : parts_.notes->listNotesInFolder(*relative)) found(std::move(note));
            }
            // Added also for a folder that holds no notes by its layout, so that entries indexed
            // below it go.
            places.push_back(*relative);
        } else if (info.kind == platform::ItemKind::regularFile && store.isNote(*relative)) {
            NoteFile note(path, *relative, info.modifiedAt, info.createdAt);
            // Set before found(), which takes the fingerprint from the note as it stands.
            note.fileSize = static_cast<std::int64_t>(info.size);
            found(std::move(note));
        } else {
            // Not a note (any more): a link, another kind of file.
            places.push_back(*relative);
        }
    }
    const SearchIndexer::Watch watch{
        .progress =
            [&](const SearchIndexer::Progress& progress) {
                report({SearchIndexProgress::State::catchingUp, progress.toRead, progress.read});
            },
        .cancellation = cancellation_};
    parts_.indexer->reconcilePlaces(notes, fingerprints, places, watch);
}

}  // namespace tovu
