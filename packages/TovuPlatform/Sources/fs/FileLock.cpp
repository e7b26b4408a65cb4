/*
 * Opens or creates the lock file and waits for an exclusive flock, which the open descriptor then
 * holds.
 */
#include "TovuPlatform/fs/FileLock.h"

#include "TovuPlatform/fs/FileCalls.h"
#include "TovuPlatform/fs/FileError.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace tovu::platform {

ExclusiveFileLock::ExclusiveFileLock(const std::filesystem::path& lockFile, mode_t mode)
    : descriptor_(calls::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode)) {
    if (!descriptor_) throw FileError::fromErrno(errno, "open the lock", lockFile);
    // The wait has no time limit; a signal that interrupts it only starts it again.
    while (::flock(descriptor_.get(), LOCK_EX) != 0) {
        if (errno != EINTR) throw FileError::fromErrno(errno, "lock", lockFile);
    }
}

}  // namespace tovu::platform
