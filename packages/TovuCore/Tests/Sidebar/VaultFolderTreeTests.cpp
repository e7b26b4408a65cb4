/*
 * Checks how a flat folder listing and a vault's layout become two trees, the folders shown
 * directly in the sidebar and those under More. Each test builds a listing, changes the layout
 * where needed, and calls VaultFolderTree::sections. Results are mostly compared as text from
 * shape(), which makes nesting and order visible at once. Scopes are checked separately, because
 * the text holds names and not full paths.
 */
#include "TovuCore/Sidebar/VaultFolderTree.h"

#include "TovuTestSupport/PinnedTimeZone.h"

#include <gtest/gtest.h>

#include <functional>

namespace tovu {
namespace {

using Kind = VaultFolderNode::Kind;

// The base layout that the tests alter: default settings, but with no legacy folder counted as
// occupied.
VaultLayout loadedDefault() {
    VaultLayout layout;
    layout.occupiedLegacyFolders.clear();
    return layout;
}

VaultFolderListing folders(std::vector<std::string> paths) {
    VaultFolderListing listing;
    listing.folderPaths = std::move(paths);
    return listing;
}

// The tree as text: "Name(kind)[children]", siblings separated by ", ", with full paths checked
// through the scopes.
std::string shape(const std::vector<VaultFolderNode>& nodes) {
    std::string text;
    for (const auto& node : nodes) {
        if (!text.empty()) text += ", ";
        text += node.name;
        // Ordinary folders carry no mark, so a kind in the text means that the folder was
        // recognised as a special one.
        if (node.kind != Kind::folder) text += "(" + std::string(rawValue(node.kind)) + ")";
        if (node.hasChildren()) text += "[" + shape(node.children) + "]";
    }
    return text;
}

TEST(VaultFolderTree, EmptyListingGivesEmptySections) {
    const auto sections = VaultFolderTree::sections("/V", {}, loadedDefault());
    EXPECT_TRUE(sections.folders.empty());
    EXPECT_TRUE(sections.more.empty());
    EXPECT_EQ(VaultFolderTree::totalNoteCount({}), 0);
}

TEST(VaultFolderTree, SpecialFoldersGoUnderMoreUnlessTheLayoutSaysOtherwise) {
    const auto listing = folders(
        {"Archive", "Attachments", "Chats", "Projects", "Projects/2024", "Recordings", "Recordings/2024-05-01 Call"});
    const auto sections = VaultFolderTree::sections("/V", listing, loadedDefault());
    EXPECT_EQ(shape(sections.folders), "Projects[2024]");
    EXPECT_EQ(shape(sections.more),
              "Archive(archive), Attachments(attachments), Chats(chats), Recordings(recordings)[2024-05-01 Call]");
    // The node's name is the last path segment, while its scope keeps the full path from the
    // vault's root.
    EXPECT_EQ(sections.more[3].children[0].scope,
              VaultScope("/V", VaultScope::Target::folder("Recordings/2024-05-01 Call")));

    VaultLayout recordingsInSidebar = loadedDefault();
    // Being shown in the sidebar changes the place and not the kind: the folder is still marked as
    // recordings and brings its children.
    recordingsInSidebar.foldersInSidebar = {"Recordings"};
    const auto moved = VaultFolderTree::sections("/V", listing, recordingsInSidebar);
    EXPECT_EQ(shape(moved.folders), "Projects[2024], Recordings(recordings)[2024-05-01 Call]");
    EXPECT_EQ(shape(moved.more), "Archive(archive), Attachments(attachments), Chats(chats)");
    // nodes() is the sidebar half of sections(), so both have to agree.
    EXPECT_EQ(VaultFolderTree::nodes("/V", listing, recordingsInSidebar), moved.folders);
}

TEST(VaultFolderTree, FoldersMovedUnderMoreTakeTheirSubtreeAlong) {
    const auto listing = folders({"Projects", "Projects/2023", "Projects/2023/Q1", "Projects/2024"});
    VaultLayout layout = loadedDefault();
    // The nested folder is taken out of its parent and becomes a top entry under More with its own
    // children. Its scope still names the full path.
    layout.foldersUnderMore = {"Projects/2023"};
    auto sections = VaultFolderTree::sections("/V", listing, layout);
    EXPECT_EQ(shape(sections.folders), "Projects[2024]");
    EXPECT_EQ(shape(sections.more), "2023[Q1]");
    EXPECT_EQ(sections.more[0].scope.target, VaultScope::Target::folder("Projects/2023"));

    // When the parent moves as well, the nested folder isn't lifted out a second time but stays
    // inside it.
    layout.foldersUnderMore = {"Projects", "Projects/2023"};
    sections = VaultFolderTree::sections("/V", listing, layout);
    EXPECT_EQ(shape(sections.folders), "");
    EXPECT_EQ(shape(sections.more), "Projects[2023[Q1], 2024]");

    // A folder named in both sets goes under More.
    layout.foldersUnderMore = {"Projects"};
    layout.foldersInSidebar = {"Projects"};
    EXPECT_EQ(shape(VaultFolderTree::sections("/V", listing, layout).more), "Projects[2023[Q1], 2024]");
}

TEST(VaultFolderTree, NestedSpecialFolders) {
    VaultLayout layout = loadedDefault();
    // A special folder below an ordinary one moves to More by itself, while its parent and
    // siblings stay in the sidebar.
    layout.recordings = "Media/Recordings";
    auto sections = VaultFolderTree::sections("/V", folders({"Media", "Media/Recordings", "Media/Other"}), layout);
    EXPECT_EQ(shape(sections.folders), "Media[Other]");
    EXPECT_EQ(shape(sections.more), "Recordings(recordings)");

    // A recordings folder below the archive, with an ordinary folder between: shown once, in its
    // place below the archive.
    layout.recordings = "Archive/Old/Recordings";
    sections = VaultFolderTree::sections("/V", folders({"Archive", "Archive/Old", "Archive/Old/Recordings"}), layout);
    EXPECT_EQ(shape(sections.folders), "");
    EXPECT_EQ(shape(sections.more), "Archive(archive)[Old[Recordings(recordings)]]");

    // When one path serves as both recordings and attachments, recordings decides the kind.
    layout.recordings = "Files";
    layout.attachments = "Files";
    EXPECT_EQ(shape(VaultFolderTree::sections("/V", folders({"Files"}), layout).more), "Files(recordings)");
}

TEST(VaultFolderTree, SiblingsSortAsAFileBrowserDoes) {
    // The order depends on the locale, so it is pinned. Case is ignored and numbers compare by
    // value, which puts "folder 3" before "Folder 10". The parents "a" and "b" aren't listed
    // themselves and are added from the paths of their children.
    testing::PinnedTimeZone zone("UTC", "en_US");
    const auto sections =
        VaultFolderTree::sections("/V", folders({"Folder 10", "folder 3", "Folder 2", "b/x", "a/x"}), loadedDefault());
    EXPECT_EQ(shape(sections.folders), "a[x], b[x], Folder 2, folder 3, Folder 10");
}

TEST(VaultFolderTree, ItemCountsAreDirectOnly) {
    VaultFolderListing listing = folders({"Projects", "Projects/2024"});
    // Projects shows 2 notes + 1 other item = 3, without the 5 notes in its subfolder. The total
    // is 3 + 2 + 5 = 10: it includes the notes at the vault's root and leaves out other items.
    listing.noteCounts = {{"", 3}, {"Projects", 2}, {"Projects/2024", 5}};
    listing.otherItemCounts = {{"Projects", 1}};
    const auto sections = VaultFolderTree::sections("/V", listing, loadedDefault());
    ASSERT_EQ(sections.folders.size(), 1u);
    EXPECT_EQ(sections.folders[0].itemCount, 3);
    EXPECT_EQ(sections.folders[0].children[0].itemCount, 5);
    EXPECT_EQ(VaultFolderTree::totalNoteCount(listing), 10);
    // Building the tree again from the same input gives an equal result.
    EXPECT_EQ(VaultFolderTree::sections("/V", listing, loadedDefault()), sections);
}

TEST(VaultFolderTree, EveryScopeAppearsOnce) {
    VaultLayout layout = loadedDefault();
    // Mixes the difficult cases: a moved folder inside another moved one, the archive further
    // below them, and parents that the listing implies without naming.
    layout.foldersUnderMore = {"a", "a/b/c", "x/y"};
    layout.archive = "a/b/c/d";
    const auto listing = folders({"a/b/c/d/e", "x/y/z", "p/q"});
    const auto sections = VaultFolderTree::sections("/V", listing, layout);
    std::vector<std::string> seen;
    // A std::function, because the lambda has to call itself by name to walk down the children.
    const std::function<void(const std::vector<VaultFolderNode>&)> collect = [&](const auto& nodes) {
        for (const auto& node : nodes) {
            // Dereferenced unchecked, so every node in either tree needs a folder scope.
            seen.push_back(*node.scope.folderPath());
            collect(node.children);
        }
    };
    collect(sections.folders);
    collect(sections.more);
    std::sort(seen.begin(), seen.end());
    // Comparing whole sorted lists catches a folder shown twice as well as one that was dropped.
    // The expected list includes the implied parents, such as "a/b" from "a/b/c/d/e".
    EXPECT_EQ(seen, listing.allFolderPaths());
}

}  // namespace
}  // namespace tovu
