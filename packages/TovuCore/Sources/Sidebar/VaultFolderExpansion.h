#pragma once

#include "TovuCore/Vault/VaultScope.h"

#include <map>
#include <string>
#include <unordered_set>
#include <vector>

// The sidebar's expanded folders, across vaults, in a form settings can hold: vault path to the
// sorted folder paths expanded in it. Only folders are remembered, never the vault root.
namespace tovu::VaultFolderExpansion {

using Stored = std::map<std::string, std::vector<std::string>>;

Stored stored(const std::unordered_set<VaultScope>& scopes);
std::unordered_set<VaultScope> scopes(const Stored& stored);

}  // namespace tovu::VaultFolderExpansion
