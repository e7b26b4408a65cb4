/*
 * Exercises moving items to the trash against real folders, checking both the item under "files/"
 * and its record under "info/". Most tests run with HOME and XDG_DATA_HOME pointed into a
 * temporary directory, so the trash they use is their own. The item can be named by a path, or by
 * an open folder descriptor plus a name. The tests cover name clashes, names near the length
 * limit, symbolic links at several places, a second volume, and dropping the record once an item
 * has left the trash.
 */
#include "TovuPlatform/trash/Trash.h"

#include "TovuPlatform/fs/FileDescriptor.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuTestSupport/ScopedEnvironment.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <regex>

namespace tovu::platform {
namespace {

using tovu::testing::readFile;
using tovu::testing::ScopedEnvironment;
using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
namespace fs = std::filesystem;

// Returns what the command wrote to standard output, or an empty string if the pipe could not be
// opened. The exit status is dropped, so callers judge by the text alone; standard error is
// included only where the command redirects it.
std::string commandOutput(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    while (std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, count);
    ::pclose(pipe);
    return output;
}

// Members are initialised in declaration order, and both the environment and the trash path read
// the home directory, so it must stay first. GoogleTest builds a new fixture for each test, which
// gives each one an empty trash.
class HomeTrash : public ::testing::Test {
protected:
    TemporaryDirectory home;
    ScopedEnvironment environment{{{"HOME", home.path().native()}, {"XDG_DATA_HOME", (home / "data").native()}}};
    fs::path trash = home / "data" / "Trash";
};

TEST_F(HomeTrash, TrashedItemsLandInFilesWithTheirTrashInfo) {
    TemporaryDirectory vault;
    writeFile(vault / "Notes" / "Plan & Co.md", "first");
    // The "." component must not reach the record: the Path= checked below runs straight from
    // "Notes" to the file name.
    const fs::path landed = moveToTrash(vault / "Notes" / "." / "Plan & Co.md");
    EXPECT_EQ(landed, trash / "files" / "Plan & Co.md");
    EXPECT_EQ(readFile(landed), "first");
    EXPECT_FALSE(fs::exists(vault / "Notes" / "Plan & Co.md"));

    const std::string info = readFile(trash / "info" / "Plan & Co.md.trashinfo");
    // regex_match has to cover the whole file, so an extra key or a missing final newline fails.
    // The dot does not match a newline, which keeps the captured path to one line.
    const std::regex form("\\[Trash Info\\]\nPath=(.*)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(info, match, form)) << info;
    // Slashes stay as separators while the space becomes %20 and the ampersand %26.
    EXPECT_EQ(match[1].str(), (vault / "Notes").native() + "/Plan%20%26%20Co.md");
    struct stat status {};
    ASSERT_EQ(::stat((trash / "info" / "Plan & Co.md.trashinfo").c_str(), &status), 0);
    // The mask drops the file type bits; only the owner may read or write the record, which
    // reveals where the item came from.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // A second item of the same name takes the next free name; a folder goes whole.
    writeFile(vault / "Notes" / "Plan & Co.md", "second");
    // The number goes before the extension, so the trashed file keeps its type.
    EXPECT_EQ(moveToTrash(vault / "Notes" / "Plan & Co.md"), trash / "files" / "Plan & Co 2.md");
    writeFile(vault / "Folder" / "inside.txt", "x");
    EXPECT_EQ(readFile(moveToTrash(vault / "Folder") / "inside.txt"), "x");
}

// The info file is named after the item with ".trashinfo" added, so a long name is shortened in
// the trash (its Path= keeps the whole one) rather than refused with "File name too long".
TEST_F(HomeTrash, ANameThatFillsTheLimitIsTrashedUnderOneThatLeavesRoomForItsInfo) {
    TemporaryDirectory vault;
    std::string cjk;
    for (int i = 0; i < 82; ++i) cjk += "\xE6\xBC\xA2";  // 漢, 246 bytes
    // The names are 255, 249 and 255 bytes long. ".trashinfo" adds 10, so a name in the trash can
    // have at most 245 bytes for its record to fit in 255.
    const std::string names[] = {std::string(251, 'a') + ".pdf", cjk + ".md", std::string(255, 'b')};
    for (const std::string& name : names) {
        // Three copies of each name make the shortened names clash too, so the numbered ones must
        // also fit the limit.
        for (int copy = 1; copy <= 3; ++copy) {
            writeFile(vault / name, std::to_string(copy));
            const fs::path landed = moveToTrash(vault / name);
            EXPECT_EQ(readFile(landed), std::to_string(copy)) << name.size();
            const std::string infoName = landed.filename().native() + ".trashinfo";
            EXPECT_LE(infoName.size(), 255u);
            const std::string info = readFile(trash / "info" / infoName);
            std::string recorded;
            // Builds the expected Path= byte by byte. These names hold only ASCII letters and dots
            // besides the CJK character, so escaping the bytes from 0x80 up is enough: E6 BC A2
            // becomes %E6%BC%A2.
            for (const unsigned char byte : name) {
                recorded += byte < 0x80 ? std::string(1, static_cast<char>(byte)) : fmt::format("%{:02X}", byte);
            }
            EXPECT_NE(info.find("Path=" + vault.path().native() + "/" + recorded + "\n"), std::string::npos) << info;
        }
    }
    // Three names with three copies each leave nine entries, so no copy replaced an earlier one.
    EXPECT_EQ(std::distance(fs::directory_iterator(trash / "files"), fs::directory_iterator()), 9);
}

TEST_F(HomeTrash, TrashCliSeesTheItems) {
    if (::system("command -v trash-list >/dev/null 2>&1") != 0) GTEST_SKIP() << "trash-cli is not installed";
    TemporaryDirectory vault;
    writeFile(vault / "Zoë plan.md", "text");
    writeFile(vault / "sub" / "b.png", "png");
    moveToTrash(vault / "Zoë plan.md");
    moveToTrash(vault / "sub" / "b.png");
    const std::string listed = commandOutput("trash-list 2>&1");
    // The leading space and the newline pin the match to a full path at the end of a listed line,
    // not a part of a longer one.
    EXPECT_NE(listed.find(" " + (vault / "Zoë plan.md").native() + "\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find(" " + (vault / "sub" / "b.png").native() + "\n"), std::string::npos) << listed;
}

TEST_F(HomeTrash, ALinkIsTrashedItselfAndAMissingItemIsAnError) {
    TemporaryDirectory vault;
    writeFile(vault / "target.md", "kept");
    fs::create_symlink(vault / "target.md", vault / "link.md");
    const fs::path landed = moveToTrash(vault / "link.md");
    // is_symlink looks at the entry itself, so this fails if the target had been moved or copied
    // in place of the link.
    EXPECT_TRUE(fs::is_symlink(landed));
    EXPECT_EQ(readFile(vault / "target.md"), "kept");

    try {
        moveToTrash(vault / "absent.md");
        FAIL() << "expected an error";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileErrorCode::noSuchFile);
    }
    EXPECT_FALSE(fs::is_empty(trash / "files"));
    // A failed move must leave no record behind, or the trash would list an item it does not hold.
    EXPECT_FALSE(fs::exists(trash / "info" / "absent.md.trashinfo"));
}

TEST_F(HomeTrash, AHomeTrashThatIsALinkIsNotUsed) {
    TemporaryDirectory elsewhere;
    // The parent has to exist before the link can be created in it.
    fs::create_directories(home / "data");
    fs::create_directory_symlink(elsewhere.path(), trash);
    TemporaryDirectory vault;
    writeFile(vault / "a.md", "a");
    EXPECT_THROW(moveToTrash(vault / "a.md"), FileError);
    EXPECT_TRUE(fs::exists(vault / "a.md"));
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

// The item of a held folder goes, also once the folder's path leads elsewhere; a trash whose
// "files/" was replaced by a link is not written through.
TEST_F(HomeTrash, TheItemOfAHeldFolderGoesAndNoTrashFolderIsFollowed) {
    TemporaryDirectory vault;
    TemporaryDirectory outside;
    writeFile(vault / "Notes" / "Plan.md", "inside");
    writeFile(vault / "Notes" / "Other.md", "other");
    writeFile(outside / "Plan.md", "outside");
    writeFile(outside / "Other.md", "outside other");
    // The descriptor stands for the directory itself, not its path, so it still reaches the same
    // folder after the rename below.
    const FileDescriptor held(::open((vault / "Notes").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(held);
    fs::rename(vault / "Notes", vault / "Moved");
    fs::create_directory_symlink(outside.path(), vault / "Notes");

    // By now the path in the third argument leads to the outside folder. The item must be taken
    // through the descriptor and the name, which the contents "inside" prove.
    const fs::path landed = moveToTrash(held.get(), "Plan.md", vault / "Notes" / "Plan.md");
    EXPECT_EQ(landed, trash / "files" / "Plan.md");
    EXPECT_EQ(readFile(landed), "inside");
    EXPECT_FALSE(fs::exists(vault / "Moved" / "Plan.md"));
    EXPECT_EQ(readFile(outside / "Plan.md"), "outside");

    TemporaryDirectory elsewhere;
    // This also deletes the item trashed above, so the second half starts with a link where
    // "files/" was.
    fs::remove_all(trash / "files");
    fs::create_directory_symlink(elsewhere.path(), trash / "files");
    EXPECT_THROW(moveToTrash(held.get(), "Other.md", vault / "Notes" / "Other.md"), FileError);
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    EXPECT_EQ(readFile(vault / "Moved" / "Other.md"), "other");
    EXPECT_EQ(readFile(outside / "Other.md"), "outside other");
}

// An item on another volume goes to that volume's own trash, with its path recorded relative to
// the volume's top folder.
TEST_F(HomeTrash, ItemsOnAnotherVolumeUseThatVolumesTrash) {
    const fs::path volume = "/dev/shm";
    struct stat volumeStatus {
    }, homeStatus{};
    // Different st_dev values mean different file systems; without a second writable one there is
    // nothing to test.
    if (::stat(volume.c_str(), &volumeStatus) != 0 || ::stat(home.path().c_str(), &homeStatus) != 0 ||
        volumeStatus.st_dev == homeStatus.st_dev || ::access(volume.c_str(), W_OK) != 0) {
        GTEST_SKIP() << "no second writable volume";
    }
    const fs::path ownTrash = volume / (".Trash-" + std::to_string(::getuid()));
    // This trash lies outside the temporary home and may hold the user's own items, so the folder
    // is removed at the end only if it was absent here.
    const bool existed = fs::exists(ownTrash);
    char pattern[] = "/dev/shm/tovu-trash-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    // mkdtemp rewrites the X characters in place, so the buffer holds the real name only after the
    // call.
    const fs::path folder = pattern;
    writeFile(folder / "x y.md", "x");

    const fs::path landed = moveToTrash(folder / "x y.md");
    EXPECT_EQ(landed.parent_path(), ownTrash / "files");
    const fs::path info = ownTrash / "info" / (landed.filename().native() + ".trashinfo");
    // The newline before Path= anchors the value at its start, so an absolute path would not
    // match.
    EXPECT_NE(readFile(info).find("\nPath=" + folder.filename().native() + "/x%20y.md\n"), std::string::npos);

    fs::remove(landed);
    fs::remove(info);
    fs::remove_all(folder);
    if (!existed) fs::remove_all(ownTrash);
}

TEST_F(HomeTrash, TellsWhatLiesInTheTrashAndForgetsWhatLeftIt) {
    TemporaryDirectory vault;
    writeFile(vault / "Plan.md", "plan");
    EXPECT_FALSE(isInsideTrash(vault / "Plan.md"));
    const fs::path landed = moveToTrash(vault / "Plan.md");
    EXPECT_TRUE(isInsideTrash(landed));
    EXPECT_EQ(trashFolders(vault / "Plan.md").front(), trash / "files");
    EXPECT_NE(commandOutput("trash-list").find((vault / "Plan.md").native()), std::string::npos);

    // Moving the item out by a plain rename leaves its record behind. The next call gets the path
    // the item had in the trash, although nothing lies there any more, and removes that record.
    fs::rename(landed, vault / "Plan.md");
    forgetTrashedItem(landed);
    EXPECT_FALSE(fs::exists(trash / "info" / "Plan.md.trashinfo"));
    EXPECT_EQ(commandOutput("trash-list").find((vault / "Plan.md").native()), std::string::npos);
    forgetTrashedItem(vault / "Plan.md");  // outside the trash: nothing happens
    EXPECT_TRUE(fs::exists(vault / "Plan.md"));
}

}  // namespace
}  // namespace tovu::platform
