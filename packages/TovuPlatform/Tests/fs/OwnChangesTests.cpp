/*
 * Checks when a change to a path counts as the program's own: while a mark on it is held, and
 * afterwards for as long as the path stays as the program left it. Answers depend on a live
 * OwnChangeObservation, so the steps run in order on one note and one folder.
 */
#include "TovuPlatform/fs/OwnChanges.h"

#include "TovuPlatform/fs/Files.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace tovu::platform {
namespace {

using tovu::testing::TemporaryDirectory;

TEST(OwnChanges, AChangeIsOwnWhileMarkedAndWhileThePathStaysAsLeft) {
    TemporaryDirectory folder;
    const auto note = folder / "note.md";
    {
        // Nobody observes: nothing is remembered.
        writeFileAtomically(note, "unobserved");
        // Held in an optional so that the test can end the observation with reset() and see what
        // was remembered go with it.
        std::optional<OwnChangeObservation> observation;
        observation.emplace();
        EXPECT_FALSE(isOwnChange(note));

        {
            OwnChangeMark mark(note);
            EXPECT_TRUE(isOwnChange(note));
            EXPECT_TRUE(isOwnChange(folder.path() / "." / "note.md"));
        }
        EXPECT_TRUE(isOwnChange(note));

        writeFileAtomically(note, "ours");
        EXPECT_TRUE(isOwnChange(note));
        // The shell writes from another process, which leaves no mark here.
        ASSERT_EQ(std::system(("echo theirs > '" + note.string() + "'").c_str()), 0);
        EXPECT_FALSE(isOwnChange(note));

        // A folder stays ours while entries inside it change; removing it makes it theirs.
        createDirectories(folder / "made");
        createFileExclusively(folder / "made/inside", "");
        EXPECT_TRUE(isOwnChange(folder / "made"));
        ASSERT_EQ(std::system(("rm -r '" + (folder / "made").string() + "'").c_str()), 0);
        EXPECT_FALSE(isOwnChange(folder / "made"));

        writeFileAtomically(note, "ours again");
        EXPECT_TRUE(isOwnChange(note));
        observation.reset();
        EXPECT_FALSE(isOwnChange(note));
    }
}

}  // namespace
}  // namespace tovu::platform
