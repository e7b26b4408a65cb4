/*
 * Turns a relative path into a held folder descriptor plus a last name, then does the file work
 * with *at() calls on that pair. The text is split and checked first; its folders are then opened
 * in one openat2 call, or component by component when that call cannot serve or folders must be
 * made. The tree functions recurse the same way, handing down a descriptor and a name, while the
 * path beside them serves messages and own-change marks. Errors are taken from errno straight
 * after the failing call, since later calls may overwrite it. The one piece of shared mutable
 * state is the flag that forces the walk.
 */
#include "TovuPlatform/fs/BeneathRoot.h"

#include "TovuPlatform/fs/DirectoryListing.h"
#include "TovuPlatform/fs/FileCalls.h"
#include "TovuPlatform/fs/FileCallsAt.h"
#include "TovuPlatform/fs/FileCopy.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/OwnChanges.h"
#include "TovuPlatform/text/Utf.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace tovu::platform {

namespace detail {

// Splits by text alone, without touching the file system. The views returned point into the
// caller's text, which must outlive them. An empty result means the starting folder itself: "",
// "." and "./" all give it.
std::vector<std::string_view> checkedComponents(std::string_view relative) {
    auto refuse = [&](const char* why) {
        return FileError(FileErrorCode::invalidPath, std::string(relative), EINVAL,
                         std::string("The path “") + std::string(relative) + "” " + why + ".");
    };
    // The system calls take C strings, which end at the first NUL, so a name such as "a\0b" would
    // be checked whole but opened as "a".
    if (relative.find('\0') != std::string_view::npos) {
        throw refuse("contains a NUL character");
    }
    if (relative.starts_with('/')) {
        throw refuse("is absolute");
    }
    // Traced for "a//./b/": the pieces are "a", "", "." and "b", of which "a" and "b" are kept.
    // The trailing slash leaves nothing to read, so the loop ends there.
    std::vector<std::string_view> components;
    while (!relative.empty()) {
        std::size_t slash = relative.find('/');
        std::string_view component = relative.substr(0, slash);
        relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
        // Refused wherever it stands, even in "a/../b", which by its text would stay inside. Only
        // the exact name counts: "..." or "..a" is an ordinary component.
        if (component == "..") {
            throw refuse("leads out of its folder");
        }
        if (!component.empty() && component != ".") {
            components.push_back(component);
        }
    }
    return components;
}

FileError symbolicLinkError(const std::filesystem::path& path) {
    return FileError(FileErrorCode::symbolicLink, path, ELOOP,
                     "The path “" + path.string() + "” runs through a symbolic link.");
}

}  // namespace detail

// Gives either a descriptor with error 0, or an empty descriptor with an errno the caller must
// sort out: something missing, not a folder, or a call that cannot be used here. Links, escapes
// and other failures are thrown instead, so they can never lead to the fallback walk.
detail::BeneathOpening detail::openBeneath(int root, const std::filesystem::path& inside, int flags,
                                           const std::filesystem::path& path) {
    // Zeroed as a whole because openat2, unlike openat, fails with EINVAL on stray values, such as
    // a mode given without O_CREAT.
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0;; ++attempt) {
        FileDescriptor opened(calls::openat2(root, inside.c_str(), &how, sizeof how));
        if (opened) {
            return {std::move(opened), 0};
        }
        switch (errno) {
            case EAGAIN:  // a rename elsewhere raced the kernel's check, which it then will not trust
                // Attempts 0 to 7 go round again and the ninth gives up. It reports ENOSYS so that
                // the caller walks the path instead of failing over a busy file system.
                if (attempt < 8) continue;
                return {FileDescriptor(), ENOSYS};
            case ELOOP:
                throw symbolicLinkError(path);
            case EXDEV:
                throw FileError(FileErrorCode::invalidPath, path, EXDEV,
                                "The path “" + path.string() + "” leaves its folder.");
            case ENOENT:
            case ENOTDIR:
            case ENOSYS:
            case EPERM:  // a seccomp filter that does not know the call
            // The kernel's answer when the structure is larger than the one it knows and the extra
            // part is not zero; treated like a missing call.
            case E2BIG:
                return {FileDescriptor(), errno};
            default:
                throw FileError::fromErrno(errno, "open", path, true);
        }
    }
}

