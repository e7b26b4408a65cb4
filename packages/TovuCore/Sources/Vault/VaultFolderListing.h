#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

struct VaultLayout;

// What the sidebar needs to know about a vault's folders: which exist, how many notes and other
// items lie directly in each ("" is the vault root), and which hold the vault's machinery rather
// than notes. A plain value; the note store's walk fills it.
struct VaultFolderListing {
    // Ordinary folders, sorted in plain order.
    std::vector<std::string> folderPaths;
    std::map<std::string, std::int64_t> noteCounts;
    // Items that are not notes; for a machinery folder, every entry directly inside it.
    std::map<std::string, std::int64_t> otherItemCounts;
    std::vector<std::string> machineryFolderPaths;

    // Every folder the sidebar can show: the folders, the machinery folders, and every ancestor
    // of a folder or of a counted path, in plain order.
    std::vector<std::string> allFolderPaths() const;
    std::int64_t itemCount(std::string_view folder) const;
    // Notes outside the archive.
    std::int64_t activeNoteCount(const VaultLayout& layout) const;

    // Counts one note per path in the folder that holds it.
    static VaultFolderListing fromNoteRelativePaths(const std::vector<std::string>& notePaths);
    // Both take folder paths and note counts from `other`; the other-item counts and machinery
    // folders stay this listing's.
    VaultFolderListing mergingCountsKeepingHigher(const VaultFolderListing& other) const;
    VaultFolderListing mergingCounts(const VaultFolderListing& other) const;

    friend bool operator==(const VaultFolderListing&, const VaultFolderListing&) = default;
};

// JSON: an object with the four member names as keys; reading requires all four with their types.
void to_json(nlohmann::json& json, const VaultFolderListing& listing);
void from_json(const nlohmann::json& json, VaultFolderListing& listing);

}  // namespace tovu
