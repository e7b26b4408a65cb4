#pragma once

#include "TovuCore/Vault/VaultLayout.h"

#include <sys/types.h>

#include <filesystem>
#include <functional>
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
    explicit AttachmentStore(const std::filesystem::path& rootURL,
                             const std::optional<VaultLayout>& layout = std::nullopt,
                             std::shared_ptr<VaultAttachmentIndex> index = nullptr);

    const std::filesystem::path& rootURL() const { return rootURL_; }
    const std::string& folderName() const { return folderName_; }
    std::filesystem::path folderURL() const { return rootURL_ / folderName_; }

    // The name a copy is about to take, and the identity (device, inode) its file will have
    // under it: told before the name is taken.
    struct Naming {
        std::string relativePath;
        dev_t device = 0;
        ino_t inode = 0;
        friend bool operator==(const Naming&, const Naming&) = default;
    };
    using BeforeNaming = std::function<void(const Naming&)>;

    // Each returns the new file's vault-relative path ("Attachments/photo 2.jpg"). Writers racing
    // for one name each get their own file; the attachments folder must lie inside the vault
    // without passing through a symbolic link. Throws the platform's FileError.
    std::string write(std::string_view bytes, std::string_view preferredName) const;
    // A copy of a file outside the vault (a link there is copied as a link, never followed). A
    // regular file is copied in bounded chunks with its holes kept, into a file that has no name
    // until it is complete and synced, and gets the mode a new vault file gets; a kill leaves
    // nothing of it. `beforeNaming` lets a caller that records its copies note the name first,
    // so that one whose record was cut short is found again (`holds`) instead of copied twice.
    // Where the file system has no unnamed files, and for folders and links, the copy is made
    // under a hidden ".incoming-" name that it holds locked while it is made.
    std::string copy(const std::filesystem::path& source, std::optional<std::string_view> preferredName = std::nullopt,
                     const BeforeNaming& beforeNaming = {}) const;
    // Whether the vault holds, at the noted path, the very file a copy noted.
    bool holds(const Naming& naming) const;
    // Removes what copies cut short left in the attachments folder: ".incoming-" items that no
    // live copy holds locked. Returns how many went.
    std::size_t sweepIncoming() const;

    // The existing item an embed names: next to the vault root, the note's folder, the attachments
    // folder, then the index. Only items that really lie inside the vault, also after following
    // symbolic links, are found.
    std::optional<std::filesystem::path> url(std::string_view name,
                                             std::optional<std::string_view> notePath = std::nullopt,
                                             VaultAttachmentIndex* index = nullptr) const;

    // The first free name for the preferred one in the folder: the sanitised name, then with " 2",
    // " 3" and so on before its extension. Only a hint: the name is free when asked.
    static std::string availableName(std::string_view preferredName, const std::filesystem::path& folder);
    // The preferred name made safe: the stem as note titles are, the extension kept.
    static std::string sanitizedName(std::string_view preferredName);

    static constexpr std::string_view incomingPrefix = ".incoming-";

private:
    std::string finish(const std::filesystem::path& file) const;
    std::string copyFile(int source, const std::filesystem::path& sourcePath, int folder,
                         const std::filesystem::path& folderPath, const std::string& name,
                         const BeforeNaming& beforeNaming) const;
    std::string copyTree(const std::filesystem::path& source, int folder, const std::filesystem::path& folderPath,
                         const std::string& name, const BeforeNaming& beforeNaming) const;
    std::string relativeName(std::string_view name) const;
    std::optional<std::filesystem::path> resolve(std::string_view name, std::optional<std::string_view> notePath,
                                                 VaultAttachmentIndex* index) const;
    std::optional<std::filesystem::path> existingInside(const std::filesystem::path& candidate) const;

    std::filesystem::path rootURL_;
    std::string folderName_;
    std::shared_ptr<VaultAttachmentIndex> index_;
};

}  // namespace tovu
