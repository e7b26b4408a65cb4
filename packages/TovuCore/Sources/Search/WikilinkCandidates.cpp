#include "TovuCore/Search/WikilinkCandidates.h"

#include "TovuCore/Notes/WikilinkRenamer.h"
#include "TovuCore/Search/SQLiteSearchIndex.h"
#include "TovuCore/Search/SearchIndexLocation.h"
#include "TovuCore/Search/SearchIndexer.h"
#include "TovuPlatform/fs/Files.h"

#include <algorithm>

namespace tovu::WikilinkCandidates {

std::shared_ptr<const SearchIndex> existingIndex(const std::filesystem::path& vaultRoot) {
    const std::filesystem::path url = SearchIndexLocation::indexURL(vaultRoot);
    if (!platform::itemExists(url)) return nullptr;
    // Read-only, as every reader opens it: the indexer alone migrates the file, and fingerprints
    // of older rules could make a changed note look current.
    try {
        auto index = std::make_shared<const SQLiteSearchIndex>(url, SQLiteSearchIndex::Access::readingExisting);
        return index->hasCurrentFingerprints() ? index : nullptr;
    } catch (const SearchIndexError&) {
        return nullptr;
    }
}

std::optional<std::unordered_set<platform::Uuid>> notes(const std::vector<std::string>& linkingTo,
                                                        const std::vector<NoteFile>& among, const SearchIndex* index) {
    return notes(
        [&](std::string_view link) {
            return std::any_of(linkingTo.begin(), linkingTo.end(),
                               [&](const std::string& path) { return WikilinkRenamer::target(link, path); });
        },
        among, index);
}

std::optional<std::unordered_set<platform::Uuid>> notes(const LinkPredicate& linkingWhere,
                                                        const std::vector<NoteFile>& among, const SearchIndex* index) {
    if (!index) return std::nullopt;
    const std::vector<NoteIndex::Entry> entries = index->entries();
    const auto fingerprints = index->indexedFingerprints();
    std::unordered_set<platform::Uuid> candidates;
    for (const NoteIndex::Entry& entry : entries) {
        if (std::any_of(entry.links.begin(), entry.links.end(), linkingWhere)) candidates.insert(entry.id);
    }
    // Indexed links of a file that changed since it was indexed may be out of date.
    for (const NoteFile& note : among) {
        const auto indexed = fingerprints.find(note.relativePath);
        if (indexed == fingerprints.end() || indexed->second != SearchIndexer::fingerprint(note)) candidates.insert(note.id);
    }
    return candidates;
}

}  // namespace tovu::WikilinkCandidates
