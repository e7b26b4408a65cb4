/*
 * Tests the basic file operations on a real file system: reading, atomic writing, appending,
 * creating, moving, making folders and describing items. Failures are caught by fileErrorOf, so
 * that a test can tell a missing file from an unreadable or already existing one. After atomic
 * writes, holdsPendingFile looks for a leftover temporary file. One test forks a writer and kills
 * it, using that same temporary file as the sign that a write has begun.
 */
#include "TovuPlatform/fs/Files.h"

#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace tovu::platform {
namespace {

using tovu::testing::readFile;
using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
namespace fs = std::filesystem;

// Returns a copy of the caught error so that a test can check its code, number and path together;
// an exception of another type passes through. When nothing is thrown, the test is marked as
// failed but goes on with a placeholder error.
template <typename Operation>
FileError fileErrorOf(Operation operation) {
    try {
        operation();
    } catch (const FileError& error) {
        return error;
    }
    ADD_FAILURE() << "expected a FileError";
    return FileError(FileErrorCode::unwritable, {}, 0, "none");
}

// Looks at the names directly in the folder, not in its subfolders. A pending file is known by its
// prefix alone.
bool holdsPendingFile(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(".tovu-pending-")) {
            return true;
        }
    }
    return false;
}

TEST(Files, ReadingTellsAMissingFileFromOneThatCannotBeRead) {
    TemporaryDirectory folder;
    // The length is given because a string built from the bare literal would stop at the NUL after
    // 4 characters: 4 + 1 + 8 + 1 makes 14.
    std::string bytes("line\0with NUL\n", 14);
    writeFile(folder / "note.md", bytes);
    EXPECT_EQ(tovu::platform::readFile(folder / "note.md"), bytes);
    // The comma operator writes the empty file first and then yields its path as the argument.
    EXPECT_EQ(tovu::platform::readFile((writeFile(folder / "empty", ""), folder / "empty")), "");

    FileError missing = fileErrorOf([&] { tovu::platform::readFile(folder / "absent.md"); });
    EXPECT_TRUE(missing.isMissing());
    EXPECT_EQ(missing.errorNumber(), ENOENT);
    EXPECT_EQ(missing.path(), folder / "absent.md");

    fs::create_directory(folder / "folder.md");
    // Linux lets a folder be opened for reading and fails only the read, with EISDIR, so this
    // reaches a failure after a successful open.
    FileError unreadable = fileErrorOf([&] { tovu::platform::readFile(folder / "folder.md"); });
    EXPECT_EQ(unreadable.code(), FileErrorCode::unreadable);
    EXPECT_EQ(unreadable.errorNumber(), EISDIR);
}

