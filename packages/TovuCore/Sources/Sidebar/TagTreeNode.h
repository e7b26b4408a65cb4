#pragma once

#include <string>
#include <vector>

namespace tovu {

// One tag in the tree of nested tags that the sidebar shows: "project/alpha" lies under "project".
// A level is shown only when its own tag is in the input; nothing is sorted or made up.
struct TagTreeNode {
    std::string path;  // the tag exactly as given
    std::string name;  // the last "/"-separated part of the path
    std::vector<TagTreeNode> children;

    // The node's identity: its path in lower case.
    std::string id() const;
    bool hasChildren() const { return !children.empty(); }

    // The root nodes of the tags, in input order. A tag goes under the tag whose lower-cased path
    // equals its own parts but the last, joined with "/" and lower-cased. Empty tags are left out,
    // since one would hold the whole root level inside itself.
    static std::vector<TagTreeNode> tree(const std::vector<std::string>& tags);

    friend bool operator==(const TagTreeNode&, const TagTreeNode&) = default;
};

}  // namespace tovu
