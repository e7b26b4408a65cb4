#pragma once

#include "TovuPlatform/uuid/Uuid.h"

#include <filesystem>
#include <optional>
#include <string_view>

// The identities that name a vault's folders and caches outside the vault: the UUID kept in the
// vault's ".tovu/vault-id", which survives moving or renaming the vault, and the identity of a path
// text for callers that key their caches by where the vault is.
namespace tovu::VaultIdentity {

// A UUID that depends only on the path text, taken exactly as given (no normalisation, letter
// case counting): the first 16 bytes of its SHA-256, version 8, RFC 4122 variant.
platform::Uuid ofPath(std::string_view path);

// The identity in the vault's ".tovu/vault-id". An available vault without a usable one gets a
// new random identity written there; a vault that is not available, or whose file cannot be
// written, stands in with the path identity of its standardized path. Never fails.
platform::Uuid ofVault(const std::filesystem::path& vault);

// The identity the vault's file holds, parsed, or none when it is missing or not a UUID. Creates
// nothing. `root` is taken as given.
std::optional<platform::Uuid> stored(const std::filesystem::path& root);

}  // namespace tovu::VaultIdentity
