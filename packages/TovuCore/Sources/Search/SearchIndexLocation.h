#pragma once

#include "TovuPlatform/uuid/Uuid.h"

#include <string_view>

// Where a vault's search index lives, and the identities that name per-vault folders and caches
// outside the vault.
namespace tovu::SearchIndexLocation {

// A UUID that depends only on the path text, taken exactly as given (no normalisation, letter
// case counting): the first 16 bytes of its SHA-256, version 8, RFC 4122 variant. Other
// subsystems key their per-vault caches by this identity of the standardized vault path.
platform::Uuid identity(std::string_view path);

}  // namespace tovu::SearchIndexLocation
