#pragma once

#include <filesystem>
#include <optional>

namespace tovu {

// Whether this process runs under a test runner, where the trash is a private temporary folder.
namespace TestEnvironment {
bool isRunningTests();
}  // namespace TestEnvironment

// Deleting a note, file, folder or recording moves it to the trash; nothing is removed outright.
namespace VaultTrash {

// The item's new location in the trash. Under a test runner the trash is the temporary folder
// "TovuTestTrash-<pid>", where a repeated name gets a number after the whole name ("Plan.md 2").
// Throws the platform's FileError when the move fails; the item then stays where it was.
std::optional<std::filesystem::path> trash(const std::filesystem::path& item);

}  // namespace VaultTrash

}  // namespace tovu
