/*
 * Keeps a search index in step with listed note files and takes in single notes as they are saved.
 * A reconcile first asks whether the index already holds exactly the listing; if not, it removes
 * indexed paths that are no longer listed, picks the notes whose fingerprint differs, reads them
 * and writes them in batches. Index writes run under writing_, and while a reconcile is under way,
 * saves and removals leave their paths in saved_, so that work based on an older listing passes
 * over them. A write that throws is logged and its paths are kept in refusals_; onRefused is
 * called once writing_ is released, and takeRefusedPaths hands the paths over.
 */
#include "TovuCore/Search/SearchIndexer.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/Recording/NoteTypeFrontMatter.h"
#include "TovuCore/Vault/CatchUpReads.h"
#include "TovuCore/Vault/VaultAvailability.h"
#include "TovuPlatform/fs/Files.h"

namespace tovu {
namespace {

using platform::publicValue;

// Stands in when the constructor gets no reader. What a reader throws decides how readAndIndex
// treats the note: CloudOnly counts it as cloud-only, another std::exception marks it unreadable.
SearchIndexer::ReadBody catchUpReader() {
    return [](const NoteFile& note) { return CatchUpReads::shared().text(note.url).get(); };
}

// The added slash keeps siblings apart: with folder "Work", both "Work" and "Work/a.md" are
// preserved, but "Workshop/a.md" is not. Without a folder nothing is preserved.
bool isPreserved(std::string_view path, const std::optional<std::string>& folder) {
    return folder && (path == *folder || path.starts_with(*folder + "/"));
}

}  // namespace

// An empty readBody falls back to the catch-up reader, an empty metadata leaves documents without
// metadata, and an empty vaultRoot turns off the availability check. references and buildNoteIndex
// are called untested, so both must be set.
SearchIndexer::SearchIndexer(std::shared_ptr<SearchIndex> index, References references, Metadata metadata,
                             BuildNoteIndex buildNoteIndex, ReadBody readBody, std::filesystem::path vaultRoot,
                             BatchLimits batchLimits)
    : index_(std::move(index)),
      references_(std::move(references)),
      metadata_(std::move(metadata)),
      buildNoteIndex_(std::move(buildNoteIndex)),
      readBody_(readBody ? std::move(readBody) : catchUpReader()),
      vaultRoot_(std::move(vaultRoot)),
      batchLimits_(batchLimits) {}

SearchFingerprint SearchIndexer::fingerprint(const std::filesystem::path& fileURL, Date listedAt) {
    try {
        const auto info = platform::itemInfo(fileURL, platform::SymbolicLinks::follow);
        return {info.modifiedAt.referenceDateSeconds(), static_cast<std::int64_t>(info.size)};
    } catch (const platform::FileError&) {
        // A size of -1 is one no file has, so this stamp stays distinct from that of a readable
        // file with the same date.
        return {listedAt.referenceDateSeconds(), -1};
    }
}

SearchFingerprint SearchIndexer::fingerprint(const NoteFile& note) { return fingerprint(note.url, note.modifiedAt); }

SearchFingerprint SearchIndexer::listedFingerprint(const NoteFile& note) {
    // The listing's own size spares a look at the disk; a note listed without one costs that look.
    if (!note.fileSize) return fingerprint(note);
    return {note.modifiedAt.referenceDateSeconds(), *note.fileSize};
}

SearchIndexer::ReconcileStats SearchIndexer::reconcile(
    const std::vector<NoteFile>& notes, const std::unordered_map<std::string, SearchFingerprint>& fingerprints,
    const std::optional<std::string>& preserving, const Watch& watch) {
    std::vector<ListedFingerprint> listed;
    listed.reserve(fingerprints.size());
    for (const auto& [path, fingerprint] : fingerprints) listed.push_back({path, fingerprint});
    return settledWithoutNotes(listed) ? ReconcileStats() : reconcileChanges(notes, fingerprints, preserving, watch);
}

// makeNotes runs only when the index is out of step, so a settled vault never pays for building
// the note list.
SearchIndexer::ReconcileStats SearchIndexer::reconcileListed(std::span<const ListedFingerprint> listed,
                                                             const std::function<std::vector<NoteFile>()>& makeNotes,
                                                             const std::optional<std::string>& preserving,
                                                             const Watch& watch) {
    if (settledWithoutNotes(listed)) return {};
    std::unordered_map<std::string, SearchFingerprint> fingerprints;
    fingerprints.reserve(listed.size());
    for (const auto& each : listed) fingerprints.emplace(each.relativePath, each.fingerprint);
    return reconcileChanges(makeNotes(), fingerprints, preserving, watch);
}

// True means the reconcile ends here, either because the vault cannot be reached or because
// nothing differs. The availability check has to come first: a vault that is away may list no
// files, and the steps after this would then remove its indexed notes as stale.
bool SearchIndexer::settledWithoutNotes(std::span<const ListedFingerprint> listed) {
    if (!vaultRoot_.empty() && !VaultAvailability::check(vaultRoot_).isAvailable()) {
        TovuLog::vault().notice("Search reconcile skipped: the vault is not available");
        return true;
    }
    // The usual reconcile finds every listed note indexed as it is: settled by one pass over the
    // index, with nothing stale, nothing to read and nothing left unreadable.
    if (index_->holdsExactly(listed)) {
        unreadable_.withLock([](auto& map) { map.clear(); });
        return true;
    }
    return false;
}

SearchIndexer::ReconcileStats SearchIndexer::reconcileChanges(
    const std::vector<NoteFile>& notes, const std::unordered_map<std::string, SearchFingerprint>& fingerprints,
    const std::optional<std::string>& preserving, const Watch& watch) {
    // Must stand before the index is read. From here on saves and removals are recorded, so one
    // that lands between reading the fingerprints and writing a batch is not undone by that batch.
    const KeepingSaves keeping(*this);
    ReconcileStats stats;
    const auto indexed = index_->indexedFingerprints();
    std::set<std::string> stale;
    for (const auto& [path, stamp] : indexed) {
        if (!fingerprints.contains(path) && !isPreserved(path, preserving)) stale.insert(path);
    }
    // Counts the paths found stale; removeStale may still spare some that were saved in the
    // meantime.
    stats.removed = static_cast<std::int64_t>(stale.size());
    removeStale(std::move(stale));

    // A copy, so the lock is not held while notes are read. The new map starts empty and takes in
    // old failures that still apply plus fresh ones, so entries for notes no longer listed drop
    // out when it replaces the old map.
    const auto previouslyUnreadable = unreadable_.withLock([](const auto& map) { return map; });
    std::unordered_map<std::string, SearchFingerprint> unreadable;
    const auto toRead = notesToRead(notes, fingerprints, indexed, previouslyUnreadable, unreadable);
    // A reconcile cut short leaves the notes it did not reach as they were.
    if (readAndIndex(toRead, stats, unreadable, watch)) {
        unreadable_.withLock([&](auto& map) { map = std::move(unreadable); });
    }
    return stats;
}

// Reconciles part of the vault: indexed notes outside the given notes and places are left alone. A
// place may be a note or a folder, so both the path itself and the paths below it are checked. The
// fingerprints must cover the notes that still exist under the places, since an indexed one
// without a fingerprint is removed.
SearchIndexer::ReconcileStats SearchIndexer::reconcilePlaces(
    const std::vector<NoteFile>& notes, const std::unordered_map<std::string, SearchFingerprint>& fingerprints,
    const std::vector<std::string>& places, const Watch& watch) {
    const KeepingSaves keeping(*this);
    ReconcileStats stats;
    std::vector<std::string> looked;
    looked.reserve(notes.size() + places.size());
    for (const NoteFile& note : notes) looked.push_back(note.relativePath);
    looked.insert(looked.end(), places.begin(), places.end());
    const auto indexed = index_->indexedFingerprints(looked);
    std::set<std::string> stale;
    for (const std::string& place : places) {
        if (indexed.contains(place) && !fingerprints.contains(place)) stale.insert(place);
        for (std::string& below : index_->indexedPathsBelow(place)) {
            if (!fingerprints.contains(below)) stale.insert(std::move(below));
        }
    }
    stats.removed = static_cast<std::int64_t>(stale.size());
    // Passed as a copy, because the full set is needed again below to clear the unreadable marks.
    removeStale(stale);

    std::unordered_map<std::string, SearchFingerprint> unreadable;
    // With no earlier failures passed in, a note that could not be read before is tried again here
    // even if its fingerprint is unchanged.
    const auto toRead = notesToRead(notes, fingerprints, indexed, {}, unreadable);
    readAndIndex(toRead, stats, unreadable, watch);
    // Erasing has to come before merge, which keeps an existing entry and would hold on to an old
    // fingerprint. Notes that a cancelled pass did not reach lose their mark too, so a later
    // reconcile tries them again.
    unreadable_.withLock([&](auto& map) {
        for (const auto& path : stale) map.erase(path);
        for (const auto& each : toRead) map.erase(each.note->relativePath);
        map.merge(unreadable);
    });
    return stats;
}

// Picks the notes whose listed fingerprint differs from the indexed one. If the index holds a note
// at date 100 and size 20, a listing of 100 and 20 skips it, while 100 and 25 has it read. A note
// without a listed fingerprint is skipped. The result points into notes, which must outlive it.
std::vector<SearchIndexer::ToRead> SearchIndexer::notesToRead(
    const std::vector<NoteFile>& notes, const std::unordered_map<std::string, SearchFingerprint>& fingerprints,
    const std::unordered_map<std::string, SearchFingerprint>& indexed,
    const std::unordered_map<std::string, SearchFingerprint>& previouslyUnreadable,
    std::unordered_map<std::string, SearchFingerprint>& unreadable) {
    std::vector<ToRead> toRead;
    for (const NoteFile& note : notes) {
        const auto listed = fingerprints.find(note.relativePath);
        if (listed == fingerprints.end()) continue;
        const auto stored = indexed.find(note.relativePath);
        if (stored != indexed.end() && stored->second == listed->second) continue;
        const auto failed = previouslyUnreadable.find(note.relativePath);
        // A note that failed at this same fingerprint is not read again until the file changes. It
        // is carried over because the caller replaces the old map with this one.
        if (failed != previouslyUnreadable.end() && failed->second == listed->second) {
            unreadable[note.relativePath] = listed->second;
            continue;
        }
        toRead.push_back({&note, listed->second, stored != indexed.end()});
    }
    return toRead;
}

// Returns false only when cancelled; unreadable and cloud-only notes do not count against
// finishing. What was read before a cancellation is still written.
bool SearchIndexer::readAndIndex(const std::vector<ToRead>& notes, ReconcileStats& stats,
                                 std::unordered_map<std::string, SearchFingerprint>& unreadable, const Watch& watch) {
    Progress progress{static_cast<std::int64_t>(notes.size()), 0};
    if (notes.empty()) return !watch.cancellation.isCancelled();
    if (watch.progress) watch.progress(progress);
    std::vector<SearchDocument> batch;
    std::vector<ListedFingerprint> restamps;
    std::size_t batchBytes = 0;
    // writeRead drops notes saved meanwhile from the batch, so indexed counts the documents left
    // after that. Progress is told after the write, so the watcher sees the count move batch by
    // batch.
    const auto flush = [&] {
        stats.indexed += static_cast<std::int64_t>(writeRead(batch, restamps));
        batch.clear();
        restamps.clear();
        batchBytes = 0;
        if (watch.progress) watch.progress(progress);
    };
    bool finished = true;
    for (const ToRead& each : notes) {
        if (watch.cancellation.isCancelled()) {
            finished = false;
            break;
        }
        const NoteFile& note = *each.note;
        // Counted before the read, so notes that fail still move the progress to its end.
        ++progress.read;
        // An older document of a note that cannot be read stays in the index.
        std::string body;
        try {
            body = readBody_(note);
        } catch (const CatchUpReads::CloudOnly&) {
            // Not marked unreadable, so the next full reconcile asks for the text again even
            // though the fingerprint is the same.
            ++stats.cloudOnly;
            continue;
        } catch (const std::exception&) {
            unreadable[note.relativePath] = each.fingerprint;
            continue;
        }
        ++stats.bodyReads;
        // The file's stamp changed but its text did not, as after a touch. Storing the new
        // fingerprint is enough to make the next reconcile skip it, without extracting references
        // or indexing the text again.
        if (each.indexed && index_->holdsText(note.relativePath, body)) {
            restamps.push_back({note.relativePath, each.fingerprint});
            ++stats.restamped;
        } else {
            // The size and the references must be taken before the body is moved into the
            // document.
            batchBytes += body.size();
            const NoteReferenceSet references = references_(body);
            // The listing's fingerprint, not a later one: a file that changed since the listing is
            // read again by the next reconcile.
            batch.push_back(document(note, std::move(body), references, each.fingerprint));
        }
        // Limits are tested after a note is added, so a batch can pass the byte limit by its last
        // note: with a limit of 100 bytes, bodies of 90 and 50 go out together as 140. Restamps
        // count towards the note limit but add no bytes.
        if (batch.size() + restamps.size() >= batchLimits_.notes || batchBytes >= batchLimits_.bytes) flush();
    }
    if (!batch.empty() || !restamps.empty()) flush();
    return finished;
}

NoteIndex::Entry SearchIndexer::indexSavedNote(const NoteFile& note, std::string_view body,
                                               const std::optional<std::vector<std::string>>& tags,
                                               const std::optional<std::vector<NoteProperty>>& properties,
                                               const SearchFingerprint& fingerprint) {
    // One copy, which the index then reads where it is.
    return indexSavedNote(note, std::string(body), tags, properties, fingerprint);
}

// Given tags or properties replace those found in the text, and an empty list clears them; nullopt
// keeps what the text says. The entry is returned even when the index refuses the write.
NoteIndex::Entry SearchIndexer::indexSavedNote(const NoteFile& note, const std::string& body,
                                               const std::optional<std::vector<std::string>>& tags,
                                               const std::optional<std::vector<NoteProperty>>& properties,
                                               const SearchFingerprint& fingerprint) {
    NoteReferenceSet references = references_(body);
    if (tags) references.tags = *tags;
    if (properties) references.properties = *properties;
    // Has to follow the replacement of the properties, since the recordings are worked out from
    // the final ones.
    references.recordings = RecordingReference::addingSource(references.properties, references.recordings);
    std::optional<std::string> metadata = metadata_ ? metadata_(body) : std::nullopt;
    // The document goes without its body, which the index reads from the caller's text.
    const SearchDocument saved = document(note, {}, references, std::move(metadata), fingerprint);
    bool written = false;
    {
        std::lock_guard guard(writing_);
        // Recording the path and writing the note under one lock leaves a reconcile's batch two
        // places: before this write, which then replaces it, or after, where it finds the path and
        // drops its older text.
        if (saved_.keeping > 0) saved_.paths.insert(note.relativePath);
        written = writeLocked(saved, body);
    }
    if (!written) tellRefused();
    return NoteIndex::Entry{
        note.id,        note.title,        saved.tags,       saved.links,
        saved.metadata, note.relativePath, saved.recordings, NoteTypeFrontMatter::kind(saved.properties)};
}

SearchDocument SearchIndexer::document(const NoteFile& note, std::string body, const NoteReferenceSet& references,
                                       const SearchFingerprint& fingerprint) const {
    // Metadata is taken before the body is moved away in the next statement.
    std::optional<std::string> metadata = metadata_ ? metadata_(body) : std::nullopt;
    return document(note, std::move(body), references, std::move(metadata), fingerprint);
}

SearchDocument SearchIndexer::document(const NoteFile& note, std::string body, const NoteReferenceSet& references,
                                       std::optional<std::string> metadata, const SearchFingerprint& fingerprint) {
    return SearchDocument{
        note.id,          note.relativePath,     note.title,          std::move(body), references.tags,
        references.links, references.properties, std::move(metadata), fingerprint,     references.recordings};
}

// Reconciles may overlap, so they are counted: with two running, the first to end leaves the
// recorded paths in place for the second, and the last one clears them.
SearchIndexer::KeepingSaves::KeepingSaves(SearchIndexer& indexer) : indexer_(indexer) {
    std::lock_guard guard(indexer_.writing_);
    ++indexer_.saved_.keeping;
}

SearchIndexer::KeepingSaves::~KeepingSaves() {
    std::lock_guard guard(indexer_.writing_);
    if (--indexer_.saved_.keeping == 0) indexer_.saved_.paths.clear();
}

// Shrinks both lists in place and returns how many documents remained, whether or not the index
// took them. Dropping recorded paths keeps text read earlier from replacing a newer save or
// bringing back a removed note.
std::size_t SearchIndexer::writeRead(std::vector<SearchDocument>& documents, std::vector<ListedFingerprint>& restamps) {
    bool written = true;
    {
        std::lock_guard guard(writing_);
        const auto saved = [&](std::string_view path) { return saved_.paths.contains(std::string(path)); };
        if (!saved_.paths.empty()) {
            std::erase_if(documents, [&](const SearchDocument& each) { return saved(each.relativePath); });
            std::erase_if(restamps, [&](const ListedFingerprint& each) { return saved(each.relativePath); });
        }
        if (!documents.empty()) written = writeLocked(documents);
        // The call stands before "&& written" so that restamps are still attempted when the
        // document write was refused.
        if (!restamps.empty()) written = restampLocked(restamps) && written;
    }
    if (!written) tellRefused();
    return documents.size();
}

// Takes the set by value because it strikes out paths saved since the listing. If none are left,
// there is nothing to remove and nothing is refused.
void SearchIndexer::removeStale(std::set<std::string> paths) {
    if (paths.empty()) return;
    bool removed = true;
    {
        std::lock_guard guard(writing_);
        for (const auto& path : saved_.paths) paths.erase(path);
        if (!paths.empty()) removed = removeLocked(paths);
    }
    if (!removed) tellRefused();
}

// Unlike removeStale, this removes the paths even if they were saved recently. Recording them
// stops a running reconcile from writing back a note it had already read.
void SearchIndexer::remove(const std::set<std::string>& relativePaths) {
    if (relativePaths.empty()) return;
    bool removed = true;
    {
        std::lock_guard guard(writing_);
        if (saved_.keeping > 0) saved_.paths.insert(relativePaths.begin(), relativePaths.end());
        removed = removeLocked(relativePaths);
    }
    if (!removed) tellRefused();
}

// The caller holds writing_, and refusals_ is locked inside it; code holding refusals_ must
// therefore not wait for writing_. Nothing is retried here: a failed call leaves its paths for
// takeRefusedPaths, and the false result tells the caller to call tellRefused after unlocking.
bool SearchIndexer::attemptLocked(const std::function<void()>& call,
                                  const std::function<void(const std::string& error)>& logFailure,
                                  const std::function<void(std::set<std::string>& kept)>& keepPaths) {
    try {
        call();
        return true;
    } catch (const std::exception& error) {
        logFailure(error.what());
        refusals_.withLock([&](Refusals& refusals) { keepPaths(refusals.paths); });
        return false;
    }
}

bool SearchIndexer::writeLocked(const std::vector<SearchDocument>& documents) {
    return attemptLocked([&] { index_->index(documents); },
                         [&](const std::string& error) {
                             TovuLog::vault().error("Search index write failed for {} documents: {}",
                                                    static_cast<long>(documents.size()), publicValue(error));
                         },
                         [&](std::set<std::string>& kept) {
                             // One failure covers the whole call, so every document of the batch
                             // is kept, not just the one that caused it.
                             for (const auto& document : documents) kept.insert(document.relativePath);
                         });
}

bool SearchIndexer::writeLocked(const SearchDocument& document, const std::string& body) {
    return attemptLocked([&] { index_->indexDocument(document, body); },
                         [&](const std::string& error) {
                             TovuLog::vault().error("Search index write failed for {}: {}",
                                                    publicValue(document.relativePath), publicValue(error));
                         },
                         [&](std::set<std::string>& kept) { kept.insert(document.relativePath); });
}

bool SearchIndexer::restampLocked(std::span<const ListedFingerprint> fingerprints) {
    return attemptLocked([&] { index_->restamp(fingerprints); },
                         [&](const std::string& error) {
                             TovuLog::vault().error("Search index write failed for {} documents: {}",
                                                    static_cast<long>(fingerprints.size()), publicValue(error));
                         },
                         [&](std::set<std::string>& kept) {
                             for (const auto& each : fingerprints) kept.emplace(each.relativePath);
                         });
}

bool SearchIndexer::removeLocked(const std::set<std::string>& relativePaths) {
    return attemptLocked([&] { index_->remove(relativePaths); },
                         [&](const std::string& error) {
                             TovuLog::vault().error("Search index removal failed: {}", publicValue(error));
                         },
                         [&](std::set<std::string>& kept) { kept.insert(relativePaths.begin(), relativePaths.end()); });
}

// The callback is copied out and called without the lock, so it can itself call takeRefusedPaths,
// which needs that lock.
void SearchIndexer::tellRefused() {
    const auto onRefused = refusals_.withLock([](const Refusals& refusals) { return refusals.onRefused; });
    if (onRefused) onRefused();
}

// Copying out and clearing happen under one lock, so a path refused meanwhile lands either in this
// result or in the next. A path refused several times appears once, and the result is sorted.
std::vector<std::string> SearchIndexer::takeRefusedPaths() {
    return refusals_.withLock([](Refusals& refusals) {
        std::vector<std::string> paths(std::make_move_iterator(refusals.paths.begin()),
                                       std::make_move_iterator(refusals.paths.end()));
        refusals.paths.clear();
        return paths;
    });
}

// Paths already refused do not trigger the new callback; they wait for the next refusal or a call
// to takeRefusedPaths.
void SearchIndexer::setOnRefused(std::function<void()> onRefused) {
    refusals_.withLock([&](Refusals& refusals) { refusals.onRefused = std::move(onRefused); });
}

// A search that throws is logged and gives no hits, the same answer as a query that matches
// nothing.
std::vector<SearchHit> SearchIndexer::search(const SearchQuery& query, std::int64_t limit) {
    try {
        return index_->search(query, limit);
    } catch (const std::exception& error) {
        TovuLog::vault().error("Search failed: {}", publicValue(std::string(error.what())));
        return {};
    }
}

std::vector<NoteIndex::Entry> SearchIndexer::entries() {
    try {
        return index_->entries();
    } catch (const std::exception& error) {
        TovuLog::vault().error("Reading index entries failed: {}", publicValue(std::string(error.what())));
        return {};
    }
}

// When the entries cannot be read, the note index is built from an empty list.
NoteIndex SearchIndexer::noteIndex() { return buildNoteIndex_(entries()); }

}  // namespace tovu
