/*
 * Runs the same cases against two resolvers that place a relative path beneath a root, so both
 * must agree on the result and on the error code. SetUp builds a vault with real files and
 * symbolic links, and the tests then resolve good paths and refused ones against it.
 */
#include "TovuPlatform/fs/PathResolution.h"

#include "TovuPlatform/fs/FileError.h"

#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <optional>

namespace tovu::platform {
namespace {

using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
namespace fs = std::filesystem;

using Resolver = fs::path (*)(const fs::path&, std::string_view);

class PathResolution : public ::testing::TestWithParam<Resolver> {
protected:
    void SetUp() override {
        writeFile(vault / "Notes" / "Trip.md", "trip");
        writeFile(outside / "secret.txt", "secret");
        fs::create_directory_symlink(outside.path(), vault / "escape");
        fs::create_symlink(vault / "Notes" / "Trip.md", vault / "Notes" / "alias.md");
        // This link and "alias.md" stay inside the vault, yet paths through them are refused: a
        // link is rejected for being one, wherever it leads.
        fs::create_directory_symlink("Notes", vault / "NotesLink");
        fs::create_symlink("../../outside", vault / "Notes" / "up");
    }

    TemporaryDirectory vault;
    TemporaryDirectory outside;
};

TEST_P(PathResolution, PlacesPathsBeneathTheRoot) {
    Resolver resolve = GetParam();
    EXPECT_EQ(resolve(vault.path(), "Notes/Trip.md"), vault / "Notes" / "Trip.md");
    EXPECT_EQ(resolve(vault.path(), "./Notes//Trip.md"), vault / "Notes" / "Trip.md");
    // "new" does not exist, so a path may be resolved before anything is created there.
    EXPECT_EQ(resolve(vault.path(), "Notes/new/Plan.md"), vault / "Notes" / "new" / "Plan.md");
    EXPECT_EQ(resolve(vault.path(), "Attachments/"), vault / "Attachments");
    // Two leading dots matter only when they are the whole component.
    EXPECT_EQ(resolve(vault.path(), "..hidden"), vault / "..hidden");
}

TEST_P(PathResolution, RefusesPathsThatCouldLeaveTheRoot) {
    Resolver resolve = GetParam();
    struct Case {
        std::string relative;
        FileErrorCode expected;
    };
    // The explicit length of 16 keeps the null byte and the text after it. Without it the string
    // would end at "Notes/Trip.md", which is a valid path.
    const Case cases[] = {
        {"../outside/secret.txt", FileErrorCode::invalidPath},
        {"Notes/../../x", FileErrorCode::invalidPath},
        {"Notes/..", FileErrorCode::invalidPath},
        {"/etc/passwd", FileErrorCode::invalidPath},
        {std::string("Notes/Trip.md\0/x", 16), FileErrorCode::invalidPath},
        {"escape/secret.txt", FileErrorCode::symbolicLink},
        {"escape", FileErrorCode::symbolicLink},
        {"escape/missing/new.md", FileErrorCode::symbolicLink},
        {"Notes/alias.md", FileErrorCode::symbolicLink},
        {"NotesLink/Trip.md", FileErrorCode::symbolicLink},
        {"Notes/up/secret.txt", FileErrorCode::symbolicLink},
    };
    for (const Case& c : cases) {
        // Stays empty when nothing is thrown, so a path that is wrongly accepted fails the
        // comparison below.
        std::optional<FileErrorCode> code;
        try {
            resolve(vault.path(), c.relative);
        } catch (const FileError& error) {
            code = error.code();
        }
        EXPECT_EQ(code, c.expected) << c.relative;
    }
}

INSTANTIATE_TEST_SUITE_P(Fs, PathResolution, ::testing::Values(&resolveBeneath, &detail::resolveBeneathByWalking),
                         [](const auto& info) { return info.index == 0 ? "Openat2" : "Walk"; });

}  // namespace
}  // namespace tovu::platform
