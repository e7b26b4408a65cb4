#include "TovuCore/Vault/VaultTrash.h"

#include "TovuNetwork/Session/TovuNetwork.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/FreeNames.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/paths/StandardPaths.h"
#include "TovuPlatform/trash/Trash.h"

#include <unistd.h>

#include <string>

namespace tovu {

bool TestEnvironment::isRunningTests() { return TovuNetwork::isRunningTests(); }

std::optional<std::filesystem::path> VaultTrash::trash(const std::filesystem::path& item) {
    if (!TestEnvironment::isRunningTests()) return platform::moveToTrash(item);
    const std::filesystem::path source = platform::standardizedPath(item);
    const std::filesystem::path folder =
        platform::temporaryDirectory() / ("TovuTestTrash-" + std::to_string(::getpid()));
    platform::createDirectories(folder);
    // Claimed by a move that never replaces, so two removals of one name cannot collide.
    return platform::moveToFreeName(source, folder, source.filename().native(),
                                    {.numbering = platform::NameNumbering::afterName, .alsoTaken = {}});
}

}  // namespace tovu
