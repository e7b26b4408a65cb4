/*
 * Sorts a vault path into available, missing or unreadable by asking the file system, without
 * creating or changing anything.
 */
#include "TovuCore/Vault/VaultAvailability.h"

#include "TovuPlatform/fs/PathText.h"

#include <sys/stat.h>
#include <unistd.h>

namespace tovu {

VaultAvailability VaultAvailability::check(const std::filesystem::path& vault) {
    const std::filesystem::path path = platform::standardizedPath(vault);
    struct stat status {};
    // stat follows symbolic links, so a link to a folder counts as that folder and a dangling link
    // as missing.
    if (::stat(path.c_str(), &status) != 0) return missing;
    if (!S_ISDIR(status.st_mode)) return unreadable;
    return ::access(path.c_str(), R_OK) == 0 ? available : unreadable;
}

std::string_view VaultAvailability::explanation() const {
    switch (value_) {
        case missing:
            return "Folder not found";
        case unreadable:
            return "Folder can't be read";
        case available:
            break;
    }
    return "";
}

}  // namespace tovu
