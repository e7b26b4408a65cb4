/*
 * Reads, writes, moves and describes whole files through Linux system calls, reporting failures as
 * FileError. An atomic write opens the parent folder and passes its descriptor to
 * detail::writeAtomicallyAt, where a PendingFile takes the bytes before it gets the final name.
 * Moves that must not replace anything go through detail::renameIfFree, and the item queries end
 * in detail::itemInfoWithFlags. Functions that create, append to or rename a path themselves hold
 * an OwnChangeMark across the call, so that a stream watching from this process can recognise the
 * change.
 */
#include "TovuPlatform/fs/Files.h"

#include "TovuPlatform/fs/FileCalls.h"
#include "TovuPlatform/fs/FileCallsAt.h"
#include "TovuPlatform/fs/FileDescriptor.h"
#include "TovuPlatform/fs/OwnChanges.h"
#include "TovuPlatform/fs/PendingFile.h"
#include "TovuPlatform/queues/ConcurrentPerform.h"
#include "TovuPlatform/text/Utf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tovu::platform {
namespace {

// The double rounds: at about 1.7 billion seconds its steps are roughly 240 ns apart, so two close
// stamps can give equal Dates.
Date dateOf(const struct statx_timestamp& stamp) {
    return Date::fromUnix(static_cast<double>(stamp.tv_sec) + static_cast<double>(stamp.tv_nsec) / 1e9);
}

// The symbolic link case is reached only when the mode was read without following links. Sockets,
// pipes and devices end up as other.
ItemKind kindOf(mode_t mode) {
    if (S_ISREG(mode)) {
        return ItemKind::regularFile;
    }
    if (S_ISDIR(mode)) {
        return ItemKind::directory;
    }
    if (S_ISLNK(mode)) {
        return ItemKind::symbolicLink;
    }
    return ItemKind::other;
}

// Takes ownership of `fd`, which is closed on a throw too. Where the bytes land depends on how the
// caller opened it: appendToFile passes an O_APPEND descriptor of an existing file.
void writeNewFile(int fd, const std::filesystem::path& path, std::string_view bytes) {
    FileDescriptor file(fd);
    if (int error = file.writeAll(bytes); error != 0) {
        throw FileError::fromErrno(error, "write", path);
    }
    // Some file systems report a failed write only at close, so the result is checked here instead
    // of being left to the destructor.
    if (int error = file.close(); error != 0) {
        throw FileError::fromErrno(error, "write", path);
    }
}

}  // namespace

std::string readFile(const std::filesystem::path& path) {
    FileDescriptor file(calls::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) {
        throw FileError::fromErrno(errno, "read", path, true);
    }
    return detail::readWholeFile(std::move(file), path);
}

std::string detail::readWholeFile(FileDescriptor file, const std::filesystem::path& path) {
    std::string contents;
    struct stat status {};
    // The size is only a hint for reserving memory. It may be 0 for files with content, as under
    // /proc, or change during the read, so the loop runs until read returns 0.
    if (::fstat(file.get(), &status) == 0 && status.st_size > 0) {
        contents.reserve(static_cast<std::size_t>(status.st_size));
    }
    char buffer[64 * 1024];
    for (;;) {
        ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count == 0) {
            return contents;
        }
        if (count < 0) {
            // A signal interrupted the read before any byte arrived; nothing is lost by asking
            // again.
            if (errno == EINTR) {
                continue;
            }
            // A folder gets this far, because opening one with O_RDONLY succeeds and only the read
            // fails, with EISDIR.
            throw FileError::fromErrno(errno, "read", path, true);
        }
        contents.append(buffer, static_cast<std::size_t>(count));
    }
}

std::string readTextFile(const std::filesystem::path& path) {
    std::string text = readFile(path);
    if (!isWellFormedUTF8(text)) {
        throw FileError(FileErrorCode::unreadable, path, EILSEQ, "The file “" + path.string() + "” is not UTF-8 text.");
    }
    return text;
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    // A bare name such as "Plan.md" has an empty parent, which open would refuse, so the current
    // folder stands in for it.
    const std::filesystem::path folderPath = path.has_parent_path() ? path.parent_path() : ".";
    // O_PATH needs no read permission on the folder; the descriptor only serves as the base for
    // calls that name entries in it.
    FileDescriptor folder(calls::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        throw FileError::fromErrno(errno, "create a file in", folderPath);
    }
    detail::writeAtomicallyAt(folder.get(), folderPath, path.filename().native(), bytes, mode);
}

void detail::writeAtomicallyAt(int folder, const std::filesystem::path& folderPath, const std::string& name,
                               std::string_view bytes, mode_t mode) {
    // Until commitReplacing runs, the bytes are not under `name`, so a throw from write leaves the
    // old file as it was.
    PendingFile file(folder, folderPath, mode);
    file.write(bytes);
    file.commitReplacing(name);
}

