/*
 * Answers which vault file an embed name means from a map of lower-cased file names to
 * vault-relative paths. A first lookup schedules a build that walks the vault and swaps the
 * finished map in, while path() builds on the calling thread. Later, insert() and apply() edit the
 * map in place. lock_ guards the map, the building flag and the changes queued during a build, and
 * file system work happens outside it. Listeners hear of new results through a notification on the
 * main queue.
 */
#include "TovuCore/Vault/VaultAttachmentIndex.h"

#include "TovuCore/Notes/NoteText.h"
#include "TovuCore/Vault/CloudFiles.h"
#include "TovuCore/Vault/VaultPaths.h"
#include "TovuPlatform/cloud/CloudPlaceholders.h"
#include "TovuPlatform/fs/DirectoryListing.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/notifications/NotificationCenter.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/queues/ThreadPool.h"
#include "TovuPlatform/text/CaseMapping.h"

#include <algorithm>
#include <memory>

namespace tovu {

namespace fs = std::filesystem;

namespace {

// Only the extension decides: "a/Plan.MD" is a note and gives false, while "README" and a file
// named just ".md" have no extension by this rule and give true.
bool isEmbeddable(std::string_view path) {
    if (path.empty()) return false;
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 || platform::lowercased(name.substr(dot + 1)) != "md";
}

// Every map access goes through this key, so "img/A.png" and "old/a.PNG" share the entry "a.png".
std::string keyOf(std::string_view path) { return platform::lowercased(vault_paths::lastComponent(path)); }

// Adds in `precedes` order; false when the exact path was there already.
bool add(std::unordered_map<std::string, std::vector<std::string>>& map, const std::string& path) {
    auto& list = map[keyOf(path)];
    if (std::find(list.begin(), list.end(), path) != list.end()) return false;
    // Inserting before the first entry that the path precedes keeps the list sorted, which match()
    // relies on to return the path nearest the root.
    const auto position = std::find_if(list.begin(), list.end(), [&](const std::string& entry) {
        return VaultAttachmentIndex::precedes(path, entry);
    });
    list.insert(position, path);
    return true;
}

void remove(std::unordered_map<std::string, std::vector<std::string>>& map, const std::string& path) {
    const auto found = map.find(keyOf(path));
    if (found == map.end()) return;
    std::erase(found->second, path);
    // An emptied list is dropped with its key, so a key that is found has at least one path.
    if (found->second.empty()) map.erase(found);
}

}  // namespace

VaultAttachmentIndex::VaultAttachmentIndex(const fs::path& rootURL, Schedule schedule)
    : rootURL_(platform::standardizedPath(rootURL)),
      schedule_(schedule ? std::move(schedule)
                         : Schedule([](Work work) { platform::ThreadPool::shared().async(std::move(work)); })) {}

std::optional<std::string> VaultAttachmentIndex::listedPath(std::string_view relativePath) {
    const auto pieces = vault_paths::components(relativePath);
    if (pieces.empty()) return std::nullopt;
    std::vector<std::string> parts(pieces.begin(), pieces.end());
    // Checks the folders only, since a leading dot in the last component may still mark a
    // placeholder. "a/.b/c.png" ends here with none.
    for (std::size_t index = 0; index + 1 < parts.size(); ++index) {
        if (parts[index].starts_with('.')) return std::nullopt;
    }
    if (parts.back().starts_with('.')) {
        auto standingFor = platform::nameStandingFor(parts.back());
        if (!standingFor) return std::nullopt;
        parts.back() = std::move(*standingFor);
    }
    std::string listed = note_text::joined(parts, "/");
    // Tested after the placeholder's name was replaced, so a placeholder for a note is left out
    // like the note itself.
    if (!isEmbeddable(listed)) return std::nullopt;
    return listed;
}

// "z.png" comes before "a/z.png" because one component is fewer than two. The exact comparison at
// the end lets only identical texts tie, so the order of a list does not depend on the order of
// the walk.
bool VaultAttachmentIndex::precedes(std::string_view a, std::string_view b) {
    const std::size_t depthA = vault_paths::components(a).size();
    const std::size_t depthB = vault_paths::components(b).size();
    if (depthA != depthB) return depthA < depthB;
    const auto order = platform::caseInsensitiveCompare(a, b);
    if (order != 0) return order < 0;
    return a < b;
}

VaultAttachmentIndex::Map VaultAttachmentIndex::walk() const {
    Map map;
    // Depth first over real folders only: symbolic links are never followed, hidden folders and
    // everything below them are passed over.
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        std::vector<platform::DirectoryEntry> entries;
        try {
            // The root itself may be a symbolic link and is followed. Below it a link is reported
            // as a link, and so is neither entered nor listed.
            entries = platform::directoryEntries(
                folder.empty() ? rootURL_ : rootURL_ / folder,
                folder.empty() ? platform::SymbolicLinks::follow : platform::SymbolicLinks::describe);
        } catch (const platform::FileError&) {
            // A folder that cannot be read costs only its own contents; the walk goes on with the
            // other pending folders.
            continue;
        }
        for (auto& entry : entries) {
            std::string path = folder.empty() ? std::move(entry.name) : folder + "/" + entry.name;
            if (entry.kind == platform::ItemKind::directory) {
                if (!vault_paths::lastComponent(path).starts_with('.')) pending.push_back(std::move(path));
            } else if (entry.kind == platform::ItemKind::regularFile) {
                if (auto listed = listedPath(path)) map[keyOf(*listed)].push_back(std::move(*listed));
            }
        }
    }
    for (auto& [key, paths] : map) {
        std::sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) { return precedes(a, b); });
        // A file and a placeholder for it in one folder give the same listed path. Sorting first
        // puts such equals side by side, which std::unique needs.
        paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    }
    return map;
}

