#pragma once

#include "TovuCore/Vault/VaultFile.h"
#include "TovuCore/Vault/VaultLayout.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// The non-note files of a vault folder, and the notification by which every writer of such
// files announces what it changed.
namespace VaultFileListing {

inline constexpr std::string_view didChangeNotification = "TovuVaultFilesDidChange";
inline constexpr std::string_view pathsKey = "paths";

// The files of `folder` ("" is the vault root), with its subfolders' when asked, newest first
// (equal dates in file-browser order of their names). Notes outside the non-note folders,
// hidden items, symbolic links and whatever cannot be read are left out; a placeholder stands
// for its file. Blocks on the file system; never fails.
std::vector<VaultFile> files(std::string_view folder, const std::filesystem::path& root, const VaultLayout& layout,
                             bool includingSubfolders);

// Posts the absolute paths on the main queue; an empty list posts nothing.
void post(const std::vector<std::string>& changedPaths);

// Whether a changed path lies in the directory (a standardized absolute path), directly or, when
// asked, at any depth. The directory itself never counts.
bool touches(const std::vector<std::string>& changedPaths, std::string_view directory, bool includingSubfolders);

}  // namespace VaultFileListing

namespace AttachmentFolder {

// Exactly the layout's attachments folder, unless the recordings folder bears the same name.
bool isAttachments(const std::optional<std::string>& folder, const VaultLayout& layout);
// Whether a folder's note list also shows the folder's files: the root and every folder that can
// hold notes.
bool listsFilesBelowNotes(const std::optional<std::string>& folder, const VaultLayout& layout);

}  // namespace AttachmentFolder

}  // namespace tovu
