#pragma once

#include "TovuCore/Vault/VaultIdentity.h"

#include <filesystem>
#include <optional>
#include <string_view>

// Where a vault's search index lives: outside the vault, in a folder named by the vault's identity
// (the UUID in the vault's ".tovu/vault-id"), which survives moving or renaming the vault.
namespace tovu::SearchIndexLocation {

// The identity of a path text and of a vault (see VaultIdentity), under the names search callers
// know them by.
inline platform::Uuid identity(std::string_view path) { return VaultIdentity::ofPath(path); }
inline platform::Uuid vaultIdentity(const std::filesystem::path& vault) { return VaultIdentity::ofVault(vault); }

// "<base>/app.tovu.mac/search/<IDENTITY>/index-v1.sqlite"; the base is the user's Application
// Support folder when none is given. Creates nothing.
std::filesystem::path indexURL(const platform::Uuid& identity,
                               const std::optional<std::filesystem::path>& applicationSupport = std::nullopt);

// The index of the vault. The index folder records the root of the vault it belongs to, so a
// copy of a vault, which carries the same vault-id, does not share the original's index: while
// the recorded vault is still there with that identity, the copy's index is named by its path
// identity instead. A vault that moved takes its index along.
std::filesystem::path indexURL(const std::filesystem::path& vault,
                               const std::optional<std::filesystem::path>& applicationSupport = std::nullopt);

}  // namespace tovu::SearchIndexLocation