void VaultAttachmentIndex::build() {
    Map map = walk();
    std::vector<std::string> changed;
    {
        // The new map, the cleared flag and the taken queue change under one lock, so a concurrent
        // apply() either still queues its paths for this build or already finds the map to edit.
        std::lock_guard guard(lock_);
        ++walkCount_;
        byName_ = std::move(map);
        isBuilding_ = false;
        changed.swap(changedDuringBuild_);
    }
    built_.notify_all();
    // Replays what changed while the walk ran, as the walk may have passed those folders before
    // the change. The result is not needed, because a post follows in either case.
    if (!changed.empty()) update(changed);
    post();
}

bool VaultAttachmentIndex::update(const std::vector<std::string>& changedPaths) {
    struct Change {
        std::string path;
        bool adds;
    };
    std::vector<Change> changes;
    for (const auto& changed : changedPaths) {
        const auto relative = platform::relativePathBelow(changed, rootURL_);
        if (!relative) continue;
        const auto listed = listedPath(*relative);
        if (!listed) continue;
        const fs::path location = rootURL_ / *listed;
        // The disk decides, not the kind of event: a path that is no longer there, or is now a
        // folder, ends up as a removal.
        bool adds = false;
        try {
            // What the walk would list: a regular file, not a folder or a link.
            adds = platform::itemInfo(location).kind == platform::ItemKind::regularFile;
        } catch (const platform::FileError&) {
            // With no item at the path itself, a file that exists only in the cloud still counts
            // as present.
            adds = CloudFiles::presence(location) == CloudFiles::Presence::cloudOnly;
        }
        changes.push_back({*listed, adds});
    }
    // Taken only after the file system was asked about every path, so lookups do not wait for the
    // disk.
    std::lock_guard guard(lock_);
    if (!byName_) return false;
    bool added = false;
    for (const auto& change : changes) {
        if (change.adds) {
            added = add(*byName_, change.path) || added;
        } else {
            remove(*byName_, change.path);
        }
    }
    return added;
}

// Needs a built map. A bare name matches by file name alone; a name with a folder must match whole
// trailing components, so "img/a.png" fits "old/img/a.png" but not "myimg/a.png".
std::optional<std::string> VaultAttachmentIndex::match(std::string_view name) const {
    const std::string lowered = platform::lowercased(name);
    const auto found = byName_->find(std::string(vault_paths::lastComponent(lowered)));
    if (found == byName_->end()) return std::nullopt;
    const auto& paths = found->second;
    const bool hasFolder = name.find('/') != std::string_view::npos;
    const auto matches = [&](std::string_view path, std::string_view wanted) {
        if (!hasFolder) return true;
        return path == wanted ||
               (path.size() > wanted.size() && path.ends_with(wanted) && path[path.size() - wanted.size() - 1] == '/');
    };
    // Where "A.png" and "a.png" both exist, the one written exactly as the embed wins.
    for (const auto& path : paths) {
        if (hasFolder ? matches(path, name) : vault_paths::lastComponent(path) == name) return path;
    }
    for (const auto& path : paths) {
        if (matches(platform::lowercased(path), lowered)) return path;
    }
    return std::nullopt;
}

std::optional<std::string> VaultAttachmentIndex::lookup(std::string_view name) {
    {
        std::lock_guard guard(lock_);
        if (byName_) return match(name);
        if (isBuilding_) return std::nullopt;
        isBuilding_ = true;
    }
    // Runs after the lock is released, because a schedule may run its work at once and build()
    // takes the same lock. The captured pointer keeps a shared index alive until the build ends.
    schedule_([this, self = weak_from_this().lock()] { build(); });
    return std::nullopt;
}

void VaultAttachmentIndex::buildIfNeeded() {
    {
        std::lock_guard guard(lock_);
        if (byName_) return;
        // Makes apply() queue its paths during this build too, and keeps lookup() from scheduling
        // another.
        isBuilding_ = true;
    }
    build();
}

std::optional<std::string> VaultAttachmentIndex::path(std::string_view name) {
    buildIfNeeded();
    std::lock_guard guard(lock_);
    // The map exists by now and is never reset, so match() may read it.
    return match(name);
}

void VaultAttachmentIndex::insert(std::string_view relativePath) {
    std::lock_guard guard(lock_);
    if (byName_ && isEmbeddable(relativePath)) add(*byName_, std::string(relativePath));
}

void VaultAttachmentIndex::apply(const std::vector<std::string>& changedPaths) {
    {
        std::lock_guard guard(lock_);
        if (isBuilding_) {
            // Queued rather than applied, since the finished map replaces the old state and the
            // walk may have missed these changes.
            changedDuringBuild_.insert(changedDuringBuild_.end(), changedPaths.begin(), changedPaths.end());
            return;
        }
        // Nothing to update before the first build; its walk will read the current disk.
        if (!byName_) return;
    }
    if (update(changedPaths)) post();
}

std::size_t VaultAttachmentIndex::walkCount() {
    std::lock_guard guard(lock_);
    return walkCount_;
}

void VaultAttachmentIndex::waitForBuild() {
    std::unique_lock guard(lock_);
    // Returns at once when no build was started, as the flag is then false.
    built_.wait(guard, [this] { return !isBuilding_; });
}

void VaultAttachmentIndex::post() {
    platform::MainQueue::shared().async([this, self = weak_from_this().lock()] {
        platform::NotificationCenter::defaultCenter().post(
            {.name = std::string(didChangeNotification), .object = this});
    });
}

}  // namespace tovu
