/*
 * Converts expanded scopes to a map of folder paths by vault and back, skipping empty folder paths
 * both ways.
 */
#include "TovuCore/Sidebar/VaultFolderExpansion.h"

#include "TovuCore/Vault/VaultPaths.h"

namespace tovu::VaultFolderExpansion {

Stored stored(const std::unordered_set<VaultScope>& scopes) {
    Stored map;
    for (const auto& scope : scopes) {
        const auto folder = scope.folderPath();
        if (folder && !folder->empty()) map[scope.vaultPath].push_back(*folder);
    }
    // An unordered_set has no fixed order, so without sorting, equal sets could give different
    // lists.
    for (auto& [vault, folders] : map) vault_paths::sortPlain(folders);
    return map;
}

std::unordered_set<VaultScope> scopes(const Stored& stored) {
    std::unordered_set<VaultScope> set;
    for (const auto& [vault, folders] : stored) {
        for (const auto& folder : folders) {
            if (!folder.empty()) set.insert(VaultScope(vault, VaultScope::Target::folder(folder)));
        }
    }
    return set;
}

}  // namespace tovu::VaultFolderExpansion
