/*
 * Checks the summary of a vault's folders: note counts, counts of other items, and the folders the
 * app keeps for itself. One case builds it from note paths, others derive the full folder list and
 * totals, merge two listings and send one through JSON. Folders are keyed by their path relative
 * to the vault, with "" for the root, and the merges return a new listing whose fields follow
 * different rules.
 */
#include "TovuCore/Vault/VaultFolderListing.h"
#include "TovuCore/Vault/VaultLayout.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tovu {
namespace {

using Strings = std::vector<std::string>;
using Counts = std::map<std::string, std::int64_t>;

TEST(VaultFolderListing, FromNotePathsCountsEachPathInItsFolder) {
    // Paths are counted as given, repeats included: x/b.md twice plus x//d.md, whose double slash
    // collapses, make 3 for x. The root gets a count but no entry among the folder paths.
    const auto listing = VaultFolderListing::fromNoteRelativePaths({"a.md", "x/b.md", "x/y/c.md", "x//d.md", "x/b.md"});
    EXPECT_EQ(listing.noteCounts, (Counts{{"", 1}, {"x", 3}, {"x/y", 1}}));
    EXPECT_EQ(listing.folderPaths, (Strings{"x", "x/y"}));
    EXPECT_TRUE(listing.otherItemCounts.empty());
    EXPECT_TRUE(listing.machineryFolderPaths.empty());
    EXPECT_EQ(VaultFolderListing::fromNoteRelativePaths({}), VaultFolderListing());
    // The order is by character code, so the capital B comes before the small a.
    EXPECT_EQ(VaultFolderListing::fromNoteRelativePaths({"B/x.md", "a/y.md"}).folderPaths, (Strings{"B", "a"}));
}

TEST(VaultFolderListing, AllFolderPathsAddsAncestorsOfEveryPathButNotOfMachineryAlone) {
    VaultFolderListing listing;
    listing.folderPaths = {"a/b/c"};
    EXPECT_EQ(listing.allFolderPaths(), (Strings{"a", "a/b", "a/b/c"}));

    listing = {};
    // A machinery folder is listed itself without bringing in its parent M, and a count for the
    // root adds no "" entry.
    listing.machineryFolderPaths = {"M/Rec"};
    listing.noteCounts = {{"", 2}};
    EXPECT_EQ(listing.allFolderPaths(), Strings{"M/Rec"});
    // An ordinary item below the machinery folder does bring in ancestors, so M appears now.
    listing.otherItemCounts = {{"M/Rec/sub", 1}};
    EXPECT_EQ(listing.allFolderPaths(), (Strings{"M", "M/Rec", "M/Rec/sub"}));

    listing = {};
    // The root is kept when it is named outright as a folder path.
    listing.folderPaths = {""};
    EXPECT_EQ(listing.allFolderPaths(), Strings{""});
}

TEST(VaultFolderListing, CountsAndMerges) {
    VaultFolderListing listing;
    listing.noteCounts = {{"", 4}, {"P", 2}, {"Archive", 3}, {"Archive/2019", 1}};
    listing.otherItemCounts = {{"P", 3}};
    EXPECT_EQ(listing.itemCount("P"), 5);
    EXPECT_EQ(listing.itemCount("Q"), 0);
    // The root's 4 and P's 2 make 6. Archive and Archive/2019 are left out because the layout's
    // archive folder covers its subfolders too.
    EXPECT_EQ(listing.activeNoteCount(VaultLayout()), 6);

    VaultFolderListing a;
    a.folderPaths = {"a", "b"};
    a.noteCounts = {{"a", 2}, {"b", 5}};
    a.otherItemCounts = {{"a", 9}};
    a.machineryFolderPaths = {"Chats"};
    VaultFolderListing b;
    b.folderPaths = {"c", "a"};
    b.noteCounts = {{"a", 3}, {"c", 1}};
    b.otherItemCounts = {{"c", 7}};
    b.machineryFolderPaths = {"Recordings"};

    // The higher note count wins for each folder, so a gets 3 from 2 and 3, and folders known to
    // one side are kept. Folder paths are united in order without repeats, while other items and
    // machinery folders stay those of the left side.
    const auto higher = a.mergingCountsKeepingHigher(b);
    EXPECT_EQ(higher.noteCounts, (Counts{{"a", 3}, {"b", 5}, {"c", 1}}));
    EXPECT_EQ(higher.folderPaths, (Strings{"a", "b", "c"}));
    EXPECT_EQ(higher.otherItemCounts, a.otherItemCounts);
    EXPECT_EQ(higher.machineryFolderPaths, a.machineryFolderPaths);

    VaultFolderListing onlyA;
    onlyA.noteCounts = {{"a", 3}};
    // Here the note counts are replaced as a whole: b with its 5 is gone, because the other
    // listing lacks it.
    EXPECT_EQ(a.mergingCounts(onlyA).noteCounts, (Counts{{"a", 3}}));
    EXPECT_EQ(a.mergingCounts(onlyA).otherItemCounts, a.otherItemCounts);
}

TEST(VaultFolderListing, JsonRequiresAllFourMembers) {
    VaultFolderListing listing;
    listing.folderPaths = {"a"};
    listing.noteCounts = {{"", 1}, {"a", 2}};
    listing.otherItemCounts = {{"a", 1}};
    listing.machineryFolderPaths = {"Chats"};
    const nlohmann::json json = listing;
    EXPECT_EQ(json.get<VaultFolderListing>(), listing);

    // In turn: a member left out, a path that is not a string, a fractional count, an array where
    // an object belongs, and an array as the whole value. Each must throw and not yield a
    // half-filled listing.
    const char* broken[] = {
        R"({"folderPaths":[],"noteCounts":{},"otherItemCounts":{}})",
        R"({"folderPaths":[1],"noteCounts":{},"otherItemCounts":{},"machineryFolderPaths":[]})",
        R"({"folderPaths":[],"noteCounts":{"a":1.5},"otherItemCounts":{},"machineryFolderPaths":[]})",
        R"({"folderPaths":[],"noteCounts":[],"otherItemCounts":{},"machineryFolderPaths":[]})",
        R"([])",
    };
    for (const char* text : broken)
        EXPECT_THROW(nlohmann::json::parse(text).get<VaultFolderListing>(), nlohmann::json::exception) << text;
    // Unknown members are ignored, so data with additional keys still loads.
    const auto extra = nlohmann::json::parse(
        R"({"folderPaths":[],"noteCounts":{},"otherItemCounts":{},"machineryFolderPaths":[],"version":3})");
    EXPECT_EQ(extra.get<VaultFolderListing>(), VaultFolderListing());
}

}  // namespace
}  // namespace tovu