TEST(Files, AtomicWriteReplacesContentWithTheAskedPermissionsAndLeavesNothingBehind) {
    TemporaryDirectory folder;
    // Being longer, the old content would leave its tail behind if the file were overwritten in
    // place without being cut.
    writeFile(folder / "state.json", "old content that is longer than the new one");
    writeFileAtomically(folder / "state.json", "new", 0600);
    EXPECT_EQ(readFile(folder / "state.json"), "new");
    EXPECT_EQ(itemInfo(folder / "state.json").permissions, 0600u);
    EXPECT_FALSE(holdsPendingFile(folder.path()));

    FileError error = fileErrorOf([&] { writeFileAtomically(folder / "missing" / "x.json", "x"); });
    EXPECT_TRUE(error.isMissing());
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

TEST(Files, AtomicWriteKeepsTheModeOwnerAndGroupOfTheFileItReplaces) {
    TemporaryDirectory folder;
    const fs::path file = folder / "note.md";
    // The 0444 round shows that the old file need not be writable: a rename needs write permission
    // on the folder, not on the file it replaces.
    for (const mode_t mode : {0600u, 0640u, 0664u, 0444u}) {
        writeFile(file, "old");
        // Set with chmod because the umask does not apply to it; under a umask of 022, creating a
        // file with 0664 would give 0644.
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        writeFileAtomically(file, "new");
        EXPECT_EQ(readFile(file), "new");
        EXPECT_EQ(itemInfo(file).permissions, mode) << std::oct << mode;
    }
    // Asked for a private file, the replacement is private whatever the old one was.
    ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
    writeFileAtomically(file, "private", 0600);
    EXPECT_EQ(itemInfo(file).permissions, 0600u);

    // A new file gets the mode asked for, less the umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The umask can only be read by setting it, hence the pair of calls above. With a mask of 027,
    // for example, 0644 becomes 0640.
    writeFileAtomically(folder / "new.md", "new");
    EXPECT_EQ(itemInfo(folder / "new.md").permissions, 0644u & ~mask);

    // Owner and group are kept where the process may set them: always as root.
    struct stat status {};
    if (::geteuid() == 0) {
        // The numbers need not belong to any account. A file newly created by root would get root
        // as its owner, so finding 4242 afterwards shows that the ids were carried over.
        ASSERT_EQ(::chown(file.c_str(), 4242, 4343), 0);
        writeFileAtomically(file, "owned");
        ASSERT_EQ(::stat(file.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, 4242u);
        EXPECT_EQ(status.st_gid, 4343u);
    }
    EXPECT_FALSE(holdsPendingFile(folder.path()));
}

TEST(Files, AtomicWriteOntoAFolderFailsAndCleansUp) {
    TemporaryDirectory folder;
    fs::create_directory(folder / "taken");
    writeFile(folder / "taken" / "inside", "kept");
    // A regular file cannot be renamed over a folder, so the write must fail, and take its pending
    // file away with it.
    EXPECT_THROW(writeFileAtomically(folder / "taken", "text"), FileError);
    EXPECT_EQ(readFile(folder / "taken" / "inside"), "kept");
    EXPECT_FALSE(holdsPendingFile(folder.path()));
}

// A writer killed at any moment must leave the old file or the new one, never a blend or a
// truncated file. The child rewrites a large file over and over; it is killed while a write is
// under way (its pending file exists).
TEST(Files, AWriterKilledMidWriteLeavesOldOrNewContent) {
    TemporaryDirectory folder;
    const fs::path target = folder / "big.md";
    const std::string oldContent(1 << 20, 'o');
    // The two contents differ in both letter and length, 1 MiB against 24 MiB, so a blend or a cut
    // file equals neither. The large size also keeps each write going long enough to be
    // interrupted.
    const std::string newContent(24 << 20, 'n');
    // Kill at growing delays, so that some rounds hit the first write and others a later one.
    for (int delayInMilliseconds : {0, 1, 5, 20, 80, 200}) {
        // Puts the old content back for each round, since the last child may have left the new
        // one.
        writeFileAtomically(target, oldContent);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The loop has no end of its own; SIGKILL cannot be caught, so the killed child runs
            // no cleanup.
            for (;;) {
                writeFileAtomically(target, newContent);
            }
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The deadline keeps the test from hanging if no pending file ever appears.
        while (!holdsPendingFile(folder.path()) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayInMilliseconds));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Makes sure that the child was still running when the signal came and had not exited by
        // itself.
        ASSERT_TRUE(WIFSIGNALED(status));

        std::string content = tovu::platform::readFile(target);
        EXPECT_TRUE(content == oldContent || content == newContent)
            << "killed after " << delayInMilliseconds << " ms: " << content.size() << " bytes of a mix";
        // A leftover pending file would make the next round's wait end at once, before its own
        // child had begun to write.
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            if (entry.path() != target) {
                fs::remove(entry.path());  // the killed writer's pending file
            }
        }
    }
}

TEST(Files, AppendCreatesOnlyAMissingFile) {
    TemporaryDirectory folder;
    appendToFile(folder / "journal.log", "one\n", 0600);
    appendToFile(folder / "journal.log", "two\n");
    EXPECT_EQ(readFile(folder / "journal.log"), "one\ntwo\n");
    // The second append names no mode and the file stays 0600: the mode matters only when the file
    // is created.
    EXPECT_EQ(itemInfo(folder / "journal.log").permissions, 0600u);

    fs::create_directory(folder / "taken.log");
    writeFile(folder / "taken.log" / "inside", "kept");
    // Only a missing file may lead to creating one. EISDIR means that the name is taken, so it has
    // to reach the caller.
    EXPECT_EQ(fileErrorOf([&] { appendToFile(folder / "taken.log", "line\n"); }).errorNumber(), EISDIR);
    EXPECT_EQ(readFile(folder / "taken.log" / "inside"), "kept");

    EXPECT_TRUE(fileErrorOf([&] { appendToFile(folder / "none" / "j.log", "x"); }).isMissing());

    // A dangling symbolic link has the name but cannot be opened: reported, and left as it is.
    fs::create_symlink(folder / "nowhere.log", folder / "dangling.log");
    EXPECT_TRUE(fileErrorOf([&] { appendToFile(folder / "dangling.log", "x"); }).isMissing());
    EXPECT_TRUE(fs::is_symlink(folder / "dangling.log"));
    EXPECT_FALSE(fs::exists(folder / "nowhere.log"));
}

TEST(Files, ExclusiveCreateAndMoveNeverReplace) {
    TemporaryDirectory folder;
    writeFile(folder / "a.md", "A");
    writeFile(folder / "b.md", "B");
    fs::create_directory(folder / "dir");

    EXPECT_EQ(fileErrorOf([&] { createFileExclusively(folder / "a.md", "new"); }).code(), FileErrorCode::alreadyExists);
    EXPECT_EQ(fileErrorOf([&] { moveItem(folder / "a.md", folder / "b.md"); }).code(), FileErrorCode::alreadyExists);
    EXPECT_EQ(fileErrorOf([&] { moveItem(folder / "a.md", folder / "dir"); }).code(), FileErrorCode::alreadyExists);
    // Where moveItem throws for a taken name, moveItemIfFree returns false.
    EXPECT_FALSE(moveItemIfFree(folder / "b.md", folder / "a.md"));
    EXPECT_EQ(readFile(folder / "a.md"), "A");
    EXPECT_EQ(readFile(folder / "b.md"), "B");

    // Names differ by letter case only: distinct names, so the move goes through.
    moveItem(folder / "a.md", folder / "A.md");
    EXPECT_EQ(readFile(folder / "A.md"), "A");
    EXPECT_FALSE(fs::exists(folder / "a.md"));

    createFileExclusively(folder / "c.md", "C", 0600);
    EXPECT_EQ(readFile(folder / "c.md"), "C");

    // Unlike moveItem, this call does replace: "B" is gone, b.md holds "C", and the name c.md is
    // free, which the last check uses as its missing source.
    replaceItem(folder / "c.md", folder / "b.md");
    EXPECT_EQ(readFile(folder / "b.md"), "C");
    EXPECT_TRUE(fileErrorOf([&] { moveItem(folder / "c.md", folder / "d.md"); }).isMissing());
}

