#pragma once

#include "TovuPlatform/fs/FileDescriptor.h"

#include <sys/types.h>

#include <filesystem>

namespace tovu::platform {

// An exclusive flock on a lock file, held for the life of the object, so that processes taking
// turns at a load-modify-save of shared files do not lose each other's changes.
//
// Contract:
// - The lock file is created (with `mode`) when missing; its folder must exist. It is never
//   removed: removing it would let two holders lock two different files of one name.
// - Blocks until the lock is granted; throws FileError when the file cannot be opened or locked.
// - flock locks belong to the open file: two objects in one process on one file exclude each
//   other too, so callers that also need a thread lock take that first.
class ExclusiveFileLock {
public:
    explicit ExclusiveFileLock(const std::filesystem::path& lockFile, mode_t mode = 0600);
    ~ExclusiveFileLock() = default;
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

private:
    FileDescriptor descriptor_;  // closing it releases the lock
};

}  // namespace tovu::platform
