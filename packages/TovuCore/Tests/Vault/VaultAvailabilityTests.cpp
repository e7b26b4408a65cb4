/*
 * Checks how a vault path is classed as available, missing or unreadable, and where trashed vault
 * items go while tests run. The availability cases build real folders and files and compare the
 * value that check returns for each path. The trash cases point TMPDIR at a directory of their own
 * before trashing anything, then look there for a folder whose name ends in the process id. The
 * last case forks, so that the end of a whole process can be watched from outside.
 */
#include "TovuCore/Vault/VaultAvailability.h"
#include "TovuCore/Vault/VaultTrash.h"

#include "TovuPlatform/fs/FileError.h"
#include "TovuTestSupport/ScopedEnvironment.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tovu {
namespace {

using tovu::testing::readFile;
using tovu::testing::ScopedEnvironment;
using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
namespace fs = std::filesystem;

// A trailing slash or a "." part does not change the answer. A plain file at the path counts as
// unreadable, since something is there, but a path below that file counts as missing, just like
// one that was never created.
TEST(VaultAvailability, ChecksTheFolder) {
    TemporaryDirectory parent;
    fs::create_directory(parent / "Vault");
    writeFile(parent / "file", "x");
    const std::pair<fs::path, VaultAvailability> cases[] = {
        {parent / "Vault", VaultAvailability::available},
        {parent / "Vault/", VaultAvailability::available},
        {parent / "Vault" / "." / "", VaultAvailability::available},
        {parent / "absent", VaultAvailability::missing},
        {parent / "file", VaultAvailability::unreadable},
        {parent / "file" / "below", VaultAvailability::missing},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(VaultAvailability::check(path), expected) << path;

    EXPECT_TRUE(VaultAvailability(VaultAvailability::available).isAvailable());
    EXPECT_EQ(VaultAvailability(VaultAvailability::available).explanation(), "");
    EXPECT_EQ(VaultAvailability(VaultAvailability::missing).explanation(), "Folder not found");
    EXPECT_EQ(VaultAvailability(VaultAvailability::unreadable).explanation(), "Folder can't be read");
}

TEST(VaultAvailability, AFolderWithoutReadPermissionIsUnreadable) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    TemporaryDirectory parent;
    fs::create_directory(parent / "Vault");
    ::chmod((parent / "Vault").c_str(), 0300);
    // Mode 0300 keeps write and search permission but drops read, so the folder exists and yet its
    // entries can't be listed. Mode 0700 comes back afterwards because a recursive removal has to
    // list the folder.
    EXPECT_EQ(VaultAvailability::check(parent / "Vault"), VaultAvailability::unreadable);
    ::chmod((parent / "Vault").c_str(), 0700);
}

TEST(VaultTrash, UnderATestRunnerTheTrashIsAPrivateTemporaryFolder) {
    ASSERT_TRUE(TestEnvironment::isRunningTests());
    TemporaryDirectory temporary;
    TemporaryDirectory home;
    ScopedEnvironment environment({{"TMPDIR", temporary.path().native()},
                                   {"HOME", home.path().native()},
                                   {"XDG_DATA_HOME", (home / "data").native()}});
    TemporaryDirectory vault;
    writeFile(vault / "Plan.md", "one");
    const auto first = VaultTrash::trash(vault / "Plan.md");
    writeFile(vault / "Plan.md", "two");
    // The name is taken by the first item, so the second gets a number after the whole file name,
    // extension included: "Plan.md 2".
    const auto second = VaultTrash::trash(vault / "Plan.md");

    const fs::path folder = temporary / ("TovuTestTrash-" + std::to_string(::getpid()));
    EXPECT_EQ(first, folder / "Plan.md");
    EXPECT_EQ(second, folder / "Plan.md 2");
    EXPECT_EQ(readFile(folder / "Plan.md 2"), "two");
    // HOME and XDG_DATA_HOME point into a fresh directory, so a trash made in the user's data
    // folder would show up here.
    EXPECT_FALSE(fs::exists(home / "data"));

    // The second call moved the file away, so the source is absent now, which is an exception and
    // not an empty result.
    EXPECT_THROW(VaultTrash::trash(vault / "Plan.md"), platform::FileError);
}

TEST(VaultTrash, AProcessTakesItsTestTrashWithItWhenItExits) {
    TemporaryDirectory temporary;
    ScopedEnvironment environment({{"TMPDIR", temporary.path().native()}});
    TemporaryDirectory vault;
    writeFile(vault / "Plan.md", "one");
    // The child inherits TMPDIR but has its own process id, so its trash folder is named after the
    // child, which is why the last check uses that id.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // std::exit runs exit handlers and static destructors but does not unwind this stack. The
    // child's copies of the temporary directories are therefore not destroyed, and the parent can
    // still inspect the folders. Status 3 marks a trash call that gave no existing item.
    if (child == 0) {
        const auto moved = VaultTrash::trash(vault / "Plan.md");
        // Seen here, the item is in the trash; the exit below must take the folder away.
        std::exit(moved && fs::exists(*moved) ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(vault / "Plan.md"));
    EXPECT_FALSE(fs::exists(temporary / ("TovuTestTrash-" + std::to_string(child))));
}

}  // namespace
}  // namespace tovu