TEST(Files, CreateDirectoriesMakesMissingParentsAndRefusesAFileInTheWay) {
    TemporaryDirectory folder;
    createDirectories(folder / "a" / "b" / "c", 0700);
    EXPECT_EQ(itemInfo(folder / "a" / "b" / "c").kind, ItemKind::directory);
    // Checks a folder in the middle of the path: the mode applies to the parents made on the way,
    // not just to the last folder.
    EXPECT_EQ(itemInfo(folder / "a" / "b").permissions, 0700u);
    createDirectories(folder / "a" / "b");  // already there

    writeFile(folder / "file", "x");
    // mkdir gives EEXIST for a folder and a file alike, so the two have to be told apart: the
    // folder above was accepted, the file is refused.
    EXPECT_EQ(fileErrorOf([&] { createDirectories(folder / "file"); }).code(), FileErrorCode::alreadyExists);
    EXPECT_EQ(readFile(folder / "file"), "x");
}

TEST(Files, ItemInfoGivesIdentityKindAndDates) {
    TemporaryDirectory folder;
    writeFile(folder / "a.md", "12345");
    writeFile(folder / "b.md", "");
    ItemInfo a = itemInfo(folder / "a.md");
    EXPECT_EQ(a.kind, ItemKind::regularFile);
    EXPECT_EQ(a.size, 5u);
    EXPECT_NE(a.identity, itemInfo(folder / "b.md").identity);
    EXPECT_NEAR(a.modifiedAt.unixSeconds(), Date::now().unixSeconds(), 60);
    // The creation time is optional, and the check is skipped where there is none. One second of
    // slack allows for small differences between the two times.
    if (a.createdAt) {
        EXPECT_LE(a.createdAt->unixSeconds(), a.modifiedAt.unixSeconds() + 1);
    }

    // Two times a few nanoseconds apart, which a Date's double cannot tell apart.
    const struct timespec times[2] = {{1700000000, 5}, {1700000000, 7}};
    // Near 1.7 billion seconds a double moves in steps of about 240 nanoseconds, so 5 and 7 fall
    // together. The first time is that of access and the second that of modification, so a result
    // ending in 5 would mean that the wrong one was read.
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "a.md").c_str(), times, 0), 0);
    EXPECT_EQ(itemInfo(folder / "a.md").modifiedNanoseconds, 1700000000'000000007);

    moveItem(folder / "a.md", folder / "moved.md");
    // A rename changes the name and not the file, so the identity taken before the move still
    // matches.
    EXPECT_EQ(itemInfo(folder / "moved.md").identity, a.identity);

    fs::create_symlink("moved.md", folder / "link");
    fs::create_symlink("nowhere", folder / "dangling");
    EXPECT_EQ(itemInfo(folder / "link").kind, ItemKind::symbolicLink);
    EXPECT_EQ(itemInfo(folder / "link", SymbolicLinks::follow).identity, a.identity);
    // A dangling link exists in the sense that its name is taken, although following it finds
    // nothing.
    EXPECT_TRUE(itemExists(folder / "dangling"));
    EXPECT_FALSE(itemExists(folder / "absent"));
    EXPECT_THROW(itemInfo(folder / "absent"), FileError);
}

TEST(Files, ReadsTextOnlyWhenItIsUTF8) {
    TemporaryDirectory directory;
    writeFile(directory / "text.md", "café\n");
    // The byte E9 announces a three-byte UTF-8 sequence, but a newline follows instead of a
    // continuation byte, so the text is invalid.
    writeFile(directory / "bytes.md", std::string_view("caf\xE9\n"));
    EXPECT_EQ(readTextFile(directory / "text.md"), "café\n");
    // Bytes that are not UTF-8 give unreadable, which keeps them apart from the absent file on the
    // next line.
    EXPECT_EQ(fileErrorOf([&] { readTextFile(directory / "bytes.md"); }).code(), FileErrorCode::unreadable);
    EXPECT_EQ(fileErrorOf([&] { readTextFile(directory / "none.md"); }).code(), FileErrorCode::noSuchFile);
}

}  // namespace
}  // namespace tovu::platform
