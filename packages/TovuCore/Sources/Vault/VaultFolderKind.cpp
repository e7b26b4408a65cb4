#include "TovuCore/Vault/VaultFolderKind.h"

#include <array>

namespace tovu {
namespace {

constexpr std::array<std::string_view, 5> rawValues = {"folder", "recordings", "attachments", "chats", "archive"};

}  // namespace

std::string_view rawValue(VaultFolderKind kind) { return rawValues[static_cast<std::size_t>(kind)]; }

std::optional<VaultFolderKind> vaultFolderKind(std::string_view raw) {
    for (std::size_t index = 0; index < rawValues.size(); ++index) {
        if (rawValues[index] == raw) return static_cast<VaultFolderKind>(index);
    }
    return std::nullopt;
}

}  // namespace tovu
