#pragma once

#include "TovuPlatform/fs/FileDescriptor.h"
#include "TovuPlatform/fs/Files.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The forms on held folder descriptors that the path-based calls of Files.h share with
// BeneathRoot and PendingFile. `path` names the item in errors and own-change marks only.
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
// The same of an open descriptor's file.
ItemInfo itemInfoOf(int descriptor, const std::filesystem::path& path);
// statx with these flags (AT_SYMLINK_NOFOLLOW, AT_EMPTY_PATH), as both read it.
ItemInfo itemInfoWithFlags(int folder, const char* name, int flags, const std::filesystem::path& path);

// Renames unless something has the destination's name (then false, nothing moved).
bool renameIfFree(int fromFolder, const char* fromName, int toFolder, const char* toName,
                  const std::filesystem::path& fromPath, const std::filesystem::path& toPath);

// Replaces `name` in the held folder as writeFileAtomically does: the one implementation of it.
void writeAtomicallyAt(int folder, const std::filesystem::path& folderPath, const std::string& name,
                       std::string_view bytes, mode_t mode);

// Syncs the folder's entries; a file system that cannot sync folders is not a failure.
void syncFolder(int folder, const std::filesystem::path& path);

// Syncs the files as one step of a batch: the write-back of every one is started before any is
// waited for, so that their blocks go in one commit of the file system's journal, and the fsyncs
// are then made at once from threads of the shared pool, so that the device flushes that each
// would wait for in turn are merged. When any fails, the first (by index) is thrown as a FileError
// naming `paths[index]`, after all have ended; the others synced stay so.
void syncFilesTogether(const std::vector<int>& files, const std::vector<std::filesystem::path>& paths);

// syncFolder() of each folder, opened one after another, their fsyncs made at once as
// syncFilesTogether makes them.
void syncFoldersTogether(const std::vector<int>& folders, const std::vector<std::filesystem::path>& paths);

}  // namespace tovu::platform::detail
