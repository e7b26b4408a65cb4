#include "TovuCore/Vault/VaultWriteLock.h"

#include "TovuTestSupport/ScopedEnvironment.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace tovu {
namespace {

namespace fs = std::filesystem;

// Whether another open file of the lock can take it now: what a process of another login, with
// a runtime folder of its own, would find.
bool lockableByAnother(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return taken;
}

// The lock lives with the vault, so writers whose runtime folders differ exclude each other; a
// vault that cannot hold it still locks, on the runtime folder.
TEST(VaultWriteLock, ExcludesWritersOfEveryLoginThroughTheVaultsOwnLockFile) {
    testing::TemporaryDirectory folder;
    const fs::path vault = folder / "Vault";
    fs::create_directories(vault);
    const testing::ScopedEnvironment environment({{"XDG_RUNTIME_DIR", (folder / "runtime").string()}});
    const fs::path lock = vault / ".tovu" / std::string(VaultWriteLock::lockFileName);
    {
        const VaultWriteLock held(vault);
        ASSERT_TRUE(fs::exists(lock));
        EXPECT_FALSE(lockableByAnother(lock));
    }
    EXPECT_TRUE(lockableByAnother(lock));

    const fs::path blocked = folder / "Blocked";
    fs::create_directories(blocked);
    testing::writeFile(blocked / ".tovu", "not a folder");
    {
        const VaultWriteLock held(blocked);
        EXPECT_FALSE(lockableByAnother(VaultWriteLock::lockFile(blocked)));
    }
    EXPECT_TRUE(lockableByAnother(VaultWriteLock::lockFile(blocked)));
}

}  // namespace
}  // namespace tovu
