#pragma once

#include "TovuCore/Vault/VaultFolderKind.h"
#include "TovuCore/Vault/VaultFolderListing.h"
#include "TovuCore/Vault/VaultLayout.h"
#include "TovuCore/Vault/VaultScope.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// One folder of the sidebar's folder tree, with its subfolders in display order.
struct VaultFolderNode {
    using Kind = VaultFolderKind;

    VaultScope scope;
    std::string name;
    Kind kind = Kind::folder;
    // Notes and other items directly inside; subfolders' items are not added in.
    std::int64_t itemCount = 0;
    std::vector<VaultFolderNode> children;

    const VaultScope& id() const { return scope; }
    bool hasChildren() const { return !children.empty(); }

    friend bool operator==(const VaultFolderNode&, const VaultFolderNode&) = default;
};

// Turns a folder listing and a layout into the sidebar's two sections: the vault's folders, and
// those the layout sets apart under "more" with everything below them. Pure; rebuilt in full on
// every call.
namespace VaultFolderTree {

struct Sections {
    std::vector<VaultFolderNode> folders;
    std::vector<VaultFolderNode> more;
    friend bool operator==(const Sections&, const Sections&) = default;
};

// `vaultPath` goes unchanged into every node's scope.
Sections sections(std::string_view vaultPath, const VaultFolderListing& listing, const VaultLayout& layout);
std::vector<VaultFolderNode> nodes(std::string_view vaultPath, const VaultFolderListing& listing,
                                   const VaultLayout& layout);
// Every note of the listing, the root's and those under more included.
std::int64_t totalNoteCount(const VaultFolderListing& listing);

}  // namespace VaultFolderTree

}  // namespace tovu
