#pragma once

#include "TovuCore/Search/SearchIndex.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tovu {

// One vault to search, as the caller knows it.
struct VaultSearchSource {
    std::string vaultID;
    std::string vaultName;
    std::shared_ptr<const SearchIndex> index;
};

// One merged result, tagged with its vault.
struct VaultSearchHit {
    std::string vaultID;
    std::string vaultName;
    SearchHit hit;

    // The vault's id, "|" and the note's UUID.
    std::string id() const { return vaultID + "|" + hit.noteID.uuidString(); }
    friend bool operator==(const VaultSearchHit&, const VaultSearchHit&) = default;
};

// Searches several vaults as one. The per-vault lists are merged by rank within each vault
// (reciprocal-rank fusion), never by the vaults' own scores, which do not compare across indexes:
// the first hit of every vault in vault order, then every second hit, and so on.
namespace MultiVaultSearch {

// Searches every vault at the same time, on the shared thread pool with the calling thread taking
// part, so no thread is started per call. A vault whose index fails adds no hits. Never fails.
std::vector<VaultSearchHit> search(const SearchQuery& query, const std::vector<VaultSearchSource>& sources,
                                   std::int64_t limitPerVault, std::int64_t limit);

// The hit lists (one per vault, each best first) merged; lists past the end of `vaults` are
// ignored. `vaults` holds each vault's id and name, in the order of the lists.
std::vector<VaultSearchHit> merge(const std::vector<std::vector<SearchHit>>& hitLists,
                                  const std::vector<std::pair<std::string, std::string>>& vaults, std::int64_t limit);

}  // namespace MultiVaultSearch

}  // namespace tovu
