#include "TovuPlatform/fs/PendingFile.h"

#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/OwnChanges.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <fmt/format.h>

namespace tovu::platform {
namespace {

std::uint64_t randomNumber() {
    std::uint64_t number = 0;
    while (::getrandom(&number, sizeof number, 0) != static_cast<ssize_t>(sizeof number)) {
        // Only EINTR can stop a read this small from the initialised pool.
    }
    return number;
}

std::filesystem::path folderOrCurrent(std::filesystem::path folder) {
    return folder.empty() ? std::filesystem::path(".") : folder;
}

}  // namespace

bool PendingFile::isTemporaryName(std::string_view name) {
    if (!name.starts_with(temporaryPrefix) || name.size() != temporaryPrefix.size() + 16) return false;
    const std::string_view digits = name.substr(temporaryPrefix.size());
    return std::all_of(digits.begin(), digits.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

PendingFile::PendingFile(std::filesystem::path folder, mode_t mode)
    : folder_(folderOrCurrent(std::move(folder))), mode_(mode) {
    // The leading dot keeps the file out of folder listings while it is being written.
    for (;;) {
        temporaryPath_ = folder_ / fmt::format("{}{:016x}", temporaryPrefix, randomNumber());
        temporaryMark_.emplace(temporaryPath_);
        int fd = ::open(temporaryPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            file_ = FileDescriptor(fd);
            return;
        }
        if (errno != EEXIST) {
            throw FileError::fromErrno(errno, "create a file in", folder_);
        }
    }
}

PendingFile::~PendingFile() {
    if (!committed_) {
        file_.close();
        ::unlink(temporaryPath_.c_str());
    }
}

void PendingFile::write(std::string_view bytes) {
    if (int error = file_.writeAll(bytes); error != 0) {
        throw FileError::fromErrno(error, "write", temporaryPath_);
    }
}

void PendingFile::finishWriting() {
    if (!file_) {
        return;
    }
    if (::fsync(file_.get()) != 0) {
        throw FileError::fromErrno(errno, "write", temporaryPath_);
    }
    if (int error = file_.close(); error != 0) {
        throw FileError::fromErrno(error, "write", temporaryPath_);
    }
}

void PendingFile::syncFolder() {
    // Makes the rename itself durable. Some file systems refuse to sync a folder; the data is
    // already synced there and nothing more can be done, so that refusal is not a failure.
    FileDescriptor folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder && ::fsync(folder.get()) != 0 && errno != EINVAL && errno != EROFS) {
        throw FileError::fromErrno(errno, "sync", folder_);
    }
}

void PendingFile::takeOverAttributes(const std::filesystem::path& destination) {
    struct stat replaced {};
    if (!file_ || ::lstat(destination.c_str(), &replaced) != 0 || !S_ISREG(replaced.st_mode)) {
        return;
    }
    // Owner and group first, as far as this process may give them away: a change of owner can
    // clear mode bits. Failing that, the group alone (a member may hand a file to its group).
    if (::fchown(file_.get(), replaced.st_uid, replaced.st_gid) != 0 &&
        ::fchown(file_.get(), static_cast<uid_t>(-1), replaced.st_gid) != 0) {
        // Neither may be given away here: the file stays this process's, as a new one would.
    }
    // The permission bits; set-user, set-group and sticky bits are not carried over.
    mode_t mode = replaced.st_mode & 0777;
    // A file written as private stays private, however the one it replaces was left.
    if ((mode_ & 077) == 0) {
        mode &= ~static_cast<mode_t>(077);
    }
    if (::fchmod(file_.get(), mode) != 0) {
        throw FileError::fromErrno(errno, "write", temporaryPath_);
    }
}

void PendingFile::commitReplacing(std::string_view name) {
    std::filesystem::path destination = folder_ / name;
    takeOverAttributes(destination);
    finishWriting();
    OwnChangeMark mark(destination);
    if (::rename(temporaryPath_.c_str(), destination.c_str()) != 0) {
        throw FileError::fromErrno(errno, "replace", destination);
    }
    committed_ = true;
    syncFolder();
}

bool PendingFile::commitIfFree(std::string_view name) {
    finishWriting();
    std::filesystem::path destination = folder_ / name;
    if (!moveItemIfFree(temporaryPath_, destination)) {
        return false;
    }
    committed_ = true;
    syncFolder();
    return true;
}

}  // namespace tovu::platform
