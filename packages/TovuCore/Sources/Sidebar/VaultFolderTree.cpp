#include "TovuCore/Sidebar/VaultFolderTree.h"

#include "TovuCore/Vault/VaultPaths.h"
#include "TovuPlatform/text/Collation.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace tovu::VaultFolderTree {
namespace {

using ChildrenByParent = std::unordered_map<std::string, std::vector<std::string>>;

struct Builder {
    std::string_view vaultPath;
    const VaultFolderListing& listing;
    const VaultLayout& layout;

    std::vector<VaultFolderNode> build(const std::string& parent, const ChildrenByParent& childrenByParent) const {
        std::vector<VaultFolderNode> nodes;
        const auto children = childrenByParent.find(parent);
        if (children == childrenByParent.end()) return nodes;
        nodes.reserve(children->second.size());
        for (const auto& path : children->second) {
            const auto last = vault_paths::lastComponent(path);
            nodes.push_back(VaultFolderNode{
                .scope = VaultScope(std::string(vaultPath), VaultScope::Target::folder(path)),
                .name = last.empty() ? path : std::string(last),
                .kind = layout.kind(path),
                .itemCount = listing.itemCount(path),
                .children = build(path, childrenByParent),
            });
        }
        // Equal names keep their order, which is the plain order of their full paths.
        std::stable_sort(nodes.begin(), nodes.end(), [](const VaultFolderNode& a, const VaultFolderNode& b) {
            return platform::localizedStandardCompare(a.name, b.name) < 0;
        });
        return nodes;
    }
};

}  // namespace

Sections sections(std::string_view vaultPath, const VaultFolderListing& listing, const VaultLayout& layout) {
    std::vector<std::string> all = listing.allFolderPaths();
    // The vault root is no folder of the tree, whatever a listing carries.
    std::erase(all, std::string());

    std::unordered_set<std::string> underMore;
    ChildrenByParent childrenByParent(all.size());
    for (const auto& path : all) {
        if (layout.isUnderMore(path)) underMore.insert(path);
        childrenByParent[vault_paths::parentPath(path)].push_back(path);
    }

    // A root of the more section is an under-more folder below no other under-more folder. Every
    // ancestor counts, not only the parent, so a special folder nested somewhere below another
    // under-more folder is shown once, in its place.
    std::vector<std::string> roots;
    for (const auto& path : all) {
        if (!underMore.contains(path)) continue;
        bool nested = false;
        for (std::string ancestor = vault_paths::parentPath(path); !ancestor.empty() && !nested;
             ancestor = vault_paths::parentPath(ancestor)) {
            nested = underMore.contains(ancestor);
        }
        if (!nested) roots.push_back(path);
    }

    ChildrenByParent folders = childrenByParent;
    const std::unordered_set<std::string> rootSet(roots.begin(), roots.end());
    for (auto& [parent, children] : folders)
        std::erase_if(children, [&](const auto& path) { return rootSet.contains(path); });
    ChildrenByParent more = std::move(childrenByParent);
    // `all` is in plain order, and so are the roots taken from it.
    more[""] = roots;

    const Builder builder{vaultPath, listing, layout};
    return {builder.build("", folders), builder.build("", more)};
}

std::vector<VaultFolderNode> nodes(std::string_view vaultPath, const VaultFolderListing& listing,
                                   const VaultLayout& layout) {
    return sections(vaultPath, listing, layout).folders;
}

std::int64_t totalNoteCount(const VaultFolderListing& listing) {
    std::int64_t total = 0;
    for (const auto& [folder, count] : listing.noteCounts) total += count;
    return total;
}

}  // namespace tovu::VaultFolderTree
