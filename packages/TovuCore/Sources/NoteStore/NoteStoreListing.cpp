#include "TovuCore/NoteStore/NoteStore.h"

#include "TovuCore/Notes/NotePaths.h"
#include "TovuCore/NoteStore/VaultEntries.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/PathResolution.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/queues/ConcurrentPerform.h"
#include "TovuPlatform/text/CaseMapping.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

namespace tovu {

namespace {

bool hasMarkdownExtension(const std::filesystem::path& url) {
    return platform::lowercased(url.extension().string()) == ".md";
}

// Newest first; notes of one date keep the order they came in. Small keys are sorted and each note
// is then moved once, which costs far less than moving whole notes through the sort.
void sortNewestFirst(std::vector<NoteFile>& notes) {
    std::vector<std::pair<Date, std::size_t>> order;
    order.reserve(notes.size());
    for (std::size_t index = 0; index < notes.size(); ++index) order.emplace_back(notes[index].modifiedAt, index);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<NoteFile> sorted;
    sorted.reserve(notes.size());
    for (const auto& [date, index] : order) sorted.push_back(std::move(notes[index]));
    notes = std::move(sorted);
}

// A note built from a listed entry, with the placeholder's dates when only the placeholder is there.
NoteFile listedNote(const vault_entries::Entry& entry, std::filesystem::path url, std::string relativePath) {
    NoteFile note(std::move(url), std::move(relativePath), entry.modifiedAt.value_or(Date::distantPast()), entry.createdAt);
    note.fileSize = entry.fileSize;
    return note;
}

// A folder the level-by-level listing reads, with its path inside the vault ("" for the root).
struct LevelFolder {
    std::filesystem::path url;
    std::string relativePath;
};

// What one folder gives that listing: its notes in listing order and the folders of the next level.
struct LevelFindings {
    std::vector<NoteFile> notes;
    std::vector<LevelFolder> folders;
};

// Reads one folder of a level. Paths inside the vault are joined from the names read (listed
// names are single components, never "." or ".."), so no path is normalised or cut from the root's.
LevelFindings readLevelFolder(const LevelFolder& folder, const std::string& rootPrefix, const VaultLayout& layout,
                              bool excludingArchive) {
    LevelFindings findings;
    const auto entries = vault_entries::read(folder.url, vault_entries::Dates::ofMarkdownFiles);
    // Names are unique within a folder, except that a file and its placeholder both stand for one
    // note; the first of the two listed is the note.
    const bool mayRepeat = std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.isPlaceholder; });
    std::unordered_set<std::string_view> noteNames;
    for (const auto& entry : entries) {
        std::string path;
        path.reserve(folder.relativePath.size() + 1 + entry.name.size());
        if (!folder.relativePath.empty()) (path += folder.relativePath) += '/';
        path += entry.name;
        if (entry.isDirectory) {
            if (layout.isNonNoteFolder(path) || (excludingArchive && layout.isArchiveFolder(path))) continue;
            findings.folders.push_back({folder.url / entry.name, std::move(path)});
        } else if (vault_entries::hasMarkdownExtension(entry.name) && (!mayRepeat || noteNames.insert(entry.name).second)) {
            std::string url;
            url.reserve(rootPrefix.size() + path.size());
            (url += rootPrefix) += path;
            findings.notes.push_back(listedNote(entry, std::move(url), std::move(path)));
        }
    }
    return findings;
}

}  // namespace

std::vector<NoteFile> NoteStore::listNotes(bool excludingArchive, const ListingProgress& progress) {
    Turn turn(turn_);
    return listNotesLocked(excludingArchive, progress);
}

std::vector<NoteFile> NoteStore::listNotesLocked(bool excludingArchive, const ListingProgress& progress) {
    std::string rootPrefix = rootURL_.native();
    if (!rootPrefix.ends_with('/')) rootPrefix += '/';
    std::vector<NoteFile> notes;
    std::vector<LevelFolder> frontier{{rootURL_, ""}};
    while (!frontier.empty()) {
        const std::size_t foundBefore = notes.size();
        if (progress.rounds) progress.rounds(frontier.size());
        // The folders of a level are read in parallel and their notes built there; each folder's
        // findings have their own slot, so the order does not depend on which finishes first.
        std::vector<LevelFindings> findings(frontier.size());
        platform::concurrentPerform(frontier.size(), [&](std::size_t index) {
            findings[index] = readLevelFolder(frontier[index], rootPrefix, layout_, excludingArchive);
        });

        std::size_t found = 0;
        for (const auto& each : findings) found += each.notes.size();
        notes.reserve(notes.size() + found);
        std::vector<LevelFolder> next;
        for (auto& each : findings) {
            std::move(each.notes.begin(), each.notes.end(), std::back_inserter(notes));
            std::move(each.folders.begin(), each.folders.end(), std::back_inserter(next));
        }
        if (progress.arrived && notes.size() > foundBefore) {
            progress.arrived(std::vector<NoteFile>(notes.begin() + static_cast<std::ptrdiff_t>(foundBefore), notes.end()));
        }
        frontier = std::move(next);
    }
    sortNewestFirst(notes);
    return notes;
}

