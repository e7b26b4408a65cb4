/*
 * Checks how a flat list of slash-separated tags becomes a tree in which a node holds its full
 * tag, its last segment as name, and its children.
 */
#include "TovuCore/Sidebar/TagTreeNode.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using Nodes = std::vector<TagTreeNode>;

TEST(TagTreeNode, NestsTagsUnderTheirParentsInInputOrder) {
    const Nodes tree = TagTreeNode::tree({"work", "work/meetings", "work/meetings/weekly", "home"});
    const Nodes expected{
        {"work", "work", {{"work/meetings", "meetings", {{"work/meetings/weekly", "weekly", {}}}}}},
        {"home", "home", {}},
    };
    EXPECT_EQ(tree, expected);
    EXPECT_TRUE(tree[0].hasChildren());
    EXPECT_FALSE(tree[1].hasChildren());
}

TEST(TagTreeNode, ParentsMatchWithoutRegardToLetterCase) {
    // The child comes before its parent in the input, so parents must be looked for in the whole
    // list and not just among earlier tags.
    EXPECT_EQ(TagTreeNode::tree({"Work/Plans", "work"}), (Nodes{{"work", "work", {{"Work/Plans", "Plans", {}}}}}));

    // Tags differing in case both stay, share one id, and each get the child. Lowercasing covers
    // "Ä" too.
    const Nodes twins = TagTreeNode::tree({"Work", "work", "WORK/Ä"});
    ASSERT_EQ(twins.size(), 2u);
    EXPECT_EQ(twins[0].id(), "work");
    EXPECT_EQ(twins[1].id(), "work");
    EXPECT_EQ(twins[0].children, twins[1].children);
    EXPECT_EQ(twins[0].children[0].id(), "work/ä");
}

TEST(TagTreeNode, MakesUpNoLevelAndKeepsOddSlashesAsGiven) {
    struct Case {
        std::vector<std::string> tags;
        Nodes expected;
    };
    // A tag whose parent isn't in the list is dropped: "project/alpha" creates no "project". "/a/"
    // is named "a" but doesn't serve as the parent of "a/b".
    const Case cases[] = {
        {{"project/alpha"}, {}},
        {{}, {}},
        {{"/a/", "a/b"}, {{"/a/", "a", {}}}},
        {{"/"}, {{"/", "/", {}}}},
        {{"a//b/", "a"}, {{"a", "a", {{"a//b/", "b", {}}}}}},
        // An empty tag would hold the root level inside itself: it is left out.
        {{"", "x", ""}, {{"x", "x", {}}}},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(TagTreeNode::tree(test.tags), test.expected) << ::testing::PrintToString(test.tags);
    }
}

}  // namespace
}  // namespace tovu
