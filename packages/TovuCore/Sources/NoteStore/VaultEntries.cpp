#include "TovuCore/NoteStore/VaultEntries.h"

#include "TovuPlatform/cloud/CloudPlaceholders.h"
#include "TovuPlatform/fs/BeneathRoot.h"
#include "TovuPlatform/fs/DirectoryListing.h"
#include "TovuPlatform/fs/FileCallsAt.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/queues/ConcurrentPerform.h"

#include <fcntl.h>

#include <set>

namespace tovu::vault_entries {

namespace {

// The name an entry is listed under: its own (taken from the entry), the file a placeholder stands
// for, or none.
std::optional<std::string> listedName(platform::DirectoryEntry& entry) {
    if (!entry.name.starts_with('.')) return std::move(entry.name);
    if (entry.kind == platform::ItemKind::directory) return std::nullopt;
    return platform::nameStandingFor(entry.name);
}

}  // namespace

bool endsInMarkdownSuffix(std::string_view name) {
    // Only "M" and "D" lower-case to "m" and "d", so the last three bytes decide without a full
    // lower-casing of the name.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return name.size() >= 3 && name[name.size() - 3] == '.' && lower(name[name.size() - 2]) == 'm' &&
           lower(name[name.size() - 1]) == 'd';
}

namespace {

// The entries of the folder `held` (open for reading), whose path names it in messages only.
std::vector<Entry> readHeld(const platform::FileDescriptor& held, const std::filesystem::path& folder, Dates dates) {
    std::vector<platform::DirectoryEntry> listed;
    try {
        platform::FileDescriptor forListing(::fcntl(held.get(), F_DUPFD_CLOEXEC, 0));
        if (!forListing) return {};
        listed = platform::directoryEntries(std::move(forListing), folder);
    } catch (const platform::FileError&) {
        return {};
    }
    std::vector<Entry> entries;
    entries.reserve(listed.size());
    for (auto& item : listed) {
        const bool isDirectory = item.kind == platform::ItemKind::directory;
        if (!isDirectory && item.kind != platform::ItemKind::regularFile) continue;
        const bool isPlaceholder = item.name.starts_with('.');
        auto name = listedName(item);
        if (!name) continue;
        Entry entry{std::move(*name), isDirectory, isPlaceholder, std::nullopt, std::nullopt, std::nullopt};
        if (!isDirectory && dates == Dates::ofMarkdownFiles && endsInMarkdownSuffix(entry.name)) {
            // The item's own name: a placeholder's dates are its own.
            const std::string& onDisk = isPlaceholder ? item.name : entry.name;
            try {
                // A failure is not reported, so the folder's path names it well enough.
                const auto info = platform::detail::itemInfoAt(held.get(), onDisk.c_str(), folder);
                entry.modifiedAt = info.modifiedAt;
                entry.createdAt = info.createdAt;
                if (!isPlaceholder) entry.fileSize = static_cast<std::int64_t>(info.size);
            } catch (const platform::FileError&) {
                continue;
            }
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The folder `name` inside the folder `parent`, opened for reading; a link in its place is
// refused (an invalid descriptor).
platform::FileDescriptor openFolderAt(int parent, const char* name) {
    return platform::FileDescriptor(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The walk itself, from a folder held open: every folder below is opened from its parent's
// descriptor, so the walk never leaves the tree it started in, whatever paths lead to meanwhile.
void walkHeld(platform::FileDescriptor start, const std::filesystem::path& startPath, Dates dates,
              const std::function<bool(const std::filesystem::path& url, const Entry& entry)>& visit) {
    if (!start) return;
    std::vector<std::filesystem::path> folders{startPath};
    std::vector<std::vector<Entry>> pending{readHeld(start, startPath, dates)};
    std::vector<platform::FileDescriptor> held;
    held.push_back(std::move(start));
    std::vector<std::size_t> positions{0};
    while (!pending.empty()) {
        if (positions.back() == pending.back().size()) {
            folders.pop_back();
            pending.pop_back();
            held.pop_back();
            positions.pop_back();
            continue;
        }
        const Entry entry = std::move(pending.back()[positions.back()++]);
        std::filesystem::path url = folders.back() / entry.name;
        if (visit(url, entry) && entry.isDirectory) {
            platform::FileDescriptor next = openFolderAt(held.back().get(), entry.name.c_str());
            pending.push_back(next ? readHeld(next, url, dates) : std::vector<Entry>());
            held.push_back(std::move(next));
            folders.push_back(std::move(url));
            positions.push_back(0);
        }
    }
}

}  // namespace

std::vector<Entry> read(const std::filesystem::path& folder, Dates dates) {
    // The folder stays open while its entries are looked at, so each is read by its name in it
    // instead of by a whole path that the kernel walks again; a folder a link replaced is refused.
    platform::FileDescriptor held(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!held) return {};
    return readHeld(held, folder, dates);
}

std::vector<std::vector<Entry>> read(const std::vector<std::filesystem::path>& folders, Dates dates) {
    std::vector<std::vector<Entry>> results(folders.size());
    platform::concurrentPerform(folders.size(),
                                [&](std::size_t index) { results[index] = read(folders[index], dates); });
    return results;
}

void walkDepthFirst(const std::filesystem::path& start, Dates dates,
                    const std::function<bool(const std::filesystem::path& url, const Entry& entry)>& visit) {
    walkHeld(platform::FileDescriptor(::open(start.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)), start,
             dates, visit);
}

void walkDepthFirst(const platform::BeneathRoot& root, std::string_view folder, Dates dates,
                    const std::function<bool(const std::filesystem::path& url, const Entry& entry)>& visit) {
    platform::FileDescriptor start;
    try {
        const platform::FileDescriptor path = root.folder(folder);
        start = openFolderAt(path.get(), ".");
    } catch (const platform::FileError&) {
        return;
    }
    walkHeld(std::move(start), root.path() / platform::normalizedRelativePath(folder), dates, visit);
}

std::size_t shallowItemCount(const std::filesystem::path& folder) {
    std::set<std::string> names;
    try {
        for (const auto& item : platform::directoryEntries(folder, platform::SymbolicLinks::describe)) {
            if (!item.name.starts_with('.')) {
                names.insert(item.name);
            } else if (auto stoodFor = platform::nameStandingFor(item.name)) {
                names.insert(std::move(*stoodFor));
            }
        }
    } catch (const platform::FileError&) {
        return 0;
    }
    return names.size();
}

}  // namespace tovu::vault_entries
