#pragma once

#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/fs/FileError.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Whole-file operations with the guarantees the rest of the system builds on: a replaced file is
// never seen half-written, a move never replaces what is already there, a new file never
// overwrites one that appeared meanwhile. Every failure is a FileError.
namespace tovu::platform {

// Reads the whole file. A missing file gives noSuchFile; one that exists but cannot be read
// (a folder, no permission, an I/O error) gives another code, so callers can tell the two apart.
std::string readFile(const std::filesystem::path& path);

// Reads the whole file as UTF-8 text. Bytes that are not well-formed UTF-8 give unreadable:
// nothing is substituted, so a caller never writes back a text it damaged.
std::string readTextFile(const std::filesystem::path& path);

// Replaces the file's content as one step: the bytes go to a new file beside it, are synced,
// and the new file is renamed over the old one, then the folder is synced. A crash at any moment
// leaves the old content or the new one. A new file gets `mode` (less the umask); a regular file
// that is replaced keeps its permissions and, where this process may set them, its owner and
// group, except that a private `mode` (no group or other bits) takes group and other bits away.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);

// Appends at the end of the file, creating it only when it does not exist, atomically as in
// writeFileAtomically. Something that exists but cannot be opened for appending is left alone
// and reported, never replaced.
void appendToFile(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);

// Creates a new file with the bytes; alreadyExists when anything has the name.
void createFileExclusively(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);

// Renames a file or folder; alreadyExists when the destination is taken, which stays untouched.
void moveItem(const std::filesystem::path& from, const std::filesystem::path& to);

// The same, answering false instead of throwing when the destination is taken.
bool moveItemIfFree(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames a file or folder over whatever has the destination's name.
void replaceItem(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates the folder and any missing parents with `mode`; an existing folder is fine, an
// existing file of that name is alreadyExists.
void createDirectories(const std::filesystem::path& path, mode_t mode = 0755);

// Whether anything, a dangling symbolic link included, has the path's name.
bool itemExists(const std::filesystem::path& path);

enum class ItemKind { regularFile, directory, symbolicLink, other };

// Names one file across renames and moves within a volume.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct ItemInfo {
    ItemKind kind = ItemKind::other;
    std::uint64_t size = 0;
    mode_t permissions = 0;
    FileIdentity identity;
    Date modifiedAt;
    // The modification time exactly, in nanoseconds since 1970, for telling two versions of a file
    // apart where a Date's double would round away the difference.
    std::int64_t modifiedNanoseconds = 0;
    std::optional<Date> createdAt;  // absent where the file system keeps no creation time
};

enum class SymbolicLinks { describe, follow };

// What the file system says about the item; by default a symbolic link describes itself.
ItemInfo itemInfo(const std::filesystem::path& path, SymbolicLinks links = SymbolicLinks::describe);

}  // namespace tovu::platform

template <>
struct std::hash<tovu::platform::FileIdentity> {
    std::size_t operator()(const tovu::platform::FileIdentity& identity) const noexcept {
        return std::hash<std::uint64_t>()(identity.inode) ^ (std::hash<std::uint64_t>()(identity.device) << 1);
    }
};
