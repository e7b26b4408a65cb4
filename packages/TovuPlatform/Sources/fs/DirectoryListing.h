#pragma once

#include "TovuPlatform/fs/FileDescriptor.h"
#include "TovuPlatform/fs/Files.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tovu::platform {

struct DirectoryEntry {
    std::string name;
    // What the entry itself is: a symbolic link is `symbolicLink`, never what it points at.
    ItemKind kind = ItemKind::other;
};

// The entries of one folder, without "." and "..", in the order the file system gives them.
// The kinds come with the listing where the file system offers them, so a walk needs no further
// query per entry. Throws FileError when the folder cannot be opened or read (missing, not a
// folder, no permission). With `describe`, a folder path that ends in a symbolic link is refused
// (symbolicLink) instead of listed, so a walk that found a folder never lists what replaced it.
std::vector<DirectoryEntry> directoryEntries(const std::filesystem::path& folder,
                                             SymbolicLinks links = SymbolicLinks::follow);

// The same for a folder already open for reading (O_RDONLY | O_DIRECTORY), which it takes over;
// `path` names it in errors only.
std::vector<DirectoryEntry> directoryEntries(FileDescriptor folder, const std::filesystem::path& path);

}  // namespace tovu::platform
