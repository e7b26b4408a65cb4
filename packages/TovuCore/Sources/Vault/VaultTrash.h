#pragma once

#include "TovuPlatform/fs/BeneathRoot.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace tovu {

// Whether this process runs under a test runner, where the trash is a private temporary folder.
namespace TestEnvironment {
bool isRunningTests();
}  // namespace TestEnvironment

// Deleting a note, file, folder or recording moves it to the trash; nothing is removed outright.
namespace VaultTrash {

// The item's new location in the trash. Under a test runner the trash is the temporary folder
// "TovuTestTrash-<pid>", where a repeated name gets a number after the whole name ("Plan.md 2");
// that folder is removed when the process exits.
// Throws the platform's FileError when the move fails; the item then stays where it was.
std::optional<std::filesystem::path> trash(const std::filesystem::path& item);
// The same for an item placed beneath a held root: what goes is the item of the folder that was
// checked, even when that folder's path is swapped for a link meanwhile. The vault root itself is
// never trashed (invalidPath).
std::optional<std::filesystem::path> trash(const platform::BeneathRoot::Place& item);

// The folders into which trash() may have put an item of this path.
std::vector<std::filesystem::path> trashFolders(const std::filesystem::path& item);

// Called once an item was taken back out of the trash, so that no record of it stays there.
void tookOut(const std::filesystem::path& formerLocation);

// Whether the existing item lies in one of trashFolders(), so that a location read from a synced
// record is only believed when it names something in this user's trash.
bool isInsideTrash(const std::filesystem::path& item);

}  // namespace VaultTrash

}  // namespace tovu
