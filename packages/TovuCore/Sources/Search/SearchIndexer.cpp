#include "TovuCore/Search/SearchIndexer.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/Recording/NoteTypeFrontMatter.h"
#include "TovuCore/Vault/CatchUpReads.h"
#include "TovuCore/Vault/VaultAvailability.h"
#include "TovuPlatform/fs/Files.h"

namespace tovu {
namespace {

using platform::publicValue;

SearchIndexer::ReadBody catchUpReader() {
    return [](const NoteFile& note) { return CatchUpReads::shared().text(note.url).get(); };
}

bool isPreserved(std::string_view path, const std::optional<std::string>& folder) {
    return folder && (path == *folder || path.starts_with(*folder + "/"));
}

}  // namespace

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
        return {listedAt.referenceDateSeconds(), -1};
    }
}

SearchFingerprint SearchIndexer::fingerprint(const NoteFile& note) { return fingerprint(note.url, note.modifiedAt); }

SearchFingerprint SearchIndexer::listedFingerprint(const NoteFile& note) {
    if (!note.fileSize) return fingerprint(note);
    return {note.modifiedAt.referenceDateSeconds(), *note.fileSize};
}

SearchIndexer::ReconcileStats SearchIndexer::reconcile(
    const std::vector<NoteFile>& notes, const std::unordered_map<std::string, SearchFingerprint>& fingerprints,
    const std::optional<std::string>& preserving) {
    std::vector<ListedFingerprint> listed;
    listed.reserve(fingerprints.size());
    for (const auto& [path, fingerprint] : fingerprints) listed.push_back({path, fingerprint});
    return settledWithoutNotes(listed) ? ReconcileStats() : reconcileChanges(notes, fingerprints, preserving);
}

SearchIndexer::ReconcileStats SearchIndexer::reconcileListed(std::span<const ListedFingerprint> listed,
                                                             const std::function<std::vector<NoteFile>()>& makeNotes,
                                                             const std::optional<std::string>& preserving) {
    if (settledWithoutNotes(listed)) return {};
    std::unordered_map<std::string, SearchFingerprint> fingerprints;
    fingerprints.reserve(listed.size());
    for (const auto& each : listed) fingerprints.emplace(each.relativePath, each.fingerprint);
    return reconcileChanges(makeNotes(), fingerprints, preserving);
}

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
    const std::optional<std::string>& preserving) {
    ReconcileStats stats;
    const auto indexed = index_->indexedFingerprints();
    std::set<std::string> stale;
    for (const auto& [path, stamp] : indexed) {
        if (!fingerprints.contains(path) && !isPreserved(path, preserving)) stale.insert(path);
    }
    remove(stale);
    stats.removed = static_cast<std::int64_t>(stale.size());

    const auto previouslyUnreadable = unreadable_.withLock([](const auto& map) { return map; });
    std::unordered_map<std::string, SearchFingerprint> unreadable;
    std::vector<SearchDocument> batch;
    std::size_t batchBytes = 0;
    for (const NoteFile& note : notes) {
        const auto listed = fingerprints.find(note.relativePath);
        if (listed == fingerprints.end()) continue;
        const auto stored = indexed.find(note.relativePath);
        if (stored != indexed.end() && stored->second == listed->second) continue;
        const auto failed = previouslyUnreadable.find(note.relativePath);
        if (failed != previouslyUnreadable.end() && failed->second == listed->second) {
            unreadable[note.relativePath] = listed->second;
            continue;
        }
        // An older document of a note that cannot be read stays in the index.
        std::string body;
        try {
            body = readBody_(note);
        } catch (const CatchUpReads::CloudOnly&) {
            ++stats.cloudOnly;
            continue;
        } catch (const std::exception&) {
            unreadable[note.relativePath] = listed->second;
            continue;
        }
        ++stats.bodyReads;
        batchBytes += body.size();
        const NoteReferenceSet references = references_(body);
        // The listing's fingerprint, not a later one: a file that changed since the listing is
        // read again by the next reconcile.
        batch.push_back(document(note, std::move(body), references, listed->second));
        if (batch.size() >= batchLimits_.notes || batchBytes >= batchLimits_.bytes) {
            write(batch);
            stats.indexed += static_cast<std::int64_t>(batch.size());
            batch.clear();
            batchBytes = 0;
        }
    }
    write(batch);
    stats.indexed += static_cast<std::int64_t>(batch.size());
    unreadable_.withLock([&](auto& map) { map = std::move(unreadable); });
    return stats;
}

NoteIndex::Entry SearchIndexer::indexSavedNote(const NoteFile& note, std::string_view body,
                                               const std::optional<std::vector<std::string>>& tags,
                                               const std::optional<std::vector<NoteProperty>>& properties,
                                               const SearchFingerprint& fingerprint) {
    // One copy, which the index then reads where it is.
    return indexSavedNote(note, std::string(body), tags, properties, fingerprint);
}

NoteIndex::Entry SearchIndexer::indexSavedNote(const NoteFile& note, const std::string& body,
                                               const std::optional<std::vector<std::string>>& tags,
                                               const std::optional<std::vector<NoteProperty>>& properties,
                                               const SearchFingerprint& fingerprint) {
    NoteReferenceSet references = references_(body);
    if (tags) references.tags = *tags;
    if (properties) references.properties = *properties;
    references.recordings = RecordingReference::addingSource(references.properties, references.recordings);
    std::optional<std::string> metadata = metadata_ ? metadata_(body) : std::nullopt;
    // The document goes without its body, which the index reads from the caller's text.
    const SearchDocument saved = document(note, {}, references, std::move(metadata), fingerprint);
    write(saved, body);
    return NoteIndex::Entry{
        note.id,        note.title,        saved.tags,       saved.links,
        saved.metadata, note.relativePath, saved.recordings, NoteTypeFrontMatter::kind(saved.properties)};
}

SearchDocument SearchIndexer::document(const NoteFile& note, std::string body, const NoteReferenceSet& references,
                                       const SearchFingerprint& fingerprint) const {
    std::optional<std::string> metadata = metadata_ ? metadata_(body) : std::nullopt;
    return document(note, std::move(body), references, std::move(metadata), fingerprint);
}

SearchDocument SearchIndexer::document(const NoteFile& note, std::string body, const NoteReferenceSet& references,
                                       std::optional<std::string> metadata, const SearchFingerprint& fingerprint) {
    return SearchDocument{
        note.id,          note.relativePath,     note.title,          std::move(body), references.tags,
        references.links, references.properties, std::move(metadata), fingerprint,     references.recordings};
}

void SearchIndexer::write(const std::vector<SearchDocument>& documents) {
    if (documents.empty()) return;
    try {
        index_->index(documents);
    } catch (const std::exception& error) {
        TovuLog::vault().error("Search index write failed for {} documents: {}", static_cast<long>(documents.size()),
                               publicValue(std::string(error.what())));
    }
}

void SearchIndexer::write(const SearchDocument& document, const std::string& body) {
    try {
        index_->indexDocument(document, body);
    } catch (const std::exception& error) {
        TovuLog::vault().error("Search index write failed for {}: {}", publicValue(document.relativePath),
                               publicValue(std::string(error.what())));
    }
}

void SearchIndexer::remove(const std::set<std::string>& relativePaths) {
    if (relativePaths.empty()) return;
    try {
        index_->remove(relativePaths);
    } catch (const std::exception& error) {
        TovuLog::vault().error("Search index removal failed: {}", publicValue(std::string(error.what())));
    }
}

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

NoteIndex SearchIndexer::noteIndex() { return buildNoteIndex_(entries()); }

}  // namespace tovu
