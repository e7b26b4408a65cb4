/*
 * Builds the nested tree in two steps: tree() groups pointers to the tags by lower-cased parent
 * path, then nodesUnder() descends from the empty key, looking up each tag's own lower-cased path.
 */
#include "TovuCore/Sidebar/TagTreeNode.h"

#include "TovuCore/Vault/VaultPaths.h"
#include "TovuPlatform/text/CaseMapping.h"

#include <unordered_map>

namespace tovu {
namespace {

using Groups = std::unordered_map<std::string, std::vector<const std::string*>>;

std::vector<TagTreeNode> nodesUnder(const std::string& key, const Groups& groups) {
    std::vector<TagTreeNode> nodes;
    const auto group = groups.find(key);
    if (group == groups.end()) {
        return nodes;
    }
    // Tags that differ only in case, such as "Work" and "work", stay separate nodes, each with its
    // own copy of the same children.
    for (const std::string* tag : group->second) {
        const auto name = vault_paths::lastComponent(*tag);
        nodes.push_back(
            {*tag, name.empty() ? *tag : std::string(name), nodesUnder(platform::lowercased(*tag), groups)});
    }
    return nodes;
}

}  // namespace

std::string TagTreeNode::id() const { return platform::lowercased(path); }

std::vector<TagTreeNode> TagTreeNode::tree(const std::vector<std::string>& tags) {
    Groups groups;
    for (const auto& tag : tags) {
        if (tag.empty()) {
            continue;
        }
        groups[platform::lowercased(vault_paths::parentPath(tag))].push_back(&tag);
    }
    return nodesUnder("", groups);
}

}  // namespace tovu
