#pragma once

#include "TovuCore/Vault/VaultLayout.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tovu {

class VaultAttachmentIndex;

// Files that arrive from outside a vault go into its attachments folder under a free, sanitised
// name, and embed names resolve back to files of the vault. Never deletes or renames anything.
class AttachmentStore {
public:
    // The default attachments folder.
    static constexpr std::string_view defaultFolderName = VaultLayout::defaultAttachments;

    // Without a layout, the vault's layout is loaded. New files are told to `index` when one is
    // given (the vault session's).
    explicit AttachmentStore(const std::filesystem::path& rootURL, const std::optional<VaultLayout>& layout = std::nullopt,
                             std::shared_ptr<VaultAttachmentIndex> index = nullptr);

    const std::filesystem::path& rootURL() const { return rootURL_; }
    const std::string& folderName() const { return folderName_; }
    std::filesystem::path folderURL() const { return rootURL_ / folderName_; }

    // Each returns the new file's vault-relative path ("Attachments/photo 2.jpg"). Writers racing
    // for one name each get their own file; the attachments folder must lie inside the vault
    // without passing through a symbolic link. Throws the platform's FileError.
    std::string write(std::string_view bytes, std::string_view preferredName) const;
    std::string copy(const std::filesystem::path& source, std::optional<std::string_view> preferredName = std::nullopt) const;

    // The existing item an embed names: next to the vault root, the note's folder, the attachments
    // folder, then the index. Only items that really lie inside the vault, also after following
    // symbolic links, are found.
    std::optional<std::filesystem::path> url(std::string_view name, std::optional<std::string_view> notePath = std::nullopt,
                                             VaultAttachmentIndex* index = nullptr) const;

    // The first free name for the preferred one in the folder: the sanitised name, then with " 2",
    // " 3" and so on before its extension. Only a hint: the name is free when asked.
    static std::string availableName(std::string_view preferredName, const std::filesystem::path& folder);
    // The preferred name made safe: the stem as note titles are, the extension kept.
    static std::string sanitizedName(std::string_view preferredName);

private:
    std::string finish(const std::filesystem::path& file) const;
    std::optional<std::filesystem::path> resolve(std::string_view name, std::optional<std::string_view> notePath,
                                                 VaultAttachmentIndex* index) const;
    std::optional<std::filesystem::path> existingInside(const std::filesystem::path& candidate) const;

    std::filesystem::path rootURL_;
    std::string folderName_;
    std::shared_ptr<VaultAttachmentIndex> index_;
};

}  // namespace tovu
