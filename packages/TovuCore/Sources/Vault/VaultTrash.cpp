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

namespace {

std::filesystem::path testTrash() {
    return platform::temporaryDirectory() / ("TovuTestTrash-" + std::to_string(::getpid()));
}

}  // namespace

std::optional<std::filesystem::path> VaultTrash::trash(const std::filesystem::path& item) {
    if (!TestEnvironment::isRunningTests()) return platform::moveToTrash(item);
    const std::filesystem::path source = platform::standardizedPath(item);
    const std::filesystem::path folder = testTrash();
    platform::createDirectories(folder);
    // Claimed by a move that never replaces, so two removals of one name cannot collide.
    return platform::moveToFreeName(source, folder, source.filename().native(),
                                    {.numbering = platform::NameNumbering::afterName, .alsoTaken = {}});
}

std::vector<std::filesystem::path> VaultTrash::trashFolders(const std::filesystem::path& item) {
    if (!TestEnvironment::isRunningTests()) return platform::trashFolders(item);
    return {testTrash()};
}

void VaultTrash::tookOut(const std::filesystem::path& formerLocation) {
    if (!TestEnvironment::isRunningTests()) platform::forgetTrashedItem(formerLocation);
}

bool VaultTrash::isInsideTrash(const std::filesystem::path& item) {
    if (!TestEnvironment::isRunningTests()) return platform::isInsideTrash(item);
    return platform::itemExists(item) && platform::relativePathBelow(item, testTrash()).has_value();
}

}  // namespace tovu
