#pragma once

#include "TovuPlatform/base/Error.h"

#include <filesystem>
#include <string_view>

namespace tovu::platform {

// What went wrong with a file operation, in the terms callers decide on. The errno stays on the
// error for anyone who needs the finer cause.
enum class FileErrorCode {
    noSuchFile,     // the item, or a folder on its way, does not exist
    alreadyExists,  // the name is taken; nothing was replaced
    noPermission,   // refused by permissions or a read-only file system
    outOfSpace,     // the volume or the quota is full
    unreadable,     // the item exists but could not be read
    unwritable,     // any other failure to create, write, move or sync
    invalidPath,    // a relative path that is absolute, empty where a name is needed, holds ".." or NUL
    symbolicLink,   // a path beneath a root runs through a symbolic link
};

class FileError : public CodedError<FileErrorCode> {
public:
    FileError(FileErrorCode code, std::filesystem::path path, int errorNumber, const std::string& message);

    // The error of a failed system call: `action` names what was attempted ("read", "move"),
    // `reading` picks how an errno outside the common cases is classed.
    static FileError fromErrno(int errorNumber, std::string_view action, const std::filesystem::path& path,
                               bool reading = false);

    const std::filesystem::path& path() const noexcept { return path_; }
    int errorNumber() const noexcept { return errorNumber_; }
    bool isMissing() const noexcept { return code() == FileErrorCode::noSuchFile; }

private:
    std::filesystem::path path_;
    int errorNumber_;
};

}  // namespace tovu::platform
