/*
 * Tests file operations confined to a root folder, where paths are relative and symbolic links on
 * the way are refused. Each fixture builds a vault and a second folder outside it, joined by a
 * link, and several tests compare a digest listing of the outside before and after. Operations go
 * through the root directly or through a place, which names an entry in a folder and can be used
 * again. One test swaps a folder for a link from another thread while the operations run. The
 * fixture's tests run twice, once per way of resolving paths.
 */
#include "TovuPlatform/fs/BeneathRoot.h"

#include "TovuPlatform/fs/FileError.h"

#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <optional>
#include <thread>

namespace tovu::platform {
namespace {

using tovu::testing::digestListing;
using tovu::testing::readFile;
using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
namespace fs = std::filesystem;

// Turns an operation's FileError into its code and gives nullopt if nothing was thrown, so
// outcomes can be compared as values. Other exceptions pass through and fail the test.
std::optional<FileErrorCode> failure(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const FileError& error) {
        return error.code();
    }
    return std::nullopt;
}

// Runs each test with the kernel's openat2 and with the walk used where it is missing.
class BeneathRootTest : public ::testing::TestWithParam<bool> {
protected:
    // Lays out three links: "escape" to a folder outside, "alias.md" to a file inside and
    // "NotesLink" to a folder inside. The last two show that a link is refused even when its
    // target lies within the root.
    void SetUp() override {
        detail::setBeneathRootWalks(GetParam());
        writeFile(vault / "Notes" / "Trip.md", "trip");
        writeFile(outside / "secret.txt", "secret");
        fs::create_directory_symlink(outside.path(), vault / "escape");
        fs::create_symlink(vault / "Notes" / "Trip.md", vault / "Notes" / "alias.md");
        fs::create_directory_symlink("Notes", vault / "NotesLink");
    }
    // The choice is not part of the fixture and would outlive it, so it is set back for the tests
    // that follow.
    void TearDown() override { detail::setBeneathRootWalks(false); }

