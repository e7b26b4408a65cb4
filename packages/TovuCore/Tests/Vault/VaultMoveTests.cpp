/*
 * Checks which renames count as a change of letter case alone, and that such a rename goes through
 * a hidden sibling in two steps while other moves take one. The step function can be passed in,
 * which lets the tests record steps or refuse them. Two failures are followed to the end: when the
 * second step is refused the item goes back to its old name, and when that is refused too it stays
 * under the hidden name and the log says where.
 */
#include "TovuCore/Vault/VaultMove.h"

#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/log/LogStore.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using tovu::testing::readFile;
using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
namespace fs = std::filesystem;

// Directory order is unspecified, so the names are sorted to make them comparable. Hidden files
// are included, which is how a leftover of a halfway rename would show up.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().native());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(VaultMove, CaseOnlyTest) {
    struct Case {
        const char* from;
        const char* to;
        bool expected;
    };
    // True needs the same parent folder after simplifying the path and names that differ, but not
    // once letter case is folded. Two encodings of the same "é" are the same name, so that pair is
    // false. Folding may change the length: "ß" matches "SS".
    const Case cases[] = {
        {"/v/folder/Note.md", "/v/folder/note.md", true},
        {"/v/folder/Note.md", "/v/folder/Note.md", false},
        {"/v/A/Note.md", "/v/a/note.md", false},
        {"/v/folder/Note.md", "/v/other/note.md", false},
        {"/v/folder/./Note.md", "/v/folder/note.md", true},
        {"/v/folder/Note.md", "/v/folder/Notes.md", false},
        {"/v/Caf\u00e9.md", "/v/Cafe\u0301.md", false},
        {"/v/Cafe\u0301.md", "/v/CAF\u00c9.md", true},
        {"/v/Stra\u00dfe.md", "/v/STRASSE.md", true},
    };
    for (const auto& c : cases) EXPECT_EQ(VaultMove::isCaseOnly(c.from, c.to), c.expected) << c.from << " -> " << c.to;
}

TEST(VaultMove, CaseOnlyRenameGoesThroughAHiddenSibling) {
    TemporaryDirectory vault;
    writeFile(vault / "folder" / "Note.md", "text");
    std::vector<std::pair<fs::path, fs::path>> moves;
    // On a volume that ignores letter case the new name already finds the item itself, so a direct
    // move that never replaces would be refused. The hidden name in between avoids that.
    VaultMove::move(vault / "folder" / "Note.md", vault / "folder" / "note.md",
                    [&](const fs::path& a, const fs::path& b) {
                        moves.emplace_back(a, b);
                        platform::moveItem(a, b);
                    });
    // One step to the hidden name and one to the final name.
    EXPECT_EQ(moves.size(), 2u);
    EXPECT_EQ(namesIn(vault / "folder"), std::vector<std::string>{"note.md"});
    EXPECT_EQ(readFile(vault / "folder" / "note.md"), "text");

    // A plain move is one move, and never replaces.
    writeFile(vault / "folder" / "other.md", "other");
    EXPECT_THROW(VaultMove::move(vault / "folder" / "note.md", vault / "folder" / "other.md"), platform::FileError);
    VaultMove::move(vault / "folder" / "note.md", vault / "folder" / "Notes.md");
    EXPECT_EQ(namesIn(vault / "folder"), (std::vector<std::string>{"Notes.md", "other.md"}));
}

TEST(VaultMove, RefusedSecondStepPutsTheItemBack) {
    TemporaryDirectory vault;
    writeFile(vault / "Note.md", "mine");
    writeFile(vault / "note.md", "theirs");  // a case-sensitive volume holds both
    // The first step succeeds and the second finds "note.md" taken. The error must reach the
    // caller, but after the item is back under its old name.
    EXPECT_THROW(VaultMove::move(vault / "Note.md", vault / "note.md"), platform::FileError);
    EXPECT_EQ(namesIn(vault.path()), (std::vector<std::string>{"Note.md", "note.md"}));
    EXPECT_EQ(readFile(vault / "Note.md"), "mine");
    EXPECT_EQ(readFile(vault / "note.md"), "theirs");
}

TEST(VaultMove, FailedMoveBackLeavesTheItemUnderItsHiddenNameAndLogsWhere) {
    TemporaryDirectory vault;
    writeFile(vault / "Note.md", "mine");
    // The log is shared by the whole process; the start time keeps earlier entries out of the
    // count below.
    const Date start = Date::now();
    int calls = 0;
    const auto refusingAfterFirst = [&](const fs::path& a, const fs::path& b) {
        // Call 1 moves the item to its hidden name, call 2 to the new name is refused, and so is
        // call 3, the attempt to move it back.
        if (++calls > 1)
            throw platform::FileError(platform::FileErrorCode::noPermission, b, EACCES,
                                      "refused " + std::to_string(calls));
        platform::moveItem(a, b);
    };
    try {
        VaultMove::move(vault / "Note.md", vault / "note.md", refusingAfterFirst);
        FAIL() << "expected the second step's error";
    } catch (const platform::FileError& error) {
        // The caller gets the error that stopped the rename, not the later one from moving back.
        EXPECT_STREQ(error.what(), "refused 2");
    }
    const auto names = namesIn(vault.path());
    ASSERT_EQ(names.size(), 1u);
    // The old name stays readable inside the hidden one, so the item can be recognized by hand.
    EXPECT_TRUE(names[0].starts_with(".Note.md-"));
    EXPECT_EQ(names[0].size(), std::string(".Note.md-").size() + 36);

    const auto entries = platform::LogStore::shared().entries("app.tovu.mac", start);
    ASSERT_EQ(entries.size(), 1u);
    // The full path is logged because the exception does not tell where the item ended up.
    EXPECT_EQ(entries[0].message, "A rename stopped halfway; the item is at " + (vault / names[0]).native());
    EXPECT_EQ(entries[0].category, "vault");
}

}  // namespace
}  // namespace tovu
