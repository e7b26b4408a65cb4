#include "TovuCore/Search/MultiVaultSearch.h"

#include "TovuPlatform/queues/ConcurrentPerform.h"

#include <algorithm>
#include <exception>

namespace tovu::MultiVaultSearch {
namespace {

// The constant of reciprocal-rank fusion: the first hit of a vault scores 1/61.
constexpr double rankConstant = 60;

}  // namespace

std::vector<VaultSearchHit> search(const SearchQuery& query, const std::vector<VaultSearchSource>& sources,
                                   std::int64_t limitPerVault, std::int64_t limit) {
    // The vaults are searched on the shared pool with the caller taking part: a search of a few
    // milliseconds would otherwise spend a good part of them starting and ending a thread per vault.
    std::vector<std::vector<SearchHit>> hitLists(sources.size());
    platform::concurrentPerform(sources.size(), [&](std::size_t index) {
        const VaultSearchSource& source = sources[index];
        try {
            if (source.index) hitLists[index] = source.index->search(query, limitPerVault);
        } catch (const std::exception&) {
            // A vault whose index fails adds no hits.
        }
    });
    std::vector<std::pair<std::string, std::string>> vaults;
    for (const VaultSearchSource& source : sources) vaults.emplace_back(source.vaultID, source.vaultName);
    return merge(hitLists, vaults, limit);
}

std::vector<VaultSearchHit> merge(const std::vector<std::vector<SearchHit>>& hitLists,
                                  const std::vector<std::pair<std::string, std::string>>& vaults, std::int64_t limit) {
    struct Ranked {
        double score;
        std::size_t source;
        std::size_t rank;
        const SearchHit* hit;
    };
    std::vector<Ranked> ranked;
    for (std::size_t source = 0; source < std::min(hitLists.size(), vaults.size()); ++source) {
        for (std::size_t rank = 0; rank < hitLists[source].size(); ++rank) {
            ranked.push_back(
                {1.0 / (static_cast<double>(rank + 1) + rankConstant), source, rank, &hitLists[source][rank]});
        }
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.source != b.source) return a.source < b.source;
        return a.rank < b.rank;
    });
    const auto kept =
        static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 0, static_cast<std::int64_t>(ranked.size())));
    std::vector<VaultSearchHit> result;
    for (std::size_t i = 0; i < kept; ++i) {
        const auto& [id, name] = vaults[ranked[i].source];
        result.push_back({id, name, *ranked[i].hit});
    }
    return result;
}

}  // namespace tovu::MultiVaultSearch
