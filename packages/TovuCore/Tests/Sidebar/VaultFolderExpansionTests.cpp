/*
 * Checks the conversion between the set of expanded scopes in the sidebar and the form in which it
 * is stored, a list of folder paths per vault.
 */
#include "TovuCore/Sidebar/VaultFolderExpansion.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

TEST(VaultFolderExpansion, KeepsFolderScopesOnlyAndSortsThem) {
    using Target = VaultScope::Target;
    EXPECT_TRUE(VaultFolderExpansion::stored({}).empty());
    EXPECT_TRUE(VaultFolderExpansion::scopes({}).empty());

    // The root folder, the tag, and the scopes for all notes and More aren't stored. The rest is
    // sorted by character code, so "B" comes before "a/c" and "b".
    const std::unordered_set<VaultScope> expanded = {
        VaultScope("/V", Target::folder("b")),   VaultScope("/V", Target::folder("B")),
        VaultScope("/V", Target::folder("a/c")), VaultScope("/W", Target::folder("x")),
        VaultScope("/V", Target::folder("")),    VaultScope("/V", Target::tag("b")),
        VaultScope("/V", Target::allNotes()),    VaultScope("/V", Target::more()),
    };
    const VaultFolderExpansion::Stored expected = {{"/V", {"B", "a/c", "b"}}, {"/W", {"x"}}};
    EXPECT_EQ(VaultFolderExpansion::stored(expanded), expected);

    // On the way back the empty path is dropped, the repeated "x" counts once, and a vault with no
    // folders leaves nothing. "/V" and "/V/" stay separate vaults.
    const VaultFolderExpansion::Stored stored = {{"/V", {"", "x", "x"}}, {"/W", {}}, {"/V/", {"y"}}};
    const std::unordered_set<VaultScope> scopes = VaultFolderExpansion::scopes(stored);
    EXPECT_EQ(scopes, (std::unordered_set<VaultScope>{VaultScope("/V", Target::folder("x")),
                                                      VaultScope("/V/", Target::folder("y"))}));
    EXPECT_EQ(VaultFolderExpansion::stored(scopes), (VaultFolderExpansion::Stored{{"/V", {"x"}}, {"/V/", {"y"}}}));
}

}  // namespace
}  // namespace tovu
