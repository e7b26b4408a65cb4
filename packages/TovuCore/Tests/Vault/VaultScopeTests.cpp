/*
 * Checks scopes, each a vault path paired with a target such as a folder, a tag or all notes: what
 * name and folder follow from the target, and when two scopes are the same. Scopes compare their
 * text as given, apart from differently encoded accents; simplifying a vault's path is the work of
 * forVaultURL.
 */
#include "TovuCore/Vault/VaultScope.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tovu {
namespace {

using Target = VaultScope::Target;

TEST(VaultScope, FolderNamesRootsAndNewNoteFolders) {
    const VaultScope year("/V", Target::folder("Projects/2024"));
    EXPECT_EQ(year.name(), "2024");
    EXPECT_EQ(year.folderPath(), "Projects/2024");
    EXPECT_EQ(year.folderForNewNotes(), "Projects/2024");
    EXPECT_FALSE(year.isVaultRoot());

    // A folder target with an empty path stands for the vault itself. It has no name of its own,
    // so callers must supply one.
    const VaultScope root("/V", Target::folder(""));
    EXPECT_EQ(root.name(), "");
    EXPECT_EQ(root.folderPath(), "");
    EXPECT_TRUE(root.isVaultRoot());
    EXPECT_EQ(root.folderForNewNotes(), "");

    // Empty parts are skipped when looking for the last one, so doubled and trailing slashes do
    // not give an empty name.
    EXPECT_EQ(VaultScope("/V", Target::folder("a//b/")).name(), "b");

    const VaultScope work("/V", Target::tag("work"));
    // No folder is different from the empty path, which would mean the vault's root. New notes
    // still go to the root.
    EXPECT_EQ(work.folderPath(), std::nullopt);
    EXPECT_EQ(work.target.tagName(), "work");
    EXPECT_EQ(work.name(), "");
    EXPECT_EQ(work.folderForNewNotes(), "");

    const VaultScope all("/V", Target::allNotes());
    EXPECT_TRUE(all.isAllNotes());
    EXPECT_FALSE(all.isVaultRoot());
    EXPECT_EQ(all.folderForNewNotes(), "");

    const Target shared = Target::shared();
    EXPECT_FALSE(shared.isAllNotes() || shared.isMore() || shared.isLinks() || shared.isReminders() ||
                 shared.isTags() || shared.isRecentlyDeleted());
    EXPECT_TRUE(Target::recentlyDeleted().isRecentlyDeleted());
}

TEST(VaultScope, IdentityAndHashing) {
    EXPECT_NE(VaultScope("/V", Target::folder("A")), VaultScope("/V", Target::folder("a")));
    EXPECT_NE(VaultScope("/V", Target::folder("A")), VaultScope("/W", Target::folder("A")));
    EXPECT_NE(Target::folder("Work"), Target::tag("Work"));
    // Folder text is not simplified for comparison, although both targets would show the same
    // name.
    EXPECT_NE(Target::folder("a/b"), Target::folder("a//b"));
    EXPECT_EQ(VaultScope::forVaultURL("/Vaults/Notes", Target::more()),
              VaultScope::forVaultURL("/Vaults/Notes/", Target::more()));
    EXPECT_EQ(VaultScope::forVaultURL("/Vaults/Notes/../Notes", Target::more()).vaultPath, "/Vaults/Notes");
    // The constructor takes the path as it is, so the trailing slash makes two different scopes.
    EXPECT_NE(VaultScope("/Vaults/Notes", Target::more()), VaultScope("/Vaults/Notes/", Target::more()));

    std::unordered_set<VaultScope> scopes;
    scopes.insert(VaultScope("/V", Target::folder("Caf\u00e9")));
    scopes.insert(VaultScope("/V", Target::folder("Cafe\u0301")));
    scopes.insert(VaultScope("/V", Target::tag("Caf\u00e9")));
    // Both spellings of the folder must be equal and hash alike, or the set would hold three. The
    // tag has the same text but is another kind of target.
    EXPECT_EQ(scopes.size(), 2u);
}

}  // namespace
}  // namespace tovu