namespace {

// Relaxed ordering is enough: the flag only picks one of two routes and publishes no other data.
std::atomic<bool> alwaysWalk = false;

using detail::symbolicLinkError;

// Callers own and close the descriptor they get, so the root's own is never handed out, only a
// copy of it. F_DUPFD_CLOEXEC sets close-on-exec in the same step, leaving no moment at which a
// started program could inherit it.
FileDescriptor duplicate(int descriptor, const std::filesystem::path& path) {
    FileDescriptor copy(::fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
    if (!copy) {
        throw FileError::fromErrno(errno, "open", path, true);
    }
    return copy;
}

// Why `name` in `folder` could not be opened as a folder without following it.
FileError notAFolder(int folder, const std::string& name, int error, const std::filesystem::path& path) {
    struct stat status {};
    // Only picks the better message after a failure. The original error comes in as a parameter
    // because this call may change errno.
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
        return symbolicLinkError(path);
    }
    return FileError::fromErrno(error, "open", path, true);
}

// One component at a time, each opened with O_NOFOLLOW from the one before: for kernels without
// openat2, and for making missing folders on the way.
FileDescriptor walkToFolder(int root, const std::filesystem::path& rootPath,
                            const std::vector<std::string_view>& components, bool creating, mode_t mode,
                            bool missingIsEmpty = false) {
    // Starting from a copy lets every step replace and close the previous folder alike, and gives
    // the caller a descriptor of its own even when there are no components.
    FileDescriptor folder = duplicate(root, rootPath);
    std::filesystem::path path = rootPath;
    for (std::string_view component : components) {
        const std::string name(component);
        path /= name;
        for (int attempt = 0;; ++attempt) {
            FileDescriptor next(
                calls::openat(folder.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (next) {
                folder = std::move(next);
                break;
            }
            const int error = errno;
            // One attempt to create for each component. If the name is missing again on the second
            // opening, someone removed it meanwhile, and the error is reported rather than fought
            // over in an endless loop.
            if (error == ENOENT && creating && attempt == 0) {
                OwnChangeMark mark(path);
                // EEXIST is no failure, since another process may have made the folder first. The
                // opening that follows decides whether what stands there is a real folder.
                if (::mkdirat(folder.get(), name.c_str(), mode) != 0 && errno != EEXIST) {
                    throw FileError::fromErrno(errno, "create the folder", path);
                }
                continue;  // opened again, without following, whatever now has the name
            }
            // With O_DIRECTORY and O_NOFOLLOW together a link can show up as ENOTDIR, just as a
            // plain file does, so the name is looked at again to tell them apart.
            if (error == ENOTDIR || error == ELOOP) {
                throw notAFolder(folder.get(), name, error, path);
            }
            if (error == ENOENT && missingIsEmpty) return FileDescriptor();
            throw FileError::fromErrno(error, "open", path, true);
        }
    }
    return folder;
}

// Tries openat2 on the whole path first and sorts its result. With "a/b/c" where only "a" exists,
// ENOENT gives an empty descriptor if missingIsEmpty, an error if not, and with creating the walk,
// which starts again at the root and makes "b" and "c".
FileDescriptor openFolderBeneath(int root, const std::filesystem::path& rootPath,
                                 const std::vector<std::string_view>& components, bool creating, mode_t mode,
                                 bool missingIsEmpty = false) {
    if (components.empty()) {
        return duplicate(root, rootPath);
    }
    std::filesystem::path inside;
    for (std::string_view component : components) {
        inside /= component;
    }
    const std::filesystem::path path = rootPath / inside;
    if (alwaysWalk.load(std::memory_order_relaxed)) {
        return walkToFolder(root, rootPath, components, creating, mode, missingIsEmpty);
    }
    detail::BeneathOpening opened = detail::openBeneath(root, inside, O_PATH | O_DIRECTORY | O_CLOEXEC, path);
    if (opened.descriptor) {
        return std::move(opened.descriptor);
    }
    if (opened.error == ENOENT && !creating && missingIsEmpty) return FileDescriptor();
    // ENOTDIR is final even when creating, because a file in the way cannot be turned into a
    // folder.
    if (opened.error == ENOTDIR || (opened.error == ENOENT && !creating)) {
        throw FileError::fromErrno(opened.error, "open", path, true);
    }
    // Missing folders to make, or no openat2 on this kernel.
    return walkToFolder(root, rootPath, components, creating, mode, missingIsEmpty);
}

// `name` in `folder` opened as a folder to list, never through a link.
FileDescriptor openFolderToList(int folder, const char* name, const std::filesystem::path& path) {
    FileDescriptor opened(calls::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened) {
        const int error = errno;
        if (error == ENOTDIR || error == ELOOP) {
            throw notAFolder(folder, name, error, path);
        }
        throw FileError::fromErrno(error, "open", path, true);
    }
    return opened;
}

// Tries a plain unlink first, which removes files and links as themselves, and goes inside only
// when the kernel answers EISDIR. Each level keeps its folder open while it works below, so open
// descriptors grow with the depth of the tree.
void removeTreeAt(int folder, const char* name, const std::filesystem::path& path) {
    OwnChangeMark mark(path);
    if (::unlinkat(folder, name, 0) == 0) {
        return;
    }
    if (errno != EISDIR) {
        throw FileError::fromErrno(errno, "remove", path);
    }
    FileDescriptor inside = openFolderToList(folder, name, path);
    // The listing takes over `inside`, so a second descriptor is needed for removing the entries
    // by name. Both refer to the same folder even if its name is moved meanwhile.
    const int held = ::fcntl(inside.get(), F_DUPFD_CLOEXEC, 0);
    if (held < 0) {
        throw FileError::fromErrno(errno, "remove", path);
    }
    const FileDescriptor kept(held);
    for (const DirectoryEntry& entry : directoryEntries(std::move(inside), path)) {
        removeTreeAt(kept.get(), entry.name.c_str(), path / entry.name);
    }
    // Works only on an empty folder: an entry added after the listing makes this fail with
    // ENOTEMPTY, and the folder stays.
    if (::unlinkat(folder, name, AT_REMOVEDIR) != 0) {
        throw FileError::fromErrno(errno, "remove", path);
    }
}

// Chooses by the item's own type, links unfollowed, and makes each target in a way that fails if
// the name is taken: symlinkat, O_EXCL or mkdirat. An existing target is therefore never merged
// into or overwritten.
void copyTreeAt(int fromFolder, const char* fromName, const std::filesystem::path& fromPath, int toFolder,
                const char* toName, const std::filesystem::path& toPath) {
    struct stat status {};
    if (::fstatat(fromFolder, fromName, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        throw FileError::fromErrno(errno, "copy", fromPath, true);
    }
    OwnChangeMark mark(toPath);
    const mode_t permissions = status.st_mode & 07777;
    if (S_ISLNK(status.st_mode)) {
        // readlinkat writes no terminating NUL and returns the length. For a 5-byte target the
        // buffer holds 6, the call returns 5, and the resize drops the spare byte.
        std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
        const ssize_t length = ::readlinkat(fromFolder, fromName, target.data(), target.size());
        if (length < 0) {
            throw FileError::fromErrno(errno, "copy", fromPath, true);
        }
        target.resize(static_cast<std::size_t>(length));
        if (::symlinkat(target.c_str(), toFolder, toName) != 0) {
            throw FileError::fromErrno(errno, "create", toPath);
        }
        return;
    }
    if (S_ISREG(status.st_mode)) {
        FileDescriptor source(calls::openat(fromFolder, fromName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!source) {
            throw FileError::fromErrno(errno, "read", fromPath, true);
        }
        FileDescriptor copy(
            calls::openat(toFolder, toName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions));
        if (!copy) {
            throw FileError::fromErrno(errno, "create", toPath);
        }
        // In bounded chunks, holes kept: a large or sparse file costs no more memory than a small one.
        detail::copyContents(source.get(), copy.get(), fromPath, toPath);
        // Closed by hand because some file systems report a failed write only at close, which a
        // destructor could not pass on.
        if (int error = copy.close(); error != 0) {
            throw FileError::fromErrno(error, "write", toPath);
        }
        return;
    }
    // FIFOs, sockets and devices are refused with EINVAL; one anywhere in a tree ends the whole
    // copy there.
    if (!S_ISDIR(status.st_mode)) {
        throw FileError::fromErrno(EINVAL, "copy", fromPath, true);
    }
    FileDescriptor source = openFolderToList(fromFolder, fromName, fromPath);
    const FileDescriptor sourceHeld(::fcntl(source.get(), F_DUPFD_CLOEXEC, 0));
    if (!sourceHeld) {
        throw FileError::fromErrno(errno, "copy", fromPath, true);
    }
    // Open to the owner alone while it is filled: a source of 0555 would otherwise refuse its own
    // entries, and others see nothing until the final bits are set.
    if (::mkdirat(toFolder, toName, 0700) != 0) {
        throw FileError::fromErrno(errno, "create the folder", toPath);
    }
    // O_RDONLY rather than O_PATH, since fchmod on an O_PATH descriptor fails with EBADF.
    const FileDescriptor copy(calls::openat(toFolder, toName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!copy) {
        throw FileError::fromErrno(errno, "open", toPath);
    }
    for (const DirectoryEntry& entry : directoryEntries(std::move(source), fromPath)) {
        copyTreeAt(sourceHeld.get(), entry.name.c_str(), fromPath / entry.name, copy.get(), entry.name.c_str(),
                   toPath / entry.name);
    }
    // The folder's own bits last, so that a read-only folder could still be filled.
    if (::fchmod(copy.get(), permissions) != 0) {
        throw FileError::fromErrno(errno, "copy", toPath);
    }
}

}  // namespace

void detail::setBeneathRootWalks(bool walks) { alwaysWalk.store(walks, std::memory_order_relaxed); }

// The root is opened without O_NOFOLLOW, so a link at that path is followed; the refusal of links
// starts beneath it.
BeneathRoot::BeneathRoot(const std::filesystem::path& root)
    : root_(root), descriptor_(calls::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {
    if (!descriptor_) {
        throw FileError::fromErrno(errno, "open the folder", root, true);
    }
}

// For "a//./b/c.txt" the folder opened is "a/b", the name is "c.txt" and the path is
// root/a/b/c.txt. The last name is not looked at here; each operation on the Place meets it for
// itself.
BeneathRoot::Place BeneathRoot::place(std::string_view relative, Folders folders, mode_t folderMode) const {
    std::vector<std::string_view> components = detail::checkedComponents(relative);
    std::filesystem::path path = root_;
    for (std::string_view component : components) {
        path /= component;
    }
    if (components.empty()) {
        return Place(duplicate(descriptor_.get(), root_), {}, std::move(path));
    }
    const std::string name(components.back());
    components.pop_back();
    FileDescriptor folder =
        openFolderBeneath(descriptor_.get(), root_, components, folders == Folders::create, folderMode);
    return Place(std::move(folder), name, std::move(path));
}

std::string normalizedRelativePath(std::string_view relative) {
    std::string normalized;
    for (std::string_view component : detail::checkedComponents(relative)) {
        if (!normalized.empty()) normalized += '/';
        normalized += component;
    }
    return normalized;
}

// Unlike place(), this resolves the last component too, so it has to be a folder and, with
// Folders::create, is made like the ones before it.
FileDescriptor BeneathRoot::folder(std::string_view relative, Folders folders, mode_t folderMode) const {
    return openFolderBeneath(descriptor_.get(), root_, detail::checkedComponents(relative), folders == Folders::create,
                             folderMode);
}

// The mode of 0 is never used, as nothing is created. Only absence gives the empty descriptor; a
// file or a link on the way still throws.
FileDescriptor BeneathRoot::folderIfPresent(std::string_view relative) const {
    return openFolderBeneath(descriptor_.get(), root_, detail::checkedComponents(relative), false, 0, true);
}

void BeneathRoot::createDirectories(std::string_view relative, mode_t mode) const {
    // place() makes the parents and createDirectory() the last folder. For an empty path there is
    // no name, and the call does nothing.
    place(relative, Folders::create, mode).createDirectory(mode);
}

FileDescriptor BeneathRoot::Place::open(int flags, mode_t mode) const {
    FileDescriptor file(calls::openat(folder(), nameOrSelf(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file) {
        const int error = errno;
        if (error == ELOOP) {
            throw symbolicLinkError(path_);
        }
        throw FileError::fromErrno(error, (flags & O_ACCMODE) == O_RDONLY ? "read" : "write", path_,
                                   (flags & O_ACCMODE) == O_RDONLY);
    }
    return file;
}

std::string BeneathRoot::Place::readFile() const { return detail::readWholeFile(open(O_RDONLY), path_); }

std::string BeneathRoot::Place::readTextFile() const {
    std::string text = readFile();
    if (!isWellFormedUTF8(text)) {
        throw FileError(FileErrorCode::unreadable, path_, EILSEQ,
                        "The file “" + path_.string() + "” is not UTF-8 text.");
    }
    return text;
}

void BeneathRoot::Place::writeFileAtomically(std::string_view bytes, mode_t mode) const {
    // An empty name means the held folder itself, which a file cannot be renamed over. It is
    // caught before any temporary file is made.
    if (name_.empty()) {
        throw FileError::fromErrno(EISDIR, "write", path_);
    }
    detail::writeAtomicallyAt(folder(), path_.parent_path(), name_, bytes, mode);
}

// O_EXCL makes the check and the creation one step, so of two processes creating the same name
// just one succeeds. Even a link that points nowhere counts as taken.
void BeneathRoot::Place::createFileExclusively(std::string_view bytes, mode_t mode) const {
    OwnChangeMark mark(path_);
    FileDescriptor file(
        calls::openat(folder(), nameOrSelf(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file) {
        throw FileError::fromErrno(errno, "create", path_);
    }
    if (int error = file.writeAll(bytes); error != 0) {
        throw FileError::fromErrno(error, "write", path_);
    }
    if (int error = file.close(); error != 0) {
        throw FileError::fromErrno(error, "write", path_);
    }
}

void BeneathRoot::Place::createDirectory(mode_t mode) const {
    if (name_.empty()) {
        return;  // the held folder itself
    }
    OwnChangeMark mark(path_);
    if (::mkdirat(folder(), name_.c_str(), mode) == 0) {
        return;
    }
    const int error = errno;
    struct stat status {};
    // Creating first and looking only after EEXIST leaves no gap between check and creation. A
    // folder counts as success, whatever its mode; a link is refused even if it leads to a folder.
    if (error == EEXIST && ::fstatat(folder(), name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(status.st_mode)) {
            return;
        }
        if (S_ISLNK(status.st_mode)) {
            throw symbolicLinkError(path_);
        }
    }
    throw FileError::fromErrno(error, "create the folder", path_);
}

void BeneathRoot::Place::remove() const {
    OwnChangeMark mark(path_);
    if (::unlinkat(folder(), nameOrSelf(), 0) == 0) {
        return;
    }
    int error = errno;
    // Linux answers EISDIR when a folder is unlinked as a file, so it is tried again as a folder.
    // If that fails too, its errno is the one reported: for a folder with entries, ENOTEMPTY
    // instead of EISDIR.
    if (error == EISDIR && ::unlinkat(folder(), nameOrSelf(), AT_REMOVEDIR) == 0) {
        return;
    }
    if (error == EISDIR) {
        error = errno;
    }
    throw FileError::fromErrno(error, "remove", path_);
}

void BeneathRoot::Place::removeAll() const { removeTreeAt(folder(), nameOrSelf(), path_); }

void BeneathRoot::Place::copyTree(const Place& to) const {
    copyTreeAt(folder(), nameOrSelf(), path_, to.folder(), to.nameOrSelf(), to.path_);
}

bool BeneathRoot::Place::moveIfFree(const Place& to) const {
    return detail::renameIfFree(folder(), nameOrSelf(), to.folder(), to.nameOrSelf(), path_, to.path_);
}

void BeneathRoot::Place::replace(const Place& to) const {
    // The mark names both ends, since a rename changes the old place as well as the new one.
    OwnChangeMark mark(path_, to.path_);
    if (calls::renameat(folder(), nameOrSelf(), to.folder(), to.nameOrSelf()) != 0) {
        throw FileError::fromErrno(errno, "move", path_);
    }
}

bool BeneathRoot::Place::exists() const {
    struct stat status {};
    // Any failure of the lookup reads as false, not just a missing name. A link counts as existing
    // even when its target does not.
    return ::fstatat(folder(), nameOrSelf(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

ItemInfo BeneathRoot::Place::info() const { return detail::itemInfoAt(folder(), nameOrSelf(), path_); }

void BeneathRoot::Place::syncFolder() const { detail::syncFolder(folder(), path_.parent_path()); }

}  // namespace tovu::platform
