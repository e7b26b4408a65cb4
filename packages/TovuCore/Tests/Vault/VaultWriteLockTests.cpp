#include "TovuCore/Vault/VaultWriteLock.h"

#include "TovuTestSupport/ScopedEnvironment.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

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

// Threads of one process exclude each other as processes do, with nothing kept per vault between
// holds: a second hold, through either spelling of the vault, waits until the first lets go.
TEST(VaultWriteLock, ThreadsOfOneProcessWaitForEachOther) {
    testing::TemporaryDirectory folder;
    const testing::ScopedEnvironment environment({{"XDG_RUNTIME_DIR", (folder / "runtime").string()}});
    fs::create_directories(folder / "Vault");
    fs::create_directories(folder / "Blocked");
    testing::writeFile(folder / "Blocked" / ".tovu", "not a folder");
    for (const char* name : {"Vault", "Blocked"}) {
        SCOPED_TRACE(name);
        const fs::path vault = folder / name;
        std::atomic<bool> second = false;
        std::optional<VaultWriteLock> held(std::in_place, vault);
        std::thread waiting([&] {
            const VaultWriteLock again(folder / "Vault" / ".." / name);
            second = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(second) << "a second hold went in while the first was held";
        held.reset();
        waiting.join();
        EXPECT_TRUE(second);
    }
}

}  // namespace
}  // namespace tovu
