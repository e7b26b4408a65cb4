#include "TovuPlatform/fs/PendingFile.h"

#include "TovuPlatform/fs/FileCalls.h"
#include "TovuPlatform/fs/FileCallsAt.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/FreeNames.h"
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
    create(mode, {});
}

PendingFile::PendingFile(int folder, std::filesystem::path folderPath, mode_t mode, std::string_view preferredName)
    : folder_(::fcntl(folder, F_DUPFD_CLOEXEC, 0)), folderPath_(folderOrCurrent(std::move(folderPath))), mode_(mode) {
    if (!folder_) {
        throw FileError::fromErrno(errno, "create a file in", folderPath_);
    }
    create(mode, preferredName);
}

void PendingFile::create(mode_t mode, std::string_view preferredName) {
    folderLock_ = PendingFolderLock(folder_.get());
    // The leading dot keeps the file out of folder listings while it is being written.
    for (bool preferred = !preferredName.empty();; preferred = false) {
        temporaryName_ =
            preferred ? std::string(preferredName) : fmt::format("{}{:016x}", temporaryPrefix, randomNumber());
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
    written_ = detail::itemInfoOf(file_.get(), temporaryPath_);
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

void PendingFile::takeOverAttributes(const struct stat& replaced) {
    // As takeOverAttributes(name) does, from the status the writer read, on the temporary by its
    // name: a batch's files are closed once they are synced.
    const char* name = temporaryName_.c_str();
    if (::fchownat(folder_.get(), name, replaced.st_uid, replaced.st_gid, AT_SYMLINK_NOFOLLOW) != 0 &&
        ::fchownat(folder_.get(), name, static_cast<uid_t>(-1), replaced.st_gid, AT_SYMLINK_NOFOLLOW) != 0) {
        // Neither may be given away here: the file stays this process's, as a new one would.
    }
    mode_t mode = replaced.st_mode & 0777;
    if ((mode_ & 077) == 0) mode &= ~static_cast<mode_t>(077);
    if (::fchmodat(folder_.get(), name, mode, 0) != 0) throw FileError::fromErrno(errno, "write", temporaryPath_);
}

int PendingFile::exchange(const std::string& name) const {
    return calls::renameat2(folder_.get(), temporaryName_.c_str(), folder_.get(), name.c_str(), RENAME_EXCHANGE) == 0
               ? 0
               : errno;
}

bool PendingFile::nameHolds(const std::string& name, const struct stat& identity) const {
    struct stat status {};
    return ::fstatat(folder_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           status.st_dev == identity.st_dev && status.st_ino == identity.st_ino;
}

bool PendingFile::holds(const struct stat& identity, const std::optional<std::string_view>& bytes) const {
    // The identity first, without opening anything: a writer that replaces by rename always
    // changes it, and the check that sends a changed file back should take as little time as can be.
    struct stat status {};
    if (::fstatat(folder_.get(), temporaryName_.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode) || status.st_dev != identity.st_dev || status.st_ino != identity.st_ino) {
        return false;
    }
    if (!bytes) return true;
    // The same file may have been written in place since it was read.
    if (static_cast<std::size_t>(status.st_size) != bytes->size()) return false;
    FileDescriptor held(
        calls::openat(folder_.get(), temporaryName_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!held) return false;
    try {
        return detail::readWholeFile(std::move(held), temporaryPath_) == *bytes;
    } catch (const FileError&) {
        return false;
    }
}

void PendingFile::readHeld() {
    heldBytes_.reset();
    FileDescriptor held(
        calls::openat(folder_.get(), temporaryName_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!held || ::fstat(held.get(), &status) != 0 || !S_ISREG(status.st_mode)) return;
    try {
        heldBytes_ = detail::readWholeFile(std::move(held), temporaryPath_);
    } catch (const FileError&) {
    }
}

PendingFile::CheckedOutcome PendingFile::commitChecked(std::string_view name, const ReadFile& read,
                                                       WhenReplacedChanged policy, bool syncingFolder) {
    const std::string destinationName(name);
    const std::filesystem::path destination = folderPath_ / destinationName;
    if (S_ISREG(read.status.st_mode)) takeOverAttributes(read.status);
    finishWriting();
    OwnChangeMark mark(destination);
    // What is dropped goes before the folder is synced; what is held stays until keepHeld or the end.
    const auto settled = [&](CheckedOutcome outcome) {
        if (holdsSwappedOut_ && (outcome == CheckedOutcome::replaced || outcome == CheckedOutcome::putBack)) {
            ::unlinkat(folder_.get(), temporaryName_.c_str(), 0);
            holdsSwappedOut_ = false;
        }
        if (syncingFolder) detail::syncFolder(folder_.get(), folderPath_);
        return outcome;
    };
    int error = exchange(destinationName);
    for (int attempt = 0; error == ENOENT; ++attempt) {
        // Nothing has the name any more: the file read was moved or removed meanwhile.
        if (policy == WhenReplacedChanged::putBack) return settled(CheckedOutcome::putBack);
        if (detail::renameIfFree(folder_.get(), temporaryName_.c_str(), folder_.get(), destinationName.c_str(),
                                 temporaryPath_, destination)) {
            committed_ = true;
            return settled(CheckedOutcome::replacedChanged);
        }
        // Something took the name since: that is what the new file replaces, checked as any.
        if (attempt == 8) throw FileError::fromErrno(EEXIST, "replace", destination);
        error = exchange(destinationName);
    }
    if (error == EINVAL) {
        // No exchange on this file system: the name is checked and then replaced, which keeps
        // the promise except against a writer that replaces it between the two steps.
        struct stat now {};
        const bool unchanged = ::fstatat(folder_.get(), destinationName.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                               now.st_dev == read.status.st_dev && now.st_ino == read.status.st_ino &&
                               now.st_size == read.status.st_size && now.st_mtim.tv_sec == read.status.st_mtim.tv_sec &&
                               now.st_mtim.tv_nsec == read.status.st_mtim.tv_nsec;
        if (!unchanged && policy == WhenReplacedChanged::putBack) return settled(CheckedOutcome::putBack);
        if (!unchanged) {
            FileDescriptor there(
                calls::openat(folder_.get(), destinationName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (there) {
                try {
                    heldBytes_ = detail::readWholeFile(std::move(there), destination);
                } catch (const FileError&) {
                }
            }
        }
        if (calls::renameat(folder_.get(), temporaryName_.c_str(), folder_.get(), destinationName.c_str()) != 0) {
            throw FileError::fromErrno(errno, "replace", destination);
        }
        committed_ = true;
        return settled(unchanged ? CheckedOutcome::replaced : CheckedOutcome::replacedChanged);
    }
    if (error != 0) throw FileError::fromErrno(error, "replace", destination);
    committed_ = true;
    holdsSwappedOut_ = true;
    if (holds(read.status, read.bytes)) return settled(CheckedOutcome::replaced);
    if (policy == WhenReplacedChanged::keepNew) {
        readHeld();
        return settled(CheckedOutcome::replacedChanged);
    }
    struct stat mine {};
    if (written_) {
        mine.st_dev = static_cast<dev_t>(written_->identity.device);
        mine.st_ino = static_cast<ino_t>(written_->identity.inode);
    }
    // Another writer replaced the new file while it had the name: what it wrote is newer than
    // the changed item, so it keeps the name. Sending the older item back would show it to a
    // reader of the name meanwhile, and a save made from that reading would cover the newer one.
    if (written_ && !nameHolds(destinationName, mine)) {
        readHeld();
        return settled(CheckedOutcome::putBackHoldingOther);
    }
    // Sent back at once: until then the name shows the new file, which it should not.
    if (const int back = exchange(destinationName); back != 0) {
        // The changed item stays held and the new file keeps the name: the caller keeps the
        // held one, so that nothing another writer wrote is lost.
        readHeld();
        return settled(CheckedOutcome::notPutBack);
    }
    if (written_ && holds(mine, std::nullopt)) return settled(CheckedOutcome::putBack);
    // What came out is not the new file: another writer replaced it while it had the name. That
    // version is newer than the one put back, so it takes the name again, and the older one
    // (which it may not hold everything of) stays held for the caller to keep.
    (void)exchange(destinationName);
    if (written_ && holds(mine, std::nullopt)) return settled(CheckedOutcome::putBack);
    readHeld();
    return settled(CheckedOutcome::putBackHoldingOther);
}

std::filesystem::path PendingFile::keepHeld(std::string_view name, const FreeNameOptions& options) {
    auto kept =
        moveToFreeName(folder_.get(), temporaryName_, temporaryPath_, folder_.get(), folderPath_, name, options);
    holdsSwappedOut_ = false;
    detail::syncFolder(folder_.get(), folderPath_);
    return kept;
}

}  // namespace tovu::platform
