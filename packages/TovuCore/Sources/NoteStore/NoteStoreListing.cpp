#include "TovuCore/NoteStore/NoteStore.h"

#include "TovuCore/NoteStore/VaultEntries.h"
#include "TovuCore/Notes/NotePaths.h"
#include "TovuCore/Search/SearchIndexer.h"
#include "TovuPlatform/fs/BeneathRoot.h"
#include "TovuPlatform/fs/FileError.h"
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

// Newest first; notes of one date keep the order they came in, batch after batch. Small keys are
// sorted and each note is then moved once, which costs far less than moving whole notes through
// the sort or gathering the batches first.
template <typename Note>
std::vector<Note> newestFirst(std::vector<std::vector<Note>>& batches) {
    struct Key {
        Date date;
        std::size_t arrival;
        Note* note;
    };
    std::vector<Key> order;
    for (auto& batch : batches) {
        for (auto& note : batch) order.push_back({note.modifiedAt, order.size(), &note});
    }
    std::sort(order.begin(), order.end(),
              [](const Key& a, const Key& b) { return a.date != b.date ? a.date > b.date : a.arrival < b.arrival; });
    std::vector<Note> sorted;
    sorted.reserve(order.size());
    for (const Key& key : order) sorted.push_back(std::move(*key.note));
    return sorted;
}

void sortNewestFirst(std::vector<NoteFile>& notes) {
    std::vector<std::vector<NoteFile>> batches(1);
    batches.front() = std::move(notes);
    notes = newestFirst(batches);
}

// A note built from a listed entry, with the placeholder's dates when only the placeholder is there.
NoteFile listedNote(const vault_entries::Entry& entry, std::filesystem::path url, std::string relativePath) {
    NoteFile note(std::move(url), std::move(relativePath), entry.modifiedAt.value_or(Date::distantPast()),
                  entry.createdAt);
    note.fileSize = entry.fileSize;
    return note;
}

// The vault root's path with a "/" after it, to which a path inside the vault is joined.
std::string prefixOf(const std::filesystem::path& rootURL) {
    std::string prefix = rootURL.native();
    if (!prefix.ends_with('/')) prefix += '/';
    return prefix;
}

// A folder the level-by-level listing reads, with its path inside the vault ("" for the root).
struct LevelFolder {
    std::filesystem::path url;
    std::string relativePath;
};

// What one folder gives that listing: its notes (or what they are made from) in listing order and
// the folders of the next level.
template <typename Note>
struct LevelFindings {
    std::vector<Note> notes;
    std::vector<LevelFolder> folders;
};

// Reads one folder of a level; `make` turns a note's entry and its path inside the vault into what
// is kept. Those paths are joined from the names read (listed names are single components, never
// "." or ".."), so no path is normalised or cut from the root's.
template <typename Note, typename Make>
LevelFindings<Note> readLevelFolder(const LevelFolder& folder, const VaultLayout& layout, bool excludingArchive,
                                    const Make& make) {
    LevelFindings<Note> findings;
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
        } else if (vault_entries::hasMarkdownExtension(entry.name) &&
                   (!mayRepeat || noteNames.insert(entry.name).second)) {
            findings.notes.push_back(make(entry, std::move(path)));
        }
    }
    return findings;
}

// Lists the vault level by level: the folders of a level are read in parallel and their notes
// made there; each folder's findings have their own slot, so the order does not depend on which
// finishes first. Gives each folder's notes as read, level after level; `levelRead` sees the
// batches of each level as they come and may merge them.
template <typename Note, typename Make, typename LevelRead>
std::vector<std::vector<Note>> readLevels(const std::filesystem::path& rootURL, const VaultLayout& layout,
                                          bool excludingArchive, const std::function<void(std::size_t)>& rounds,
                                          const Make& make, const LevelRead& levelRead) {
    std::vector<std::vector<Note>> batches;
    std::vector<LevelFolder> frontier{{rootURL, ""}};
    while (!frontier.empty()) {
        if (rounds) rounds(frontier.size());
        std::vector<LevelFindings<Note>> findings(frontier.size());
        platform::concurrentPerform(frontier.size(), [&](std::size_t index) {
            findings[index] = readLevelFolder<Note>(frontier[index], layout, excludingArchive, make);
        });
        const std::size_t levelStart = batches.size();
        std::vector<LevelFolder> next;
        for (auto& each : findings) {
            if (!each.notes.empty()) batches.push_back(std::move(each.notes));
            std::move(each.folders.begin(), each.folders.end(), std::back_inserter(next));
        }
        levelRead(batches, levelStart);
        frontier = std::move(next);
    }
    return batches;
}

}  // namespace

std::vector<NoteFile> NoteStore::listNotes(bool excludingArchive, const ListingProgress& progress) {
    Turn turn(turn_, feed_);
    return listNotesLocked(excludingArchive, progress);
}

