/*
 * Turns an errno into a FileError with a coarse code for callers to decide on, a readable message
 * and the errno itself.
 */
#include "TovuPlatform/fs/FileError.h"

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

namespace tovu::platform {

FileError::FileError(FileErrorCode code, std::filesystem::path path, int errorNumber, const std::string& message)
    : CodedError(code, message), path_(std::move(path)), errorNumber_(errorNumber) {}

FileError FileError::fromErrno(int errorNumber, std::string_view action, const std::filesystem::path& path,
                               bool reading) {
    // The default for errnos not listed below, chosen by direction: EIO gives unreadable when
    // reading and unwritable otherwise, while ENOSPC gives outOfSpace either way.
    FileErrorCode code = reading ? FileErrorCode::unreadable : FileErrorCode::unwritable;
    switch (errorNumber) {
        case ENOENT:
        case ENOTDIR:
            code = FileErrorCode::noSuchFile;
            break;
        case EEXIST:
        case ENOTEMPTY:
            code = FileErrorCode::alreadyExists;
            break;
        case EACCES:
        case EPERM:
        case EROFS:
            code = FileErrorCode::noPermission;
            break;
        case ENOSPC:
        case EDQUOT:
            code = FileErrorCode::outOfSpace;
            break;
        case ELOOP:
            code = FileErrorCode::symbolicLink;
            break;
        default:
            break;
    }
    // generic_category supplies the errno's text without strerror's shared buffer.
    std::string message =
        fmt::format("Could not {} “{}”: {}", action, path.string(), std::generic_category().message(errorNumber));
    return FileError(code, path, errorNumber, message);
}

}  // namespace tovu::platform