    TemporaryDirectory vault;
    TemporaryDirectory outside;
};

TEST_P(BeneathRootTest, RefusesWhatCouldLeadElsewhereAndActsOnlyOnWhatItChecked) {
    const BeneathRoot root(vault.path());
    const auto before = digestListing(outside.path());
    struct Case {
        std::string relative;
        FileErrorCode code;
    };
    // The first four rows are refused for their text alone, the others for a link found on disk.
    // The NUL row passes its length, 14, because a plain C string would end at "Notes".
    const std::vector<Case> refused{
        {"/etc/passwd", FileErrorCode::invalidPath},
        {"../outside/secret.txt", FileErrorCode::invalidPath},
        {"Notes/../../secret.txt", FileErrorCode::invalidPath},
        {std::string("Notes\0/Trip.md", 14), FileErrorCode::invalidPath},
        {"escape/secret.txt", FileErrorCode::symbolicLink},
        {"escape/new/deeper.md", FileErrorCode::symbolicLink},
        {"NotesLink/Trip.md", FileErrorCode::symbolicLink},
        {"Notes/alias.md", FileErrorCode::symbolicLink},  // the last component is not followed either
    };
    for (const auto& [relative, code] : refused) {
        SCOPED_TRACE(relative);
        EXPECT_EQ(failure([&] { root.readFile(relative); }), code);
        // With "/more" added, the row's last part becomes a folder on the way, so the alias is met
        // as a link in the middle of a path too.
        EXPECT_EQ(failure([&] { root.createDirectories(relative + "/more"); }), code);
        // A write to the alias replaces the link instead of failing, which is checked after the
        // loop.
        if (relative != "Notes/alias.md") {
            EXPECT_EQ(failure([&] { root.writeFileAtomically(relative, "x"); }), code);
            EXPECT_EQ(failure([&] { root.createFileExclusively(relative, "x"); }), code);
        }
    }
    // Replacing a link replaces the link itself; its target stays as it was.
    root.writeFileAtomically("Notes/alias.md", "x");
    EXPECT_EQ(readFile(vault / "Notes" / "alias.md"), "x");
    EXPECT_FALSE(fs::is_symlink(vault / "Notes" / "alias.md"));
    EXPECT_EQ(readFile(vault / "Notes" / "Trip.md"), "trip");
    EXPECT_EQ(digestListing(outside.path()), before);
}

TEST_P(BeneathRootTest, OperationsOnHeldFolders) {
    const BeneathRoot root(vault.path());
    // Empty parts and "." are dropped, so this is the same path as "Notes/Trip.md".
    EXPECT_EQ(root.readTextFile("./Notes//Trip.md"), "trip");
    EXPECT_EQ(failure([&] { root.readFile("Notes/Missing.md"); }), FileErrorCode::noSuchFile);
    EXPECT_EQ(failure([&] { root.readFile("Missing/Trip.md"); }), FileErrorCode::noSuchFile);
    // Writing does not create missing folders unless that is asked for.
    EXPECT_EQ(failure([&] { root.writeFileAtomically("Missing/Trip.md", "x"); }), FileErrorCode::noSuchFile);
    // A lone 0xe9 is not valid UTF-8. The bytes can be read, but not as text.
    writeFile(vault / "Notes" / "latin1.md", "caf\xe9");
    EXPECT_EQ(failure([&] { root.readTextFile("Notes/latin1.md"); }), FileErrorCode::unreadable);

    root.writeFileAtomically("Notes/Trip.md", "replaced", 0600);
    EXPECT_EQ(readFile(vault / "Notes" / "Trip.md"), "replaced");
    EXPECT_EQ(
        root.place("Notes/Trip.md").info().permissions & 0777, 0600u & ~[] {
            // The mask can be read only by setting it, so this sets 0 and at once puts the old one
            // back. The expected mode is 0600 without the masked bits; a usual mask of 022 leaves
            // 0600.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            return mask;
        }());
    root.createFileExclusively("Notes/New.md", "new");
    EXPECT_EQ(failure([&] { root.createFileExclusively("Notes/New.md", "again"); }), FileErrorCode::alreadyExists);
    // The refused second creation must not have touched the content.
    EXPECT_EQ(readFile(vault / "Notes" / "New.md"), "new");

    root.createDirectories("A/B/C");
    // Asking again for folders that exist is no error, whereas a file in that position is, as the
    // check below shows.
    root.createDirectories("A/B/C");
    EXPECT_TRUE(fs::is_directory(vault / "A" / "B" / "C"));
    EXPECT_EQ(failure([&] { root.createDirectories("Notes/Trip.md"); }), FileErrorCode::alreadyExists);
    // With Folders::create the missing parents D and D/E are made, and the place can then be
    // written to.
    const auto made = root.place("D/E/note.md", BeneathRoot::Folders::create);
    made.writeFileAtomically("deep");
    EXPECT_EQ(readFile(vault / "D" / "E" / "note.md"), "deep");

    const auto from = root.place("Notes/New.md");
    EXPECT_TRUE(from.moveIfFree(root.place("A/B/C/New.md")));
    // A target already taken gives false, not an exception, and both files stay where they are.
    EXPECT_FALSE(root.place("D/E/note.md").moveIfFree(root.place("A/B/C/New.md")));
    EXPECT_FALSE(from.exists());
    EXPECT_EQ(readFile(vault / "A" / "B" / "C" / "New.md"), "new");
    root.place("A/B/C/New.md").remove();
    // The failed move above left nothing in C, so C is empty once New.md is gone and can be
    // removed as a single entry.
    root.place("A/B/C").remove();
    EXPECT_FALSE(fs::exists(vault / "A" / "B" / "C"));
    EXPECT_EQ(failure([&] { root.place("A/B/C").remove(); }), FileErrorCode::noSuchFile);
    // Removing a link removes the link, never what it points at.
    root.place("escape").remove();
    EXPECT_TRUE(fs::exists(outside / "secret.txt"));

    // No temporary file is left behind by the writes.
    for (const auto& entry : fs::recursive_directory_iterator(vault.path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tovu-pending-")) << entry.path();
    }
}

// Whole trees are copied and removed without following a link inside them: a link is copied as
// a link and removed as itself, so what it points at outside stays as it was.
TEST_P(BeneathRootTest, AFolderAskedAfterIsEmptyOnlyWhenNothingIsThere) {
    const BeneathRoot root(vault.path());
    // Covers a missing folder at the top, one below a missing parent and one below a folder that
    // exists.
    for (const char* missing : {"Missing", "Missing/Deeper", "Notes/Missing"}) {
        SCOPED_TRACE(missing);
        EXPECT_FALSE(root.folderIfPresent(missing));
        EXPECT_EQ(failure([&] { (void)root.folder(missing); }), FileErrorCode::noSuchFile);
    }
    const auto held = root.folderIfPresent("Notes");
    ASSERT_TRUE(held);
    struct stat heldStatus {};
    struct stat direct {};
    // Equal inodes through the handle and through the path show that the handle is open on the
    // real folder.
    ASSERT_EQ(::fstat(held.get(), &heldStatus), 0);
    ASSERT_EQ(::stat((vault / "Notes").c_str(), &direct), 0);
    EXPECT_EQ(heldStatus.st_ino, direct.st_ino);
    // What is there but is no folder to hold fails as folder() fails.
    for (const char* refused : {"escape", "NotesLink", "Notes/Trip.md"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(failure([&] { (void)root.folderIfPresent(refused); }), failure([&] { (void)root.folder(refused); }));
        // Needed beside the comparison above, which would also hold if neither call failed.
        EXPECT_TRUE(failure([&] { (void)root.folderIfPresent(refused); }));
    }
}

TEST_P(BeneathRootTest, TreesAreCopiedAndRemovedWithoutFollowingLinks) {
    writeFile(vault / "Take" / "audio.m4a", "audio");
    writeFile(vault / "Take" / "Parts" / "1.txt", "one");
    fs::permissions(vault / "Take" / "Parts" / "1.txt", fs::perms(0600));
    // A link to the outside deep within the tree: following it would copy the outside folder, or
    // delete what is in it.
    fs::create_directory_symlink(outside.path(), vault / "Take" / "Parts" / "out");
    const auto before = digestListing(outside.path());
    const BeneathRoot root(vault.path());

    // Folders::create makes "Copies" but not "Take" in it, since copyTree refuses a target that
    // exists.
    root.place("Take").copyTree(root.place("Copies/Take", BeneathRoot::Folders::create));
    EXPECT_EQ(readFile(vault / "Copies" / "Take" / "audio.m4a"), "audio");
    EXPECT_EQ(readFile(vault / "Copies" / "Take" / "Parts" / "1.txt"), "one");
    EXPECT_TRUE(fs::is_symlink(vault / "Copies" / "Take" / "Parts" / "out"));
    // The copied link carries the same target text as the original.
    EXPECT_EQ(fs::read_symlink(vault / "Copies" / "Take" / "Parts" / "out"), outside.path());
    EXPECT_EQ(fs::status(vault / "Copies" / "Take" / "Parts" / "1.txt").permissions() & fs::perms::all,
              fs::perms(0600));
    // Never over something there.
    EXPECT_EQ(failure([&] { root.place("Take").copyTree(root.place("Copies/Take")); }), FileErrorCode::alreadyExists);
    // The rule holds for a single file as the source as well, and the target keeps its content.
    EXPECT_EQ(failure([&] { root.place("Notes/Trip.md").copyTree(root.place("Take/audio.m4a")); }),
              FileErrorCode::alreadyExists);
    EXPECT_EQ(readFile(vault / "Take" / "audio.m4a"), "audio");

    // Removing the trees meets the link "out" in both of them; the digest below shows that the
    // outside folder kept its files.
    root.place("Copies/Take").removeAll();
    root.place("Take").removeAll();
    EXPECT_FALSE(fs::exists(vault / "Take"));
    EXPECT_TRUE(fs::is_empty(vault / "Copies"));
    // A link named for removal is removed itself.
    root.place("escape").removeAll();
    EXPECT_FALSE(fs::is_symlink(vault / "escape"));
    EXPECT_EQ(digestListing(outside.path()), before);
    EXPECT_EQ(failure([&] { root.place("Take").removeAll(); }), FileErrorCode::noSuchFile);
}

// A folder on the way is swapped for a link to outside the root and back, over and over, while
// notes are written and read through the root: nothing outside is ever touched.
TEST_P(BeneathRootTest, AFolderSwappedForALinkIsNeverFollowed) {
    writeFile(outside / "canary" / "note.md", "canary");
    writeFile(outside / "canary" / "deeper" / "keep.md", "keep");
    // "Sub" begins as an empty folder and "Swap" as the link; an exchange trades the two names.
    fs::create_directory(vault / "Sub");
    fs::create_directory_symlink(outside / "canary", vault / "Swap");
    const auto before = digestListing(outside / "canary");
    const BeneathRoot root(vault.path());

    std::atomic<bool> swapping = true;
    std::thread swapper([&] {
        for (int swap = 0; swap < 10'000; ++swap) {
            // One step: "Sub" is the folder or the link, never missing.
            ASSERT_EQ(
                ::renameat2(AT_FDCWD, (vault / "Sub").c_str(), AT_FDCWD, (vault / "Swap").c_str(), RENAME_EXCHANGE), 0);
        }
        swapping = false;
    });
    int written = 0;
    int refused = 0;
    // Runs one operation and counts it as written or refused. The swapping thread does not touch
    // the counters, so plain ints will do.
    const auto attempt = [&](const std::function<void()>& operation) {
        const auto code = failure(operation);
        (code ? refused : written) += 1;
        // Only the refusals a swap can cause: the link found, or the folder moved meanwhile.
        if (code) {
            EXPECT_TRUE(*code == FileErrorCode::symbolicLink || *code == FileErrorCode::noSuchFile);
        }
    };
    // The operations aim at names that would leave a mark outside: a new note text, a folder "new"
    // that the canary lacks, and a keep.md whose "keep" would turn into "x". One followed link
    // would change the canary's digest.
    const auto round = [&] {
        attempt([&] { root.writeFileAtomically("Sub/note.md", "written " + std::to_string(written)); });
        attempt([&] { root.createDirectories("Sub/deeper/new"); });
        attempt([&] { root.place("Sub/deeper/keep.md", BeneathRoot::Folders::create).writeFileAtomically("x"); });
        attempt([&] { root.readFile("Sub/note.md"); });
    };
    while (swapping) {
        round();
    }
    // After the join the swap count is final at 10,000, and no refusal in the next round can be
    // blamed on a swap.
    swapper.join();
    // However the threads were scheduled, a round after the swaps (an even number: "Sub" is the
    // folder again) goes through whole.
    const int refusedWhileSwapping = refused;
    round();
    EXPECT_EQ(refused, refusedWhileSwapping);
    EXPECT_GT(written, 0);
    EXPECT_EQ(digestListing(outside / "canary"), before);
    // The writes that went through went to the folder.
    const fs::path folder = fs::is_symlink(vault / "Sub") ? vault / "Swap" : vault / "Sub";
    // Shows that the refusals were not bought by refusing everything: a write did land in the real
    // folder.
    EXPECT_TRUE(readFile(folder / "note.md").starts_with("written "));
}

TEST(NormalizedRelativePath, DropsEmptyPartsAndRefusesWhatLeavesTheRoot) {
    // Dots are special only when they are a whole part, so "..b" and "c.." are ordinary names.
    // Both "" and "." come out as the empty path.
    const std::pair<std::string_view, std::string_view> kept[] = {
        {"", ""}, {".", ""}, {"a", "a"}, {"a//./b/", "a/b"}, {"./a/.", "a"}, {"a/..b/c..", "a/..b/c.."}};
    for (const auto& [relative, normalized] : kept) EXPECT_EQ(normalizedRelativePath(relative), normalized) << relative;
    // ".." is refused, not resolved: "a/../b" fails although it would stay within the root.
    const std::string_view refusedPaths[] = {"/etc", "..", "a/../b", "a/..", std::string_view("a\0b", 3)};
    for (const std::string_view refused : refusedPaths) {
        try {
            normalizedRelativePath(refused);
            ADD_FAILURE() << refused;
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), FileErrorCode::invalidPath) << refused;
        }
    }
}

// The names give the runs a readable ending, so a failure shows which way of resolving it came
// from.
INSTANTIATE_TEST_SUITE_P(Resolution, BeneathRootTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "walking" : "openat2"; });

}  // namespace
}  // namespace tovu::platform
