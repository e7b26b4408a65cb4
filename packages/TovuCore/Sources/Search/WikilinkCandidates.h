#pragma once

#include "TovuCore/Notes/NoteFile.h"
#include "TovuCore/Search/SearchIndex.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// The notes a link pass must read after notes moved, as far as the vault's search index can
// tell: those whose indexed links may name a moved note, and those whose file changed since it
// was indexed. Nothing means no narrowing is possible and every note must be read.
namespace tovu::WikilinkCandidates {

using LinkPredicate = std::function<bool(std::string_view writtenTarget)>;

// The vault's existing index opened read-only, or nothing when there is none, it cannot be
// opened or its stored fingerprints follow older rules; it never builds or migrates one.
std::shared_ptr<const SearchIndex> existingIndex(const std::filesystem::path& vaultRoot);

// The notes whose indexed links name one of the moved notes (their paths before the move).
std::optional<std::unordered_set<platform::Uuid>> notes(const std::vector<std::string>& linkingTo,
                                                        const std::vector<NoteFile>& among, const SearchIndex* index);

// The same with the caller's own rule for a link that names a moved note.
std::optional<std::unordered_set<platform::Uuid>> notes(const LinkPredicate& linkingWhere,
                                                        const std::vector<NoteFile>& among, const SearchIndex* index);

}  // namespace tovu::WikilinkCandidates
