#pragma once

#include <optional>
#include <string_view>

namespace tovu {

// Which special folder of the layout a folder is; the kind of every folder-tree node
// (VaultFolderNode::Kind). Raw values: "folder", "recordings", "attachments", "chats", "archive".
enum class VaultFolderKind { folder, recordings, attachments, chats, archive };

std::string_view rawValue(VaultFolderKind kind);
std::optional<VaultFolderKind> vaultFolderKind(std::string_view rawValue);

}  // namespace tovu