void appendToFile(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    // A second round is for a file that another writer created meanwhile. Something that still
    // cannot be opened after that, such as a dangling symbolic link, is reported.
    for (int round = 0;; ++round) {
        // Made before the open and once per round, so its destructor records the state after the
        // bytes are written and the descriptor is closed.
        OwnChangeMark mark(path);
        // Without O_CREAT a missing file shows up as ENOENT and takes the atomic path below.
        // O_APPEND puts each write at the current end, even if another process has appended since
        // the open.
        const int fd = calls::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd >= 0) {
            writeNewFile(fd, path, bytes);
            return;
        }
        // With a dangling link, round 0 gets ENOENT, commitIfFree finds the name taken, and round
        // 1 gets ENOENT again and throws here instead of looping.
        if (errno != ENOENT || round > 0) {
            throw FileError::fromErrno(errno, "append to", path);
        }
        // A missing file appears whole, so a crash never leaves it with a partial first line.
        PendingFile file(path.parent_path(), mode);
        file.write(bytes);
        if (file.commitIfFree(path.filename().native())) {
            return;
        }
    }
}

void createFileExclusively(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    OwnChangeMark mark(path);
    // O_EXCL makes the existence check and the creation one step, and a symbolic link of that name
    // counts as taken even when it dangles. Unlike in writeFileAtomically, the name appears before
    // its bytes do.
    int fd = calls::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        throw FileError::fromErrno(errno, "create", path);
    }
    writeNewFile(fd, path, bytes);
}

bool moveItemIfFree(const std::filesystem::path& from, const std::filesystem::path& to) {
    return detail::renameIfFree(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), from, to);
}

// Each name is resolved against its folder descriptor, or the working directory for AT_FDCWD. The
// two paths serve the change mark and the error text, so they must name the same items as the
// descriptors do.
bool detail::renameIfFree(int fromFolder, const char* fromName, int toFolder, const char* toName,
                          const std::filesystem::path& fromPath, const std::filesystem::path& toPath) {
    OwnChangeMark mark(fromPath, toPath);
    if (calls::renameat2(fromFolder, fromName, toFolder, toName, RENAME_NOREPLACE) == 0) {
        return true;
    }
    // Saved at once, because the fstatat below may overwrite errno.
    int error = errno;
    if (error == EINVAL) {
        // Some network and FUSE file systems do not know the flag. Checking first keeps the
        // promise except against a racing writer, which those file systems cannot exclude.
        struct stat status {};
        const bool taken = ::fstatat(toFolder, toName, &status, AT_SYMLINK_NOFOLLOW) == 0;
        // Ends as EEXIST when the name is taken, 0 when the plain rename worked, or that rename's
        // errno. EINVAL also comes from moving a folder into itself; the plain rename then fails
        // the same way and is reported below.
        error = taken ? EEXIST : calls::renameat(fromFolder, fromName, toFolder, toName) == 0 ? 0 : errno;
    }
    if (error == EEXIST) {
        return false;
    }
    if (error != 0) {
        throw FileError::fromErrno(error, "move", fromPath);
    }
    return true;
}

void detail::syncFolder(int folder, const std::filesystem::path& path) {
    // Makes a rename itself durable. Some file systems refuse to sync a folder; the data is
    // already synced there and nothing more can be done, so that refusal is not a failure. The
    // folder is opened afresh from the descriptor, which may be O_PATH and so cannot be synced;
    // a folder this process may write in but not read cannot be opened so, and is not synced
    // either. Any other failure to open it leaves the rename unsynced and is reported.
    FileDescriptor opened(calls::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened) {
        if (errno == EACCES) return;
        throw FileError::fromErrno(errno, "sync", path);
    }
    if (calls::fsync(opened.get()) != 0 && errno != EINVAL && errno != EROFS) {
        throw FileError::fromErrno(errno, "sync", path);
    }
}

namespace {

// fsync of each at once; each one's errno, or 0.
std::vector<int> syncedAtOnce(const std::vector<int>& descriptors) {
    // One slot per descriptor lets the calls store results without a lock. errno belongs to the
    // thread, so it has to be read inside the callback, not after concurrentPerform.
    std::vector<int> errors(descriptors.size(), 0);
    concurrentPerform(descriptors.size(), [&](std::size_t index) {
        if (calls::fsync(descriptors[index]) != 0) errors[index] = errno;
    });
    return errors;
}

}  // namespace

// `paths` runs parallel to `files` and only names them in errors. All files are synced before the
// first error in index order is thrown, so one failure does not keep the others from being tried.
void detail::syncFilesTogether(const std::vector<int>& files, const std::vector<std::filesystem::path>& paths) {
    // Only a hint: the fsync that follows is what makes each file durable, whatever this did.
    for (const int file : files) (void)::sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WRITE);
    const auto errors = syncedAtOnce(files);
    for (std::size_t index = 0; index < errors.size(); ++index) {
        if (errors[index] != 0) throw FileError::fromErrno(errors[index], "sync", paths[index]);
    }
}

