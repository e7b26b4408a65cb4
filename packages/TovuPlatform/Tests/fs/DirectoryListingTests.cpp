#include "TovuPlatform/fs/DirectoryListing.h"

#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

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
    fs::create_symlink("sub", folder / "link");
    fs::create_symlink("nowhere", folder / "dangling");

    std::map<std::string, ItemKind> kinds;
    for (const auto& entry : directoryEntries(folder.path())) kinds[entry.name] = entry.kind;
    const std::map<std::string, ItemKind> expected = {
        {".hidden", ItemKind::regularFile}, {"a.md", ItemKind::regularFile},      {"dangling", ItemKind::symbolicLink},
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
        return FileErrorCode::unwritable;  // stands for "no error" here
    };
    EXPECT_EQ(codeOf(folder / "absent", SymbolicLinks::follow), FileErrorCode::noSuchFile);
    EXPECT_EQ(codeOf(folder / "file", SymbolicLinks::follow), FileErrorCode::noSuchFile);
    EXPECT_EQ(codeOf(folder / "link", SymbolicLinks::describe), FileErrorCode::symbolicLink);
    EXPECT_TRUE(directoryEntries(folder / "link").empty());
}

}  // namespace
}  // namespace tovu::platform
