#include "TovuCore/NoteStore/NoteStore.h"

#include "TovuCore/Notes/NotePaths.h"
#include "TovuCore/NoteStore/VaultEntries.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/PathResolution.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/text/CaseMapping.h"

#include <algorithm>
#include <unordered_set>

namespace tovu {

namespace {

bool hasMarkdownExtension(const std::filesystem::path& url) {
    return platform::lowercased(url.extension().string()) == ".md";
}

void sortNewestFirst(std::vector<NoteFile>& notes) {
    std::stable_sort(notes.begin(), notes.end(),
                     [](const NoteFile& a, const NoteFile& b) { return a.modifiedAt > b.modifiedAt; });
}

// A note built from a listed entry, with the placeholder's dates when only the placeholder is there.
NoteFile listedNote(const vault_entries::Entry& entry, std::string relativePath) {
    NoteFile note(entry.url, std::move(relativePath), entry.modifiedAt.value_or(Date::distantPast()), entry.createdAt);
    note.fileSize = entry.fileSize;
    return note;
}

}  // namespace

std::vector<NoteFile> NoteStore::listNotes(bool excludingArchive, const ListingProgress& progress) {
    Turn turn(turn_);
    return listNotesLocked(excludingArchive, progress);
}

std::vector<NoteFile> NoteStore::listNotesLocked(bool excludingArchive, const ListingProgress& progress) {
    std::unordered_set<std::string> seen;
    std::vector<NoteFile> notes;
    std::vector<std::filesystem::path> frontier{rootURL_};
    while (!frontier.empty()) {
        const std::size_t foundBefore = notes.size();
        if (progress.rounds) progress.rounds(frontier.size());
        const auto listings = vault_entries::read(frontier, vault_entries::Dates::ofMarkdownFiles);

        std::vector<std::filesystem::path> next;
        for (const auto& listing : listings) {
            for (const auto& entry : listing) {
                auto path = relativePath(entry.url);
                if (!path) continue;
                if (entry.isDirectory) {
                    if (layout_.isNonNoteFolder(*path) || (excludingArchive && layout_.isArchiveFolder(*path))) continue;
                    next.push_back(entry.url);
                } else if (hasMarkdownExtension(entry.url) && seen.insert(*path).second) {
                    notes.push_back(listedNote(entry, std::move(*path)));
                }
            }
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
    vault_entries::walkDepthFirst(start, vault_entries::Dates::ofMarkdownFiles, [&](const vault_entries::Entry& entry) {
        auto path = relativePath(entry.url);
        if (!path) return false;
        if (entry.isDirectory) return !layout_.isNonNoteFolder(*path);
        if (hasMarkdownExtension(entry.url) && isNote(*path) && seen.insert(*path).second) {
            notes.push_back(listedNote(entry, std::move(*path)));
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

    vault_entries::walkDepthFirst(root, dates, [&](const vault_entries::Entry& entry) {
        auto path = platform::relativePathBelow(entry.url, root);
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
                    listing.otherItemCounts[*path] = static_cast<std::int64_t>(vault_entries::shallowItemCount(entry.url));
                }
                return false;
            }
            listing.folderPaths.push_back(*path);
            return true;
        }
        if (seen.insert(*path).second) {
            if (hasMarkdownExtension(entry.url) && isNote(*path, layout)) {
                ++listing.noteCounts[parent];
                if (collectingNotes) walked.notes.push_back(listedNote(entry, std::move(*path)));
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
        const std::string name = entry.name();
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
            listing.otherItemCounts[name] = static_cast<std::int64_t>(vault_entries::shallowItemCount(entry.url));
        } else {
            listing.folderPaths.push_back(name);
            ordinary.push_back(entry.url);
        }
    }
    const auto contents = vault_entries::read(ordinary, vault_entries::Dates::none);
    for (std::size_t index = 0; index < ordinary.size(); ++index) {
        const std::string folder = ordinary[index].filename().string();
        std::unordered_set<std::string> metInFolder;
        for (const auto& entry : contents[index]) {
            const std::string name = entry.name();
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
