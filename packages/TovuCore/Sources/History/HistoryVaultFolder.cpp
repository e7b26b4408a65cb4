/*
 * Makes history folders only while the vault itself is present.
 */
#include "TovuCore/History/HistoryVaultFolder.h"

#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/Files.h"

#include <sys/stat.h>

#include <cerrno>

namespace tovu::HistoryVaultFolder {

void createInside(const std::filesystem::path& vault, const std::filesystem::path& folder) {
    struct stat status {};
    // `stat` follows symbolic links, so a link to a folder counts as one; a plain file at the
    // vault's path is reported as ENOENT too.
    if (::stat(vault.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        throw platform::FileError::fromErrno(ENOENT, "create the folder", folder);
    }
    platform::createDirectories(folder);
}

}  // namespace tovu::HistoryVaultFolder
