/*
 * Runs directoryEntries on real temporary folders, through both ways of calling it: with a path,
 * and with a descriptor the caller has already opened. The tests cover the kind reported for
 * links, the error code for each sort of unusable path, a listing too long for one read, and a
 * folder removed while open. Each test fills a fresh TemporaryDirectory, so it can compare against
 * an exact set of names.
 */
#include "TovuPlatform/fs/DirectoryListing.h"

#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <map>
#include <set>

namespace tovu::platform {
namespace {

using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
namespace fs = std::filesystem;

TEST(DirectoryListing, ListsNamesWithTheKindOfTheEntryItself) {
    TemporaryDirectory folder;
    writeFile(folder / "a.md", "a");
    writeFile(folder / ".hidden", "h");
    fs::create_directory(folder / "sub");
    // One link leads to a folder and the other to nothing, yet both must be listed as
    // symbolicLink: the target plays no part in the kind.
    fs::create_symlink("sub", folder / "link");
    fs::create_symlink("nowhere", folder / "dangling");

    std::map<std::string, ItemKind> kinds;
    // Keying by name makes the comparison independent of the order in which the kernel returns
    // entries. An entry for "." or ".." would be an extra key and fail it.
    for (const auto& entry : directoryEntries(folder.path())) kinds[entry.name] = entry.kind;
    const std::map<std::string, ItemKind> expected = {
        {".hidden", ItemKind::regularFile}, {"a.md", ItemKind::regularFile}, {"dangling", ItemKind::symbolicLink},
        {"link", ItemKind::symbolicLink},   {"sub", ItemKind::directory},
    };
    EXPECT_EQ(kinds, expected);
}

TEST(DirectoryListing, RefusesWhatIsNoReadableFolder) {
    TemporaryDirectory folder;
    writeFile(folder / "file", "x");
    fs::create_directory(folder / "sub");
    fs::create_symlink("sub", folder / "link");

    const auto codeOf = [](const fs::path& path, SymbolicLinks links) {
        try {
            directoryEntries(path, links);
        } catch (const FileError& error) {
            return error.code();
        }
        // No check below expects this code, so a call that wrongly succeeds fails its comparison.
        return FileErrorCode::unwritable;  // stands for "no error" here
    };
    EXPECT_EQ(codeOf(folder / "absent", SymbolicLinks::follow), FileErrorCode::noSuchFile);
    EXPECT_EQ(codeOf(folder / "file", SymbolicLinks::follow), FileErrorCode::noSuchFile);
    EXPECT_EQ(codeOf(folder / "link", SymbolicLinks::describe), FileErrorCode::symbolicLink);
    // Without a second argument the link is followed, so the same path that was refused under
    // describe now gives the empty list of "sub".
    EXPECT_TRUE(directoryEntries(folder / "link").empty());
}

TEST(DirectoryListing, ListsAFolderTooLargeForOneReadAndOneRemovedWhileOpen) {
    TemporaryDirectory folder;
    // Several hundred kilobytes of entries take many reads of the kernel's listing.
    std::set<std::string> written;
    for (int i = 0; i < 4000; ++i) {
        const std::string name = "a note with a rather long name to fill the listing " + std::to_string(i) + ".md";
        writeFile(folder / name, "");
        written.insert(name);
    }
    // A multiset keeps duplicates, so an entry returned twice where two reads meet fails the
    // comparison, just as a skipped one does.
    std::multiset<std::string> listed;
    for (const auto& entry : directoryEntries(folder.path())) {
        listed.insert(entry.name);
        EXPECT_EQ(entry.kind, ItemKind::regularFile);
    }
    EXPECT_EQ(listed, std::multiset<std::string>(written.begin(), written.end()));

    // A folder removed after it was opened lists as empty, as a directory stream reads it.
    fs::create_directory(folder / "gone");
    // The descriptor has to be opened before the removal. It keeps the directory itself alive,
    // while the path passed along with it no longer leads anywhere.
    FileDescriptor open(::open((folder / "gone").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(open);
    fs::remove(folder / "gone");
    EXPECT_TRUE(directoryEntries(std::move(open), folder / "gone").empty());
}

}  // namespace
}  // namespace tovu::platform
