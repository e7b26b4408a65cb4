#include "TovuCore/Vault/VaultTrash.h"

#include "TovuNetwork/Session/TovuNetwork.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/FreeNames.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/paths/StandardPaths.h"
#include "TovuPlatform/trash/Trash.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <utility>

namespace tovu {

bool TestEnvironment::isRunningTests() { return TovuNetwork::isRunningTests(); }

namespace {

std::filesystem::path testTrash() {
    return platform::temporaryDirectory() / ("TovuTestTrash-" + std::to_string(::getpid()));
}

// A test run's trash goes with its process: test programs trash thousands of items, and a folder
// left per process would fill the temporary folder run after run. Each folder used is kept (tests
// move the temporary folder about) with the process that made it: a forked child that exits
// removes its own folders, not its parent's.
void removeAtExit(const std::filesystem::path& trash) {
    struct Made {
        std::mutex lock;
        std::set<std::pair<pid_t, std::filesystem::path>> folders;
    };
    static Made* const made = [] {
        auto* kept = new Made;  // never destroyed: the exit handler below still reads it
        std::atexit([] {
            const std::lock_guard guard(made->lock);
            for (const auto& [owner, folder] : made->folders) {
                if (owner != ::getpid()) continue;
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
            }
        });
        return kept;
    }();
    const std::lock_guard guard(made->lock);
    made->folders.emplace(::getpid(), trash);
}

// The item `name` of a held folder, moved whatever that folder's path leads to meanwhile.
std::filesystem::path trashAt(int folder, const std::string& name, const std::filesystem::path& path) {
    if (!TestEnvironment::isRunningTests()) return platform::moveToTrash(folder, name, path);
    const std::filesystem::path trash = testTrash();
    removeAtExit(trash);
    platform::createDirectories(trash);
    const platform::FileDescriptor held(::open(trash.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!held) throw platform::FileError::fromErrno(errno, "open the folder", trash, true);
    // Claimed by a move that never replaces, so two removals of one name cannot collide.
    return platform::moveToFreeName(folder, name, path, held.get(), trash, name,
                                    {.numbering = platform::NameNumbering::afterName, .alsoTaken = {}});
}

}  // namespace

std::optional<std::filesystem::path> VaultTrash::trash(const std::filesystem::path& item) {
    const std::filesystem::path source = platform::standardizedPath(std::filesystem::absolute(item));
    const platform::FileDescriptor folder(::open(source.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) throw platform::FileError::fromErrno(errno, "trash", source, true);
    return trashAt(folder.get(), source.filename().native(), source);
}

std::optional<std::filesystem::path> VaultTrash::trash(const platform::BeneathRoot::Place& item) {
    if (item.name().empty()) throw platform::FileError::fromErrno(EINVAL, "trash", item.path());
    return trashAt(item.folder(), item.name(), item.path());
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
