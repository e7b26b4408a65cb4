#include "TovuCore/Vault/VaultFileListing.h"

#include "TovuCore/Vault/VaultPaths.h"
#include "TovuPlatform/cloud/CloudPlaceholders.h"
#include "TovuPlatform/fs/DirectoryListing.h"
#include "TovuPlatform/fs/PathResolution.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/notifications/NotificationCenter.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/Collation.h"

#include <algorithm>
#include <unordered_set>

namespace tovu {

namespace fs = std::filesystem;

namespace {

struct Walk {
    const fs::path& root;
    const VaultLayout& layout;
    bool recursive;
    std::vector<VaultFile>& files;

    void collect(const std::string& folder) const {
        std::vector<platform::DirectoryEntry> entries;
        fs::path directory;
        try {
            // A folder reached through a symbolic link is not listed.
            directory = folder.empty() ? root : platform::resolveBeneath(root, folder);
            entries = platform::directoryEntries(
                directory, folder.empty() ? platform::SymbolicLinks::follow : platform::SymbolicLinks::describe);
        } catch (const platform::FileError&) {
            return;
        }
        std::unordered_set<std::string> taken;
        for (const auto& entry : entries) {
            std::string name = entry.name;
            const bool isPlaceholder = name.starts_with('.') && platform::nameStandingFor(name).has_value();
            if (isPlaceholder) {
                name = *platform::nameStandingFor(name);
            } else if (name.starts_with('.')) {
                continue;
            }
            if (entry.kind == platform::ItemKind::symbolicLink || entry.kind == platform::ItemKind::other) continue;
            const std::string path = folder.empty() ? name : folder + "/" + name;
            if (entry.kind == platform::ItemKind::directory) {
                if (recursive && !isPlaceholder) collect(path);
                continue;
            }
            const std::string lower = platform::lowercased(path);
            if (lower.ends_with(".md") && !layout.isInsideNonNoteFolder(path)) continue;
            if (!taken.insert(lower).second) continue;

            VaultFile file{.relativePath = path, .url = directory / name, .size = std::nullopt,
                           .modifiedAt = Date::distantPast(), .createdAt = Date::distantPast(),
                           .isDownloaded = !isPlaceholder};
            try {
                const auto info = platform::itemInfo(directory / entry.name);
                if (!isPlaceholder) file.size = static_cast<std::int64_t>(info.size);
                file.modifiedAt = info.modifiedAt;
                file.createdAt = info.createdAt.value_or(info.modifiedAt);
            } catch (const platform::FileError&) {
            }
            files.push_back(std::move(file));
        }
    }
};

}  // namespace

std::vector<VaultFile> VaultFileListing::files(std::string_view folder, const fs::path& root, const VaultLayout& layout,
                                               bool includingSubfolders) {
    const fs::path standardizedRoot = platform::standardizedPath(root);
    std::vector<VaultFile> files;
    Walk{standardizedRoot, layout, includingSubfolders, files}.collect(vault_paths::joinedComponents(folder));
    std::stable_sort(files.begin(), files.end(), [](const VaultFile& a, const VaultFile& b) {
        if (a.modifiedAt != b.modifiedAt) return a.modifiedAt > b.modifiedAt;
        return platform::localizedStandardCompare(a.name(), b.name()) < 0;
    });
    return files;
}

void VaultFileListing::post(const std::vector<std::string>& changedPaths) {
    if (changedPaths.empty()) return;
    platform::Notification notification{std::string(didChangeNotification), nullptr,
                                        nlohmann::json{{std::string(pathsKey), changedPaths}}};
    platform::NotificationCenter::defaultCenter().post(std::move(notification));
}

bool VaultFileListing::touches(const std::vector<std::string>& changedPaths, std::string_view directory,
                               bool includingSubfolders) {
    std::string prefix(directory);
    if (!prefix.ends_with('/')) prefix += '/';
    return std::any_of(changedPaths.begin(), changedPaths.end(), [&](const std::string& changed) {
        const fs::path path = platform::standardizedPath(changed);
        if (includingSubfolders) return path.native().starts_with(prefix);
        return path.has_relative_path() && path.parent_path().native() == directory;
    });
}

bool AttachmentFolder::isAttachments(const std::optional<std::string>& folder, const VaultLayout& layout) {
    return folder && !folder->empty() && layout.kind(*folder) == VaultFolderKind::attachments;
}

bool AttachmentFolder::listsFilesBelowNotes(const std::optional<std::string>& folder, const VaultLayout& layout) {
    return folder && layout.canHoldNotes(*folder);
}

}  // namespace tovu