// Folders that may not be read are skipped, so positions in `descriptors` can differ from those in
// `folders`, and `indexes` maps them back. With three folders of which the second gives EACCES,
// `indexes` is {0, 2}, and an error at position 1 is reported for paths[2].
void detail::syncFoldersTogether(const std::vector<int>& folders, const std::vector<std::filesystem::path>& paths) {
    // Opened and judged as syncFolder opens and judges each.
    std::vector<FileDescriptor> opened;
    std::vector<int> descriptors;
    std::vector<std::size_t> indexes;
    for (std::size_t index = 0; index < folders.size(); ++index) {
        FileDescriptor folder(calls::openat(folders[index], ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder) {
            if (errno == EACCES) continue;
            throw FileError::fromErrno(errno, "sync", paths[index]);
        }
        // The number is taken before the move below empties `folder`. `opened` then keeps the
        // descriptor open until the syncs are done.
        descriptors.push_back(folder.get());
        indexes.push_back(index);
        opened.push_back(std::move(folder));
    }
    const auto errors = syncedAtOnce(descriptors);
    for (std::size_t index = 0; index < errors.size(); ++index) {
        if (errors[index] != 0 && errors[index] != EINVAL && errors[index] != EROFS)
            throw FileError::fromErrno(errors[index], "sync", paths[indexes[index]]);
    }
}

void moveItem(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!moveItemIfFree(from, to)) {
        throw FileError::fromErrno(EEXIST, "move an item to", to);
    }
}

void replaceItem(const std::filesystem::path& from, const std::filesystem::path& to) {
    OwnChangeMark mark(from, to);
    // A plain rename swaps the name in one step, so no moment exists at which `to` is missing. A
    // folder can only replace an empty folder.
    if (calls::renameat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str()) != 0) {
        throw FileError::fromErrno(errno, "move", from);
    }
}

// Tries the deepest folder first and climbs only on ENOENT. For "a/b/c" with only "a" present, the
// first mkdir fails, the recursion creates "a/b", and the second mkdir creates "c".
void createDirectories(const std::filesystem::path& path, mode_t mode) {
    OwnChangeMark mark(path);
    if (::mkdir(path.c_str(), mode) == 0) {
        return;
    }
    int error = errno;
    // The path checks end the climb at a root or an empty path, where no parent is left to create.
    if (error == ENOENT && path.has_relative_path() && path.parent_path() != path) {
        createDirectories(path.parent_path(), mode);
        if (::mkdir(path.c_str(), mode) == 0) {
            return;
        }
        error = errno;
    }
    // Also reached when another process made the folder meanwhile, or for "a/b/", whose
    // parent_path "a/b" the recursion has just created. stat follows links, so a link to a folder
    // is accepted.
    if (error == EEXIST) {
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            return;
        }
    }
    throw FileError::fromErrno(error, "create the folder", path);
}

bool itemExists(const std::filesystem::path& path) {
    struct stat status {};
    // Any lstat failure counts as absent, including a parent folder that may not be searched.
    return ::lstat(path.c_str(), &status) == 0;
}

ItemInfo itemInfo(const std::filesystem::path& path, SymbolicLinks links) {
    return detail::itemInfoAt(AT_FDCWD, path.c_str(), path, links);
}

ItemInfo detail::itemInfoAt(int folder, const char* name, const std::filesystem::path& path, SymbolicLinks links) {
    return itemInfoWithFlags(folder, name, links == SymbolicLinks::describe ? AT_SYMLINK_NOFOLLOW : 0, path);
}

ItemInfo detail::itemInfoOf(int descriptor, const std::filesystem::path& path) {
    // The empty name with AT_EMPTY_PATH asks about the descriptor itself, so the answer holds even
    // if the path now leads elsewhere.
    return itemInfoWithFlags(descriptor, "", AT_EMPTY_PATH, path);
}

ItemInfo detail::itemInfoWithFlags(int folder, const char* name, int flags, const std::filesystem::path& path) {
    struct statx status {};
    if (::statx(folder, name, flags, STATX_BASIC_STATS | STATX_BTIME, &status) != 0) {
        throw FileError::fromErrno(errno, "read the attributes of", path, true);
    }
    ItemInfo info;
    info.kind = kindOf(status.stx_mode);
    info.size = status.stx_size;
    // Drops the type bits and keeps setuid, setgid and sticky: 0100644 becomes 0644.
    info.permissions = status.stx_mode & 07777;
    info.identity = {makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino};
    info.modifiedAt = dateOf(status.stx_mtime);
    info.modifiedNanoseconds = status.stx_mtime.tv_sec * std::int64_t{1'000'000'000} + status.stx_mtime.tv_nsec;
    // Asking for the creation time does not ensure an answer; the returned mask tells whether the
    // field was filled.
    if (status.stx_mask & STATX_BTIME) {
        info.createdAt = dateOf(status.stx_btime);
    }
    return info;
}

}  // namespace tovu::platform
