#include "TovuCore/Search/WikilinkCandidates.h"

#include "TovuCore/Notes/WikilinkRenamer.h"
#include "TovuCore/Search/SQLiteSearchIndex.h"
#include "TovuCore/Search/SearchIndexLocation.h"
#include "TovuCore/Search/SearchIndexer.h"
#include "TovuPlatform/fs/Files.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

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
    // The listed notes by path, each marked once its indexed fingerprint is found to be current.
    struct Listed {
        const NoteFile* note;
        bool current = false;
    };
    std::unordered_map<std::string_view, Listed> listed;
    listed.reserve(among.size());
    for (const NoteFile& note : among) listed.emplace(note.relativePath, Listed{&note});
    std::unordered_set<platform::Uuid> candidates;
    index->visitLinks([&](const IndexedLinks& indexed) {
        if (std::any_of(indexed.links.begin(), indexed.links.end(), linkingWhere)) candidates.insert(indexed.noteID);
        const auto found = listed.find(indexed.relativePath);
        if (found != listed.end())
            found->second.current = indexed.fingerprint == SearchIndexer::fingerprint(*found->second.note);
    });
    // Indexed links of a file that changed since it was indexed, or was never indexed, may be out
    // of date.
    for (const NoteFile& note : among) {
        if (!listed.at(note.relativePath).current) candidates.insert(note.id);
    }
    return candidates;
}

}  // namespace tovu::WikilinkCandidates