std::vector<NoteFile> NoteStore::listNotesInFolder(std::string_view folder) {
    Turn turn(turn_);
    std::filesystem::path start;
    try {
        start = platform::resolveBeneath(rootURL_, folder);
    } catch (const platform::FileError&) {
        return {};
    }
    std::unordered_set<std::string> seen;
    std::vector<NoteFile> notes;
    vault_entries::walkDepthFirst(start, vault_entries::Dates::ofMarkdownFiles, [&](const std::filesystem::path& url,
                                                                                     const vault_entries::Entry& entry) {
        auto path = relativePath(url);
        if (!path) return false;
        if (entry.isDirectory) return !layout_.isNonNoteFolder(*path);
        if (hasMarkdownExtension(url) && isNote(*path) && seen.insert(*path).second) {
            notes.push_back(listedNote(entry, url, std::move(*path)));
        }
        return false;
    });
    sortNewestFirst(notes);
    return notes;
}

NoteStore::NotesAndFolders NoteStore::listNotesAndFolders(bool excludingArchive) {
    Turn turn(turn_);
    NotesAndFolders walked = walk(rootURL_, layout_, excludingArchive, true);
    sortNewestFirst(walked.notes);
    return walked;
}

VaultFolderListing NoteStore::folderListing(const std::filesystem::path& rootURL, std::optional<VaultLayout> layout,
                                            bool excludingArchive) {
    const std::filesystem::path root = platform::standardizedPath(rootURL);
    return walk(root, layout ? *layout : VaultLayout::load(root), excludingArchive, false).folders;
}

NoteStore::NotesAndFolders NoteStore::walk(const std::filesystem::path& rootURL, const VaultLayout& layout,
                                           bool excludingArchive, bool collectingNotes) {
    const std::filesystem::path root = platform::standardizedPath(rootURL);
    const auto dates = collectingNotes ? vault_entries::Dates::ofMarkdownFiles : vault_entries::Dates::none;
    NotesAndFolders walked;
    VaultFolderListing& listing = walked.folders;
    std::unordered_set<std::string> seen;

    vault_entries::walkDepthFirst(root, dates, [&](const std::filesystem::path& url, const vault_entries::Entry& entry) {
        auto path = platform::relativePathBelow(url, root);
        if (!path) return false;
        const std::string parent(note_paths::parent(*path));
        if (entry.isDirectory) {
            ++listing.otherItemCounts[parent];
            if (excludingArchive && layout.isArchiveFolder(*path)) {
                listing.folderPaths.push_back(*path);
                return false;
            }
            if (layout.isNonNoteFolder(*path)) {
                if (layout.kind(*path) != VaultFolderKind::folder) {
                    listing.machineryFolderPaths.push_back(*path);
                    listing.otherItemCounts[*path] = static_cast<std::int64_t>(vault_entries::shallowItemCount(url));
                }
                return false;
            }
            listing.folderPaths.push_back(*path);
            return true;
        }
        if (seen.insert(*path).second) {
            if (hasMarkdownExtension(url) && isNote(*path, layout)) {
                ++listing.noteCounts[parent];
                if (collectingNotes) walked.notes.push_back(listedNote(entry, url, std::move(*path)));
            } else {
                ++listing.otherItemCounts[parent];
            }
        }
        return false;
    });
    std::sort(listing.folderPaths.begin(), listing.folderPaths.end());
    std::sort(listing.machineryFolderPaths.begin(), listing.machineryFolderPaths.end());
    return walked;
}

VaultFolderListing NoteStore::topLevelListing(const std::filesystem::path& rootURL, std::optional<VaultLayout> layout) {
    const std::filesystem::path root = platform::standardizedPath(rootURL);
    const VaultLayout vaultLayout = layout ? std::move(*layout) : VaultLayout::load(root);
    VaultFolderListing listing;
    std::vector<std::filesystem::path> ordinary;
    std::unordered_set<std::string> met;
    for (const auto& entry : vault_entries::read(root, vault_entries::Dates::none)) {
        const std::string& name = entry.name;
        if (!met.insert(name).second) continue;
        if (!entry.isDirectory) {
            ++(isNote(name, vaultLayout) ? listing.noteCounts : listing.otherItemCounts)[""];
            continue;
        }
        ++listing.otherItemCounts[""];
        if (vaultLayout.isArchiveFolder(name)) {
            listing.folderPaths.push_back(name);
        } else if (vaultLayout.isNonNoteFolder(name)) {
            if (vaultLayout.kind(name) == VaultFolderKind::folder) continue;
            listing.machineryFolderPaths.push_back(name);
            listing.otherItemCounts[name] = static_cast<std::int64_t>(vault_entries::shallowItemCount(root / name));
        } else {
            listing.folderPaths.push_back(name);
            ordinary.push_back(root / name);
        }
    }
    const auto contents = vault_entries::read(ordinary, vault_entries::Dates::none);
    for (std::size_t index = 0; index < ordinary.size(); ++index) {
        const std::string folder = ordinary[index].filename().string();
        std::unordered_set<std::string> metInFolder;
        for (const auto& entry : contents[index]) {
            const std::string& name = entry.name;
            if (!metInFolder.insert(name).second) continue;
            const bool isANote = !entry.isDirectory && isNote(folder + "/" + name, vaultLayout);
            ++(isANote ? listing.noteCounts : listing.otherItemCounts)[folder];
        }
    }
    std::sort(listing.folderPaths.begin(), listing.folderPaths.end());
    std::sort(listing.machineryFolderPaths.begin(), listing.machineryFolderPaths.end());
    return listing;
}

}  // namespace tovu