std::vector<NoteFile> NoteStore::listNotesLocked(bool excludingArchive, const ListingProgress& progress) {
    const std::string rootPrefix = prefixOf(rootURL_);
    const auto make = [&](const vault_entries::Entry& entry, std::string path) {
        std::string url;
        url.reserve(rootPrefix.size() + path.size());
        (url += rootPrefix) += path;
        return listedNote(entry, std::move(url), std::move(path));
    };
    const auto levelRead = [&](std::vector<std::vector<NoteFile>>& batches, std::size_t levelStart) {
        if (!progress.arrived || batches.size() == levelStart) return;
        // The level's notes are handed over as one list, which then stands for the level.
        std::vector<NoteFile>& level = batches[levelStart];
        std::size_t count = 0;
        for (std::size_t index = levelStart; index < batches.size(); ++index) count += batches[index].size();
        level.reserve(count);
        for (std::size_t index = levelStart + 1; index < batches.size(); ++index) {
            std::move(batches[index].begin(), batches[index].end(), std::back_inserter(level));
        }
        batches.resize(levelStart + 1);
        progress.arrived(level);
    };
    auto batches = readLevels<NoteFile>(rootURL_, layout_, excludingArchive, progress.rounds, make, levelRead);
    return newestFirst(batches);
}

NoteStore::NoteEntries NoteStore::listNoteEntries(bool excludingArchive) {
    Turn turn(turn_, feed_);
    const auto make = [](const vault_entries::Entry& entry, std::string path) {
        return ListedNote{std::move(path), entry.modifiedAt.value_or(Date::distantPast()), entry.createdAt,
                          entry.fileSize};
    };
    auto batches = readLevels<ListedNote>(rootURL_, layout_, excludingArchive, {}, make, [](auto&, std::size_t) {});
    return NoteEntries{rootURL_, newestFirst(batches)};
}

std::vector<NoteFile> NoteStore::NoteEntries::notes() const {
    const std::string rootPrefix = prefixOf(rootURL);
    // Made in parallel in runs of listed order, then moved together once.
    constexpr std::size_t run = 1024;
    std::vector<std::vector<NoteFile>> runs((listed.size() + run - 1) / run);
    platform::concurrentPerform(runs.size(), [&](std::size_t index) {
        const std::size_t end = std::min(listed.size(), (index + 1) * run);
        runs[index].reserve(end - index * run);
        for (std::size_t at = index * run; at < end; ++at) {
            const ListedNote& each = listed[at];
            NoteFile note(rootPrefix + each.relativePath, each.relativePath, each.modifiedAt, each.createdAt);
            note.fileSize = each.fileSize;
            runs[index].push_back(std::move(note));
        }
    });
    std::vector<NoteFile> notes;
    notes.reserve(listed.size());
    for (auto& each : runs) std::move(each.begin(), each.end(), std::back_inserter(notes));
    return notes;
}

std::vector<ListedFingerprint> NoteStore::NoteEntries::fingerprints() const {
    std::vector<ListedFingerprint> fingerprints;
    fingerprints.reserve(listed.size());
    for (const ListedNote& each : listed) {
        // Only a placeholder has no size, and only then is the file looked at, as for its note.
        fingerprints.push_back(
            {each.relativePath,
             each.fileSize ? SearchFingerprint{each.modifiedAt.referenceDateSeconds(), *each.fileSize}
                           : SearchIndexer::fingerprint(prefixOf(rootURL) + each.relativePath, each.modifiedAt)});
    }
    return fingerprints;
}

std::vector<NoteFile> NoteStore::listNotesInFolder(std::string_view folder) {
    Turn turn(turn_, feed_);
    std::unordered_set<std::string> seen;
    std::vector<NoteFile> notes;
    const auto visit = [&](const std::filesystem::path& url, const vault_entries::Entry& entry) {
        auto path = relativePath(url);
        if (!path) return false;
        if (entry.isDirectory) return !layout_.isNonNoteFolder(*path);
        if (hasMarkdownExtension(url) && isNote(*path) && seen.insert(*path).second) {
            notes.push_back(listedNote(entry, url, std::move(*path)));
        }
        return false;
    };
    try {
        vault_entries::walkDepthFirst(platform::BeneathRoot(rootURL_), folder, vault_entries::Dates::ofMarkdownFiles,
                                      visit);
    } catch (const platform::FileError&) {
        return {};
    }
    sortNewestFirst(notes);
    return notes;
}

NoteStore::NotesAndFolders NoteStore::listNotesAndFolders(bool excludingArchive) {
    Turn turn(turn_, feed_);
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

    vault_entries::walkDepthFirst(root, dates,
                                  [&](const std::filesystem::path& url, const vault_entries::Entry& entry) {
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
                                                  listing.otherItemCounts[*path] =
                                                      static_cast<std::int64_t>(vault_entries::shallowItemCount(url));
                                              }
                                              return false;
                                          }
                                          listing.folderPaths.push_back(*path);
                                          return true;
                                      }
                                      if (seen.insert(*path).second) {
                                          if (hasMarkdownExtension(url) && isNote(*path, layout)) {
                                              ++listing.noteCounts[parent];
                                              if (collectingNotes)
                                                  walked.notes.push_back(listedNote(entry, url, std::move(*path)));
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
            const bool isANote =
                !entry.isDirectory && isNote(std::string(folder).append("/").append(name), vaultLayout);
            ++(isANote ? listing.noteCounts : listing.otherItemCounts)[folder];
        }
    }
    std::sort(listing.folderPaths.begin(), listing.folderPaths.end());
    std::sort(listing.machineryFolderPaths.begin(), listing.machineryFolderPaths.end());
    return listing;
}

}  // namespace tovu
