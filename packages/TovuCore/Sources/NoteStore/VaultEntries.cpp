#include "TovuCore/NoteStore/VaultEntries.h"

#include "TovuPlatform/cloud/CloudPlaceholders.h"
#include "TovuPlatform/fs/DirectoryListing.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/queues/ConcurrentPerform.h"
#include "TovuPlatform/text/CaseMapping.h"

#include <set>

namespace tovu::vault_entries {

namespace {

// The name an entry is listed under: its own, the file a placeholder stands for, or none.
std::optional<std::string> listedName(const platform::DirectoryEntry& entry) {
    if (!entry.name.starts_with('.')) return entry.name;
    if (entry.kind == platform::ItemKind::directory) return std::nullopt;
    return platform::nameStandingFor(entry.name);
}

bool isMarkdownName(std::string_view name) { return platform::lowercased(name).ends_with(".md"); }

}  // namespace

std::vector<Entry> read(const std::filesystem::path& folder, Dates dates) {
    std::vector<platform::DirectoryEntry> listed;
    try {
        listed = platform::directoryEntries(folder, platform::SymbolicLinks::describe);
    } catch (const platform::FileError&) {
        return {};
    }
    std::vector<Entry> entries;
    entries.reserve(listed.size());
    for (const auto& item : listed) {
        const bool isDirectory = item.kind == platform::ItemKind::directory;
        if (!isDirectory && item.kind != platform::ItemKind::regularFile) continue;
        auto name = listedName(item);
        if (!name) continue;
        Entry entry{folder / *name, isDirectory, std::nullopt, std::nullopt, std::nullopt};
        if (!isDirectory && dates == Dates::ofMarkdownFiles && isMarkdownName(*name)) {
            try {
                const auto info = platform::itemInfo(folder / item.name);
                entry.modifiedAt = info.modifiedAt;
                entry.createdAt = info.createdAt;
                if (*name == item.name) entry.fileSize = static_cast<std::int64_t>(info.size);
            } catch (const platform::FileError&) {
                continue;
            }
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<std::vector<Entry>> read(const std::vector<std::filesystem::path>& folders, Dates dates) {
    std::vector<std::vector<Entry>> results(folders.size());
    platform::concurrentPerform(folders.size(), [&](std::size_t index) { results[index] = read(folders[index], dates); });
    return results;
}

void walkDepthFirst(const std::filesystem::path& start, Dates dates, const std::function<bool(const Entry&)>& visit) {
    std::vector<std::vector<Entry>> pending{read(start, dates)};
    std::vector<std::size_t> positions{0};
    while (!pending.empty()) {
        if (positions.back() == pending.back().size()) {
            pending.pop_back();
            positions.pop_back();
            continue;
        }
        const Entry entry = std::move(pending.back()[positions.back()++]);
        if (visit(entry) && entry.isDirectory) {
            pending.push_back(read(entry.url, dates));
            positions.push_back(0);
        }
    }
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
