#pragma once

#include "TovuPlatform/fs/FileDescriptor.h"
#include "TovuPlatform/fs/FileLock.h"

#include <filesystem>
#include <memory>
#include <string_view>

namespace tovu {

// The lock every writer of a vault's files holds from its revision check to its rename, so that a
// check and the replacement it allows are one step against the other writers of the vault: other
// threads and other processes, whoever runs them and whatever their runtime folder (an flock on
// "write.lock" in the vault's ".tovu" state folder, which lives with the vault, taken through an
// open file of each hold's own, so that it excludes the threads of one process as well).
//
// Contract:
// - The lock file is made when missing; neither ".tovu" nor the file is ever followed as a link.
//   A vault where it can be neither made nor opened (read-only, say) locks on
//   "$XDG_RUNTIME_DIR/tovu/<vault identity>.lock" instead (the cache folder when that is unset),
//   which excludes only the writers of this login: callers that replace files check what they
//   replaced as well.
// - The identity is the vault folder's device and inode, so two spellings of one folder share
//   the lock. A vault that cannot be looked at locks by its standardized path instead.
// - Holding is exclusive and blocking; not re-entrant: a thread that holds it must not take it
//   again. Hold it only around the file-system steps, never across hooks or the journal. The
//   note store's writes hold it across their note-history step (the version of the text they
//   replace), which is safe because the history never takes it.
class VaultWriteLock {
public:
    explicit VaultWriteLock(const std::filesystem::path& vault);
    ~VaultWriteLock();
    VaultWriteLock(const VaultWriteLock&) = delete;
    VaultWriteLock& operator=(const VaultWriteLock&) = delete;

    static constexpr std::string_view lockFileName = "write.lock";

    // The lock file for a vault where the vault's own cannot be had (its folder is made when needed).
    static std::filesystem::path lockFile(const std::filesystem::path& vault);

private:
    platform::FileDescriptor inVault_;  // closing it releases the lock
    std::unique_ptr<platform::ExclusiveFileLock> fileLock_;
};

}  // namespace tovu
