#pragma once

#include "TovuPlatform/uuid/Uuid.h"

#include <filesystem>
#include <optional>
#include <string_view>

// Where a vault's search index lives, and the identities that name per-vault folders and caches
// outside the vault. The index lives outside the vault, in a folder named by the vault's
// identity: the UUID in the vault's ".tovu/vault-id", which survives moving or renaming the vault.
namespace tovu::SearchIndexLocation {

// A UUID that depends only on the path text, taken exactly as given (no normalisation, letter
// case counting): the first 16 bytes of its SHA-256, version 8, RFC 4122 variant. Other
// subsystems key their per-vault caches by this identity of the standardized vault path.
platform::Uuid identity(std::string_view path);

// The identity in the vault's ".tovu/vault-id". An available vault without a usable one gets a
// new random identity written there; a vault that is not available, or whose file cannot be
// written, stands in with the path identity of its standardized path. Never fails.
platform::Uuid vaultIdentity(const std::filesystem::path& vault);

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
