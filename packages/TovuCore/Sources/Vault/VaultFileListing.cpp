/*
 * Lists the non-note files of a vault folder, and announces and tests changes to such files.
 * files() opens the root once, lets Walk fill one shared vector folder by folder, and sorts it at
 * the end. Failures on the way shorten the result or leave dates at their defaults instead of
 * reaching the caller. Writers call post(), and a listener can pass the paths it receives to
 * touches() to see whether its folder is affected.
 */
#include "TovuCore/Vault/VaultFileListing.h"

#include "TovuCore/Vault/VaultPaths.h"
#include "TovuPlatform/cloud/CloudPlaceholders.h"
#include "TovuPlatform/fs/BeneathRoot.h"
#include "TovuPlatform/fs/DirectoryListing.h"
#include "TovuPlatform/fs/FileCallsAt.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/notifications/NotificationCenter.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/Collation.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <unordered_set>

namespace tovu {

namespace fs = std::filesystem;

namespace {

// Holds references only, so the root, the layout and the result vector must outlive the walk.
struct Walk {
    const platform::BeneathRoot& root;
    const VaultLayout& layout;
    bool recursive;
    std::vector<VaultFile>& files;

    void collect(const std::string& folder) const {
        std::vector<platform::DirectoryEntry> entries;
        const fs::path directory = folder.empty() ? root.path() : root.path() / folder;
        platform::FileDescriptor held;
        try {
            // The folder is held beneath the root and listed and examined through that
            // descriptor, so a folder reached through a symbolic link, or swapped for one while
            // it is listed, never shows what lies outside.
            held = root.folder(folder);
            // Opens the held folder a second time, because the listing takes over the descriptor
            // it is given while the first is still needed to examine the entries.
            platform::FileDescriptor readable(::openat(held.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!readable) throw platform::FileError::fromErrno(errno, "list", directory);
            entries = platform::directoryEntries(std::move(readable), directory);
        } catch (const platform::FileError&) {
            return;
        }
        std::unordered_set<std::string> taken;
        for (const auto& entry : entries) {
            std::string name = entry.name;
            // A leading dot hides an entry unless it is a placeholder, which goes on under the
            // name of its file.
            const bool isPlaceholder = name.starts_with('.') && platform::nameStandingFor(name).has_value();
            if (isPlaceholder) {
                name = *platform::nameStandingFor(name);
            } else if (name.starts_with('.')) {
                continue;
            }
            if (entry.kind == platform::ItemKind::symbolicLink || entry.kind == platform::ItemKind::other) continue;
            const std::string path = folder.empty() ? name : std::string(folder).append("/").append(name);
            if (entry.kind == platform::ItemKind::directory) {
                // A placeholder is not entered: its path holds the name it stands for, not the
                // name on disk.
                if (recursive && !isPlaceholder) collect(path);
                continue;
            }
            const std::string lower = platform::lowercased(path);
            // A ".md" file is listed only inside a non-note folder, where it does not count as a
            // note.
            if (lower.ends_with(".md") && !layout.isInsideNonNoteFolder(path)) continue;
            // When a file and its placeholder stand side by side, both give the same path; the
            // entry met first is kept.
            if (!taken.insert(lower).second) continue;

            VaultFile file{.relativePath = path,
                           .url = directory / name,
                           .size = std::nullopt,
                           .modifiedAt = Date::distantPast(),
                           .createdAt = Date::distantPast(),
                           .isDownloaded = !isPlaceholder};
            try {
                // Asks by the name on disk, since a placeholder's shown name may not exist in the
                // folder.
                const auto info = platform::detail::itemInfoAt(held.get(), entry.name.c_str(), file.url);
                // A placeholder's own size says nothing about the file it stands for, so the size
                // stays absent.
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
    std::vector<VaultFile> files;
    std::optional<platform::BeneathRoot> held;
    try {
        held.emplace(platform::standardizedPath(root));
    } catch (const platform::FileError&) {
        return files;
    }
    // Rejoining the components gives the folder in plain form, without stray slashes that would
    // end up in each file's relative path.
    Walk{*held, layout, includingSubfolders, files}.collect(vault_paths::joinedComponents(folder));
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
    // The closing slash keeps a sibling out: for "/v/img", the path "/v/img2/a.png" does not match
    // but "/v/img/a.png" does. The directory itself lacks the slash and does not match either.
    if (!prefix.ends_with('/')) prefix += '/';
    return std::any_of(changedPaths.begin(), changedPaths.end(), [&](const std::string& changed) {
        const fs::path path = platform::standardizedPath(changed);
        if (includingSubfolders) return path.native().starts_with(prefix);
        // The root "/" is its own parent, so without the first test it would count as lying in
        // itself.
        return path.has_relative_path() && path.parent_path().native() == directory;
    });
}

bool AttachmentFolder::isAttachments(const std::optional<std::string>& folder, const VaultLayout& layout) {
    // No folder and the root, given as "", are both ruled out before the layout is asked.
    return folder && !folder->empty() && layout.kind(*folder) == VaultFolderKind::attachments;
}

bool AttachmentFolder::listsFilesBelowNotes(const std::optional<std::string>& folder, const VaultLayout& layout) {
    return folder && layout.canHoldNotes(*folder);
}

}  // namespace tovu
