#include "TovuPlatform/fs/PendingFile.h"

#include "TovuPlatform/fs/FileCalls.h"
#include "TovuPlatform/fs/FileCallsAt.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/OwnChanges.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <set>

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
    if (folder.empty()) return ".";
    return folder;
}

}  // namespace

PendingFolderLock::PendingFolderLock(int folder) : lock_(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (!lock_) return;  // the folder cannot be held: the sweep cannot hold it either
    while (::flock(lock_.get(), LOCK_SH) != 0 && errno == EINTR) {
    }
}

std::size_t PendingFolderLock::sweep(const std::filesystem::path& folder) {
    FileDescriptor held(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!held || ::flock(held.get(), LOCK_EX | LOCK_NB) != 0) return 0;
    DIR* listing = ::fdopendir(::fcntl(held.get(), F_DUPFD_CLOEXEC, 0));
    if (listing == nullptr) return 0;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        if (PendingFile::isTemporaryName(entry->d_name)) names.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    std::size_t removed = 0;
    for (const std::string& name : names) {
        struct stat status {};
        if (::fstatat(held.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) {
            continue;
        }
        // Unlinking removes the name only, so a link swapped in meanwhile harms nothing.
        if (::unlinkat(held.get(), name.c_str(), 0) == 0) ++removed;
    }
    return removed;
}

bool PendingFile::isTemporaryName(std::string_view name) {
    if (!name.starts_with(temporaryPrefix) || name.size() != temporaryPrefix.size() + 16) return false;
    const std::string_view digits = name.substr(temporaryPrefix.size());
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

PendingFile::PendingFile(std::filesystem::path folder, mode_t mode)
    : folder_(calls::open(folderOrCurrent(folder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
      folderPath_(folderOrCurrent(std::move(folder))),
      mode_(mode) {
    if (!folder_) {
        throw FileError::fromErrno(errno, "create a file in", folderPath_);
    }
    create(mode);
}

PendingFile::PendingFile(int folder, std::filesystem::path folderPath, mode_t mode)
    : folder_(::fcntl(folder, F_DUPFD_CLOEXEC, 0)), folderPath_(folderOrCurrent(std::move(folderPath))), mode_(mode) {
    if (!folder_) {
        throw FileError::fromErrno(errno, "create a file in", folderPath_);
    }
    create(mode);
}

void PendingFile::create(mode_t mode) {
    folderLock_ = PendingFolderLock(folder_.get());
    // The leading dot keeps the file out of folder listings while it is being written.
    for (;;) {
        temporaryName_ = fmt::format("{}{:016x}", temporaryPrefix, randomNumber());
        temporaryPath_ = folderPath_ / temporaryName_;
        temporaryMark_.emplace(temporaryPath_);
        int fd = calls::openat(folder_.get(), temporaryName_.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            file_ = FileDescriptor(fd);
            return;
        }
        if (errno != EEXIST) {
            throw FileError::fromErrno(errno, "create a file in", folderPath_);
        }
    }
}

PendingFile::~PendingFile() {
    if (!committed_ || holdsSwappedOut_) {
        file_.close();
        ::unlinkat(folder_.get(), temporaryName_.c_str(), 0);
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
    if (calls::fsync(file_.get()) != 0) {
        throw FileError::fromErrno(errno, "write", temporaryPath_);
    }
    closeSynced();
}

void PendingFile::closeSynced() {
    if (!file_) return;
    if (int error = file_.close(); error != 0) {
        throw FileError::fromErrno(error, "write", temporaryPath_);
    }
}

void PendingFile::takeOverAttributes(const std::string& destinationName) {
    struct stat replaced {};
    if (!file_ || ::fstatat(folder_.get(), destinationName.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(replaced.st_mode)) {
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
    const std::string destinationName(name);
    std::filesystem::path destination = folderPath_ / destinationName;
    takeOverAttributes(destinationName);
    finishWriting();
    OwnChangeMark mark(destination);
    if (calls::renameat(folder_.get(), temporaryName_.c_str(), folder_.get(), destinationName.c_str()) != 0) {
        throw FileError::fromErrno(errno, "replace", destination);
    }
    committed_ = true;
    detail::syncFolder(folder_.get(), folderPath_);
}

bool PendingFile::commitIfFree(std::string_view name) {
    if (!commitIfFreeLeavingFolderUnsynced(name)) return false;
    detail::syncFolder(folder_.get(), folderPath_);
    return true;
}

bool PendingFile::commitIfFreeLeavingFolderUnsynced(std::string_view name) {
    finishWriting();
    const std::string destinationName(name);
    if (!detail::renameIfFree(folder_.get(), temporaryName_.c_str(), folder_.get(), destinationName.c_str(),
                              temporaryPath_, folderPath_ / destinationName)) {
        return false;
    }
    committed_ = true;
    return true;
}

void PendingFile::syncFoldersTogether(const std::vector<PendingFile*>& files) {
    std::set<std::filesystem::path> seen;
    std::vector<int> folders;
    std::vector<std::filesystem::path> paths;
    for (const PendingFile* pending : files) {
        if (!seen.insert(pending->folderPath_).second) continue;
        folders.push_back(pending->folder_.get());
        paths.push_back(pending->folderPath_);
    }
    detail::syncFoldersTogether(folders, paths);
}

void PendingFile::syncTogether(const std::vector<PendingFile*>& files) {
    std::vector<int> descriptors;
    std::vector<std::filesystem::path> paths;
    for (const PendingFile* pending : files) {
        if (!pending->file_) continue;
        descriptors.push_back(pending->file_.get());
        paths.push_back(pending->temporaryPath_);
    }
    detail::syncFilesTogether(descriptors, paths);
    for (PendingFile* pending : files) pending->closeSynced();
}

std::optional<struct stat> PendingFile::commitExchanging(std::string_view name) {
    const std::string destinationName(name);
    const std::filesystem::path destination = folderPath_ / destinationName;
    takeOverAttributes(destinationName);
    finishWriting();
    OwnChangeMark mark(destination);
    if (calls::renameat2(folder_.get(), temporaryName_.c_str(), folder_.get(), destinationName.c_str(),
                         RENAME_EXCHANGE) != 0) {
        if (errno != EINVAL && errno != ENOENT) {
            throw FileError::fromErrno(errno, "replace", destination);
        }
        if (calls::renameat(folder_.get(), temporaryName_.c_str(), folder_.get(), destinationName.c_str()) != 0) {
            throw FileError::fromErrno(errno, "replace", destination);
        }
        committed_ = true;
        detail::syncFolder(folder_.get(), folderPath_);
        return std::nullopt;
    }
    committed_ = true;
    holdsSwappedOut_ = true;
    struct stat swapped {};
    std::optional<struct stat> result;
    if (::fstatat(folder_.get(), temporaryName_.c_str(), &swapped, AT_SYMLINK_NOFOLLOW) == 0) {
        result = swapped;
    }
    detail::syncFolder(folder_.get(), folderPath_);
    return result;
}

std::string PendingFile::readSwappedOut() const {
    FileDescriptor swapped(calls::openat(folder_.get(), temporaryName_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!holdsSwappedOut_ || !swapped) {
        throw FileError::fromErrno(holdsSwappedOut_ ? errno : ENOENT, "read", temporaryPath_, true);
    }
    return detail::readWholeFile(std::move(swapped), temporaryPath_);
}

}  // namespace tovu::platform
