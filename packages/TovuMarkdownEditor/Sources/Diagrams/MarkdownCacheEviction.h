#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tovu {

// Drops the least recently used entries of `entries` (a map from string keys to values with a
// `lastUse` counter) until `keep` remain. Every use takes a new counter value, so none tie.
template <typename Map>
void dropLeastRecentlyUsed(Map& entries, std::size_t keep) {
    if (entries.size() <= keep) return;
    std::vector<std::pair<std::uint64_t, std::string>> byUse;
    byUse.reserve(entries.size());
    for (const auto& [key, entry] : entries) byUse.emplace_back(entry.lastUse, key);
    std::sort(byUse.begin(), byUse.end());
    const std::size_t drop = entries.size() - keep;
    for (std::size_t i = 0; i < drop; ++i) entries.erase(byUse[i].second);
}

}  // namespace tovu
