#pragma once

#include "TovuPlatform/fs/FileDescriptor.h"
#include "TovuPlatform/fs/Files.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The forms on held folder descriptors that the path-based calls of Files.h and PathResolution.h
// share with BeneathRoot and PendingFile. `path` names the item in errors and own-change marks only.
namespace tovu::platform::detail {

// The components of a relative path from outside, "" and "." dropped; throws invalidPath for an
// absolute path, a ".." component or a NUL.
std::vector<std::string_view> checkedComponents(std::string_view relative);

// What a symbolic link on the way beneath a root gives.
FileError symbolicLinkError(const std::filesystem::path& path);

// openat2 of `inside` from `root` with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS.
// Throws symbolicLink for a link on the way, invalidPath for a way out, and the error of any other
// failure, except these, returned with no descriptor: ENOENT or ENOTDIR (a component is missing
// or no folder; every one before it passed) and ENOSYS, EPERM or E2BIG (no openat2 here: walk).
struct BeneathOpening {
    FileDescriptor descriptor;
    int error = 0;
};
BeneathOpening openBeneath(int root, const std::filesystem::path& inside, int flags, const std::filesystem::path& path);

std::string readWholeFile(FileDescriptor file, const std::filesystem::path& path);

ItemInfo itemInfoAt(int folder, const char* name, const std::filesystem::path& path,
                    SymbolicLinks links = SymbolicLinks::describe);

// Renames unless something has the destination's name (then false, nothing moved).
bool renameIfFree(int fromFolder, const char* fromName, int toFolder, const char* toName,
                  const std::filesystem::path& fromPath, const std::filesystem::path& toPath);

// Replaces `name` in the held folder as writeFileAtomically does: the one implementation of it.
void writeAtomicallyAt(int folder, const std::filesystem::path& folderPath, const std::string& name,
                       std::string_view bytes, mode_t mode);

// Syncs the folder's entries; a file system that cannot sync folders is not a failure.
void syncFolder(int folder, const std::filesystem::path& path);

}  // namespace tovu::platform::detail
