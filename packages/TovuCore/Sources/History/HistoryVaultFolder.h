#pragma once

#include <filesystem>

// Where the history makes its folders: always inside the vault folder as it is now.
namespace tovu::HistoryVaultFolder {

// Creates `folder` and its missing parents inside `vault`, which must be a folder already: a vault
// that is gone (deleted, moved away, unmounted) is a "create the folder" error of ENOENT, and its
// folder is never made again, so that no version lands where the vault used to be.
void createInside(const std::filesystem::path& vault, const std::filesystem::path& folder);

}  // namespace tovu::HistoryVaultFolder
