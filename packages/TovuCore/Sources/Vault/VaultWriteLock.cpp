#include "TovuCore/Vault/VaultWriteLock.h"

#include "TovuCore/Vault/VaultLayout.h"
#include "TovuPlatform/crypto/Sha256.h"
#include "TovuPlatform/fs/FileCalls.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/Files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace tovu {
namespace {

std::string identity(const std::filesystem::path& vault) {
    struct stat status {};
    if (::stat(vault.c_str(), &status) == 0) {
        return std::to_string(status.st_dev) + "-" + std::to_string(status.st_ino);
    }
    return platform::sha256Hex(std::filesystem::absolute(vault).lexically_normal().string()).substr(0, 32);
}

std::filesystem::path lockFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
        return std::filesystem::path(runtime) / "tovu";
    }
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache == '/') {
        return std::filesystem::path(cache) / "tovu" / "locks";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr && *home == '/' ? home : "/tmp") / ".cache" / "tovu" / "locks";
}

// Failures that say the vault cannot hold a lock file (read-only, not ours to write, a state
// folder that is no folder), rather than that opening one failed.
bool cannotHoldOne(int error) {
    return error == EROFS || error == EACCES || error == EPERM || error == ENOENT || error == ENOTDIR || error == ELOOP;
}

// The vault's own lock file, opened without following a link; none when the vault cannot hold
// one. Throws FileError when it could but opening it failed (a full disk, an I/O error).
platform::FileDescriptor openInVault(const std::filesystem::path& vault) {
    const platform::FileDescriptor root(::open(vault.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root) return {};
    const std::string state(VaultLayout::stateFolderName);
    // A vault that cannot take the folder (it has it already, or is read-only) is tried as it is.
    ::mkdirat(root.get(), state.c_str(), 0755);
    const platform::FileDescriptor folder(
        ::openat(root.get(), state.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) return {};
    const std::string name(VaultWriteLock::lockFileName);
    platform::FileDescriptor file(
        platform::calls::openat(folder.get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file) return file;
    const int error = errno;
    if (!cannotHoldOne(error)) {
        throw platform::FileError::fromErrno(error, "open the lock", vault / VaultLayout::stateFolderName / name);
    }
    // flock needs no write access: a lock file another user made still serves.
    return platform::FileDescriptor(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace

std::filesystem::path VaultWriteLock::lockFile(const std::filesystem::path& vault) {
    return lockFolder() / (identity(vault) + ".lock");
}

VaultWriteLock::VaultWriteLock(const std::filesystem::path& vault) {
    // Each hold opens the lock file afresh, and flock excludes two open files of one file from
    // each other in one process as in two: the threads of this process wait for one another there.
    inVault_ = openInVault(vault);
    if (inVault_) {
        while (::flock(inVault_.get(), LOCK_EX) != 0) {
            if (errno != EINTR)
                throw platform::FileError::fromErrno(errno, "lock",
                                                     vault / VaultLayout::stateFolderName / lockFileName);
        }
        return;
    }
    const auto file = lockFile(vault);
    platform::createDirectories(file.parent_path(), 0700);
    fileLock_ = std::make_unique<platform::ExclusiveFileLock>(file, 0600);
}

VaultWriteLock::~VaultWriteLock() = default;

}  // namespace tovu
