#include "TovuCore/Search/WikilinkCandidates.h"

#include "TovuCore/Notes/WikilinkRenamer.h"
#include "TovuCore/Search/SQLiteSearchIndex.h"
#include "TovuCore/Search/SearchIndexLocation.h"
#include "TovuCore/Search/SearchIndexer.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/queues/ConcurrentPerform.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace tovu::WikilinkCandidates {

std::shared_ptr<const SearchIndex> existingIndex(const std::filesystem::path& vaultRoot) {
    const std::filesystem::path url = SearchIndexLocation::indexURL(vaultRoot);
    if (!platform::itemExists(url)) return nullptr;
    // Read-only, as every reader opens it: the indexer alone migrates the file, and fingerprints
    // of older rules could make a changed note look current.
    try {
        auto index = std::make_shared<const SQLiteSearchIndex>(url, SQLiteSearchIndex::Access::readingExisting);
        return index->hasCurrentFingerprints() ? index : nullptr;
    } catch (const SearchIndexError&) {
        return nullptr;
    }
}

std::optional<std::unordered_set<platform::Uuid>> notes(const std::vector<std::string>& linkingTo,
                                                        const std::vector<NoteFile>& among, const SearchIndex* index) {
    return notes(
        [&](std::string_view link) {
            return std::any_of(linkingTo.begin(), linkingTo.end(),
                               [&](const std::string& path) { return WikilinkRenamer::target(link, path); });
        },
        among, index);
}

namespace {

// The listed notes by path, as an open-addressed table of (hash, note) slots. Most indexed rows
// name paths that are not listed (the index may know far more than the listing); their hash alone
// tells them apart, without reaching a note's path in memory.
class ListedPaths {
public:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    explicit ListedPaths(const std::vector<NoteFile>& notes) : first_(notes.size(), none) {
        std::size_t size = 16;
        while (size < 2 * notes.size()) size *= 2;
        slots_.assign(size, Slot{0, none});
        mask_ = size - 1;
        for (std::size_t index = 0; index < notes.size(); ++index) {
            const std::string_view path = notes[index].relativePath;
            const auto hash = std::hash<std::string_view>{}(path);
            for (std::size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
                auto& each = slots_[slot];
                if (each.note == none) {
                    each = {hash, index};
                    first_[index] = index;
                    break;
                }
                if (each.hash == hash && notes[each.note].relativePath == path) {
                    first_[index] = each.note;
                    break;
                }
            }
        }
    }

    // The first listed note with the path, or none.
    std::size_t find(std::string_view path, const std::vector<NoteFile>& notes) const {
        const auto hash = std::hash<std::string_view>{}(path);
        for (std::size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
            const auto& each = slots_[slot];
            if (each.note == none) return none;
            if (each.hash == hash && notes[each.note].relativePath == path) return each.note;
        }
    }
    // The first listed note with the same path as the note at `index`.
    std::size_t first(std::size_t index) const { return first_[index]; }

private:
    struct Slot {
        std::size_t hash;
        std::size_t note;
    };
    std::vector<Slot> slots_;
    std::vector<std::size_t> first_;
    std::size_t mask_ = 0;
};

// Each note's file as it is now, by a fresh look at it: a listing may be older than a change the
// index has not caught up with. The looks are independent, so they share the pool.
std::vector<SearchFingerprint> fingerprintsNow(const std::vector<NoteFile>& notes) {
    std::vector<SearchFingerprint> now(notes.size());
    constexpr std::size_t share = 256;
    platform::concurrentPerform((notes.size() + share - 1) / share, [&](std::size_t part) {
        const std::size_t end = std::min(notes.size(), (part + 1) * share);
        for (std::size_t index = part * share; index < end; ++index)
            now[index] = SearchIndexer::fingerprint(notes[index]);
    });
    return now;
}

}  // namespace

std::optional<std::unordered_set<platform::Uuid>> notes(const LinkPredicate& linkingWhere,
                                                        const std::vector<NoteFile>& among, const SearchIndex* index) {
    if (!index) return std::nullopt;
    const ListedPaths listed(among);
    const auto now = fingerprintsNow(among);
    // Marked once the note's indexed fingerprint is found to be current.
    std::vector<char> current(among.size(), 0);
    std::unordered_set<platform::Uuid> candidates;
    index->visitLinks([&](const IndexedLinks& indexed) {
        if (std::any_of(indexed.links.begin(), indexed.links.end(), linkingWhere)) candidates.insert(indexed.noteID);
        if (const auto found = listed.find(indexed.relativePath, among); found != ListedPaths::none)
            current[found] = indexed.fingerprint == now[found];
    });
    // Indexed links of a file that changed since it was indexed, or was never indexed, may be out
    // of date.
    for (std::size_t note = 0; note < among.size(); ++note) {
        if (!current[listed.first(note)]) candidates.insert(among[note].id);
    }
    return candidates;
}

}  // namespace tovu::WikilinkCandidates
