#include "TovuCore/Vault/VaultWriteLock.h"

#include "TovuPlatform/crypto/Sha256.h"
#include "TovuPlatform/fs/Files.h"

#include <sys/stat.h>

#include <cstdlib>
#include <map>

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

std::shared_ptr<std::mutex> mutexFor(const std::string& key) {
    static std::mutex registryMutex;
    static auto* registry = new std::map<std::string, std::shared_ptr<std::mutex>>();
    std::lock_guard lock(registryMutex);
    auto& mutex = (*registry)[key];
    if (!mutex) mutex = std::make_shared<std::mutex>();
    return mutex;
}

}  // namespace

std::filesystem::path VaultWriteLock::lockFile(const std::filesystem::path& vault) {
    return lockFolder() / (identity(vault) + ".lock");
}

VaultWriteLock::VaultWriteLock(const std::filesystem::path& vault) {
    const auto file = lockFile(vault);
    mutex_ = mutexFor(file.string());
    held_ = std::unique_lock(*mutex_);
    platform::createDirectories(file.parent_path(), 0700);
    fileLock_ = std::make_unique<platform::ExclusiveFileLock>(file, 0600);
}

VaultWriteLock::~VaultWriteLock() = default;

}  // namespace tovu
