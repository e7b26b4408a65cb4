#include "TovuPlatform/fs/BeneathRoot.h"
#include "TovuPlatform/fs/FileCopy.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/PendingFile.h"

#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace tovu::platform {
namespace {

using tovu::testing::readFile;
using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
namespace fs = std::filesystem;

long peakResidentKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::int64_t bytesOnDisk(const fs::path& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return static_cast<std::int64_t>(status.st_blocks) * 512;
}

// A sparse file of 2 GiB with a few bytes at its start, middle and end.
fs::path sparseFile(const fs::path& folder) {
    const auto path = folder / "sparse.img";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    for (const auto offset : {0LL, 1LL << 30, (2LL << 30) - 4}) {
        ::pwrite(fd, "data", 4, offset);
    }
    ::close(fd);
    return path;
}

// Both copies, the plain one and the one beneath a root, keep holes, content and a bounded
// footprint, whatever the file's size.
TEST(FileCopy, ASparseFileIsCopiedInBoundedMemoryWithItsHolesKept) {
    TemporaryDirectory folder;
    const auto source = sparseFile(folder.path());
    const long before = peakResidentKiB();
    copyFileExclusively(source, folder / "plain.img", 0600);
    const BeneathRoot root(folder.path());
    root.place("sparse.img").copyTree(root.place("tree.img"));
    EXPECT_LT(peakResidentKiB() - before, 16 * 1024) << "KiB more at the peak";
    for (const char* copy : {"plain.img", "tree.img"}) {
        SCOPED_TRACE(copy);
        EXPECT_EQ(fs::file_size(folder / copy), fs::file_size(source));
        EXPECT_LT(bytesOnDisk(folder / copy), 1 << 20);
        const int fd = ::open((folder / copy).c_str(), O_RDONLY);
        char bytes[4] = {};
        for (const auto offset : {0LL, 1LL << 30, (2LL << 30) - 4}) {
            ASSERT_EQ(::pread(fd, bytes, 4, offset), 4);
            EXPECT_EQ(std::string(bytes, 4), "data") << offset;
        }
        ::close(fd);
    }
    EXPECT_EQ(fs::status(folder / "plain.img").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(FileCopy, ACopyNeverReplacesAndNamesTheFileThatFailed) {
    TemporaryDirectory folder;
    writeFile(folder / "a.txt", "a");
    writeFile(folder / "b.txt", "b");
    EXPECT_THROW(copyFileExclusively(folder / "a.txt", folder / "b.txt"), FileError);
    EXPECT_EQ(readFile(folder / "b.txt"), "b");
    try {
        copyFileExclusively(folder / "missing.txt", folder / "c.txt");
        ADD_FAILURE() << "a missing file was copied";
    } catch (const FileError& error) {
        EXPECT_NE(std::string(error.what()).find("missing.txt"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(fs::exists(folder / "c.txt"));
}

// An exchange leaves what it replaced readable and tells its status, so that a writer can see
// that the file it read was replaced meanwhile; the swapped-out file goes with the pending one.
TEST(FileCopy, AnExchangeShowsWhatItReplaced) {
    TemporaryDirectory folder;
    writeFile(folder / "note.md", "read");
    struct stat read {};
    ::stat((folder / "note.md").c_str(), &read);
    writeFile(folder / "other.md", "written meanwhile");
    fs::rename(folder / "other.md", folder / "note.md");
    {
        PendingFile pending(folder.path(), 0644);
        pending.write("mine");
        const auto replaced = pending.commitExchanging("note.md");
        ASSERT_TRUE(replaced);
        EXPECT_NE(replaced->st_ino, read.st_ino);
        EXPECT_EQ(pending.readSwappedOut(), "written meanwhile");
    }
    EXPECT_EQ(readFile(folder / "note.md"), "mine");
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        entries += entry.path().filename() == "note.md" ? 0 : 1;
    EXPECT_EQ(entries, 0u);

    PendingFile fresh(folder.path(), 0644);
    fresh.write("new");
    EXPECT_FALSE(fresh.commitExchanging("new.md"));
    EXPECT_EQ(readFile(folder / "new.md"), "new");
}

}  // namespace
}  // namespace tovu::platform
