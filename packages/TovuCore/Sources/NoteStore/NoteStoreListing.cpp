#include "TovuCore/NoteStore/NoteStore.h"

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
    return NoteFile(entry.url, std::move(relativePath), entry.modifiedAt.value_or(NoteStore::distantPast),
                    entry.createdAt);
}

}  // namespace

std::vector<NoteFile> NoteStore::listNotes(bool excludingArchive, const ListingProgress& progress) {
    Turn turn(turn_);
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
    // Depth first, each folder's items in listing order with a folder's contents right after it.
    std::vector<std::vector<vault_entries::Entry>> pending{vault_entries::read(start, vault_entries::Dates::ofMarkdownFiles)};
    std::vector<std::size_t> positions{0};
    while (!pending.empty()) {
        if (positions.back() == pending.back().size()) {
            pending.pop_back();
            positions.pop_back();
            continue;
        }
        const vault_entries::Entry entry = pending.back()[positions.back()++];
        auto path = relativePath(entry.url);
        if (!path) continue;
        if (entry.isDirectory) {
            if (layout_.isNonNoteFolder(*path)) continue;
            pending.push_back(vault_entries::read(entry.url, vault_entries::Dates::ofMarkdownFiles));
            positions.push_back(0);
        } else if (hasMarkdownExtension(entry.url) && isNote(*path) && seen.insert(*path).second) {
            notes.push_back(listedNote(entry, std::move(*path)));
        }
    }
    sortNewestFirst(notes);
    return notes;
}

}  // namespace tovu
