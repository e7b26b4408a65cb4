#pragma once

#include "TovuCore/Search/SearchIndex.h"

#include <filesystem>
#include <memory>

// The notes a link pass must read, as far as the search index can tell.
namespace tovu::WikilinkCandidates {

// The vault's existing index opened read-only, or nothing when there is none or it cannot be
// opened; it never builds one.
std::shared_ptr<const SearchIndex> existingIndex(const std::filesystem::path& vaultRoot);

// Nothing without an index or when the index cannot be read; otherwise the identities of the
// notes whose indexed links satisfy the predicate, with every listed note the index does not
// know in its current state.
std::optional<std::unordered_set<platform::Uuid>> notes(const SearchIndex::LinkPredicate& linkingWhere,
                                                        const std::vector<NoteFile>& among,
                                                        const SearchIndex* index);

}  // namespace tovu::WikilinkCandidates
