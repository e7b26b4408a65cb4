/*
 * Translates folder kinds to their raw texts and back through a single table, so both directions
 * agree; a new kind needs its row here to be known to either.
 */
#include "TovuCore/Vault/VaultFolderKind.h"

#include "TovuPlatform/base/EnumNames.h"

namespace tovu {
namespace {

constexpr auto folderKindNames = enumNames<VaultFolderKind>({
    {VaultFolderKind::folder, "folder"},
    {VaultFolderKind::recordings, "recordings"},
    {VaultFolderKind::attachments, "attachments"},
    {VaultFolderKind::chats, "chats"},
    {VaultFolderKind::archive, "archive"},
});

}  // namespace

std::string_view rawValue(VaultFolderKind kind) { return folderKindNames.name(kind); }

std::optional<VaultFolderKind> vaultFolderKind(std::string_view raw) { return folderKindNames.value(raw); }

}  // namespace tovu
