#include "TovuCore/Search/WikilinkCandidates.h"

namespace tovu::WikilinkCandidates {

std::shared_ptr<const SearchIndex> existingIndex(const std::filesystem::path&) {
    // Until this machine keeps search indexes, no vault has an index file to open.
    return nullptr;
}

std::optional<std::unordered_set<platform::Uuid>> notes(const SearchIndex::LinkPredicate& linkingWhere,
                                                        const std::vector<NoteFile>& among,
                                                        const SearchIndex* index) {
    if (!index) return std::nullopt;
    return index->notesLinking(linkingWhere, among);
}

}  // namespace tovu::WikilinkCandidates
