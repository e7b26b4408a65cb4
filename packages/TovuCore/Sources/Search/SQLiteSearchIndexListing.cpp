#include "TovuCore/Search/SQLiteSearchIndex.h"

#include "TovuCore/Notes/NoteText.h"
#include "TovuCore/Recording/NoteTypeFrontMatter.h"
#include "TovuCore/Search/SQLiteSearchIndexFile.h"
#include "TovuCore/Search/SQLiteStatement.h"

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <mutex>

namespace tovu {
namespace {

constexpr const char* selectEntries =
    "SELECT note_id, title, tags, links, metadata, relative_path, recordings,\n"
    "    (SELECT value FROM properties\n"
    "     WHERE document_id = documents.id AND name = 'type' LIMIT 1)\n"
    "FROM documents";

std::vector<std::string> piecesOf(const std::optional<std::string>& text, char separator) {
    std::vector<std::string> pieces;
    if (!text) return pieces;
    for (std::string_view piece : note_text::piecesBetween(*text, separator)) pieces.emplace_back(piece);
    return pieces;
}

}  // namespace

using namespace sqlite_search_index;

std::map<std::string, std::int64_t> SQLiteSearchIndex::propertyValues(std::string_view name) const {
    std::lock_guard lock(mutex_);
    SQLiteStatement statement(
        handle_, "SELECT value, COUNT(DISTINCT document_id) FROM properties WHERE name = ? GROUP BY value");
    statement.bind(1, name);
    std::map<std::string, std::int64_t> counts;
    while (statement.stepResult() == SQLITE_ROW) {
        if (auto value = statement.text(0)) counts[*value] += statement.integer(1);
    }
    return counts;
}

std::map<std::string, std::int64_t> SQLiteSearchIndex::propertyNames() const {
    std::lock_guard lock(mutex_);
    SQLiteStatement statement(handle_, "SELECT name, COUNT(DISTINCT document_id) FROM properties GROUP BY name");
    std::map<std::string, std::int64_t> counts;
    while (statement.stepResult() == SQLITE_ROW) {
        if (auto name = statement.text(0)) counts[*name] += statement.integer(1);
    }
    return counts;
}

std::unordered_map<std::string, SearchFingerprint> SQLiteSearchIndex::indexedFingerprints() const {
    std::lock_guard lock(mutex_);
    std::unordered_map<std::string, SearchFingerprint> fingerprints;
    try {
        SQLiteStatement statement(handle_, "SELECT relative_path, modified_at, file_size FROM documents");
        while (statement.stepResult() == SQLITE_ROW) {
            if (auto path = statement.text(0))
                fingerprints.insert_or_assign(std::move(*path),
                                              SearchFingerprint{statement.real(1), statement.integer(2)});
        }
    } catch (const SearchIndexError&) {
    }
    return fingerprints;
}

std::unordered_map<std::string, SearchFingerprint> SQLiteSearchIndex::indexedFingerprints(
    std::span<const std::string> relativePaths) const {
    std::lock_guard lock(mutex_);
    std::unordered_map<std::string, SearchFingerprint> fingerprints;
    if (relativePaths.empty()) return fingerprints;
    try {
        const ReadTransaction read(handle_);
        SQLiteStatement statement(handle_, "SELECT modified_at, file_size FROM documents WHERE relative_path = ?");
        for (const std::string& path : relativePaths) {
            statement.bind(1, path);
            if (statement.stepResult() == SQLITE_ROW)
                fingerprints.insert_or_assign(path, SearchFingerprint{statement.real(0), statement.integer(1)});
            statement.reset();
        }
    } catch (const SearchIndexError&) {
        return {};
    }
    return fingerprints;
}

std::vector<std::string> SQLiteSearchIndex::indexedPathsBelow(std::string_view folder) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> below;
    try {
        // Paths compare byte by byte, and "0" follows "/": the paths that start with the folder
        // and a "/" are exactly those from "folder/" up to "folder0".
        SQLiteStatement statement(handle_,
                                  "SELECT relative_path FROM documents WHERE relative_path >= ? AND relative_path < ?");
        statement.bind(1, std::string(folder) + "/");
        statement.bind(2, std::string(folder) + "0");
        while (statement.stepResult() == SQLITE_ROW) {
            if (auto path = statement.text(0)) below.push_back(std::move(*path));
        }
    } catch (const SearchIndexError&) {
    }
    return below;
}

bool SQLiteSearchIndex::holdsText(std::string_view relativePath, std::string_view text) const {
    std::lock_guard lock(mutex_);
    try {
        SQLiteStatement statement(handle_,
                                  "SELECT f.body FROM documents d CROSS JOIN documents_fts f ON f.rowid = d.id\n"
                                  "WHERE d.relative_path = ?");
        statement.bind(1, relativePath);
        if (statement.stepResult() != SQLITE_ROW) return false;
        const auto body = statement.textView(0);
        return body && *body == text;
    } catch (const SearchIndexError&) {
        return false;
    }
}
void SQLiteSearchIndex::visitIndexedPaths(const std::function<void(std::string_view)>& visit) const {
    std::lock_guard lock(mutex_);
    try {
        // The path column alone is read from its unique index, with no row copied out.
        SQLiteStatement statement(handle_, "SELECT relative_path FROM documents");
        while (statement.stepResult() == SQLITE_ROW) {
            if (const auto path = statement.textView(0)) visit(*path);
        }
    } catch (const SearchIndexError&) {
    }
}

namespace {

// The listed paths found by their text: an open table, at least twice as large as the listing and
// probed linearly, of positions in a copy of the paths laid end to end in listed order, with a part
// of each hash kept beside its position so that a probe rarely compares texts. Made for one
// comparison. The listing's own texts lie wherever they were allocated, and a node-based map costs
// an allocation per path; at tens of thousands of notes either costs more in cache misses than
// reading the index.
class ListedPaths {
public:
    explicit ListedPaths(std::span<const ListedFingerprint> listed)
        : slots_(std::bit_ceil(std::max<std::size_t>(16, listed.size() * 2))) {
        std::size_t characters = 0;
        for (const auto& each : listed) characters += each.relativePath.size();
        text_.reserve(characters);
        paths_.reserve(listed.size());
        for (std::size_t position = 0; position < listed.size(); ++position) {
            const std::string_view path = listed[position].relativePath;
            const std::size_t hash = hashOf(path);
            const auto [slot, found] = probe(path, hash);
            // A path listed again is found at its first position.
            if (found) continue;
            slots_[slot] = {static_cast<std::uint32_t>(paths_.size() + 1), static_cast<std::uint32_t>(hash)};
            paths_.push_back({text_.size(), path.size(), position});
            text_ += path;
        }
    }

    // The position in the listing where the path is first listed.
    std::optional<std::size_t> find(std::string_view path) const {
        const auto [slot, found] = probe(path, hashOf(path));
        if (!found) return std::nullopt;
        return paths_[slots_[slot].path - 1].position;
    }

private:
    struct Path {
        std::size_t start;
        std::size_t length;
        std::size_t position;
    };
    struct Slot {
        // One past the path's index (a listing never nears 2^32 notes); 0 for an empty slot.
        std::uint32_t path = 0;
        std::uint32_t hash = 0;
    };

    static std::size_t hashOf(std::string_view path) { return std::hash<std::string_view>()(path); }

    std::string_view textOf(const Path& path) const { return std::string_view(text_).substr(path.start, path.length); }

    // The slot holding the path, or the empty slot where it would go.
    std::pair<std::size_t, bool> probe(std::string_view path, std::size_t hash) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const Slot& each = slots_[slot];
            if (each.path == 0) return {slot, false};
            if (each.hash == static_cast<std::uint32_t>(hash) && textOf(paths_[each.path - 1]) == path)
                return {slot, true};
        }
    }

    std::vector<Slot> slots_;
    std::vector<Path> paths_;
    std::string text_;
};

}  // namespace

bool SQLiteSearchIndex::holdsExactly(std::span<const ListedFingerprint> listed) const {
    constexpr std::size_t prefetchDistance = 8;
    std::lock_guard lock(mutex_);
    try {
        SQLiteStatement statement(handle_, "SELECT relative_path, modified_at, file_size FROM documents");
        // Rows mostly come in the listing's order: an index is filled in listing order and a note
        // keeps its row, so while nothing is changed both orders agree. Each row is compared first
        // with the listed path after the one the previous row matched, and looked up by its text
        // (in a table made then) only when that differs.
        std::optional<ListedPaths> paths;
        std::size_t next = 0;
        std::size_t rows = 0;
        int result = SQLITE_ROW;
        while ((result = statement.stepResult()) == SQLITE_ROW) {
            // The listed texts lie scattered wherever the listing allocated them: the ones a few
            // rows ahead are fetched while SQLite reads those rows.
            if (next + prefetchDistance < listed.size())
                __builtin_prefetch(listed[next + prefetchDistance].relativePath.data());
            const auto path = statement.textView(0);
            if (!path) continue;
            if (next >= listed.size() || listed[next].relativePath != *path) {
                if (!paths) paths.emplace(listed);
                const auto position = paths->find(*path);
                if (!position) return false;
                next = *position;
            }
            if (!(listed[next].fingerprint == SearchFingerprint{statement.real(1), statement.integer(2)})) return false;
            ++next;
            ++rows;
        }
        // Indexed paths are unique and each row matched a listed path, so as many rows as listed
        // paths is every listed path, none listed twice; a read that stopped early has not seen
        // every row.
        return result == SQLITE_DONE && rows == listed.size();
    } catch (const SearchIndexError&) {
        return false;
    }
}

void SQLiteSearchIndex::visitLinks(const std::function<void(const IndexedLinks&)>& visit) const {
    std::lock_guard lock(mutex_);
    try {
        // The rows entries() gives, with only the columns a link pass reads, viewed in place.
        SQLiteStatement statement(handle_,
                                  "SELECT note_id, relative_path, modified_at, file_size, links FROM documents\n"
                                  "WHERE title IS NOT NULL AND relative_path IS NOT NULL");
        std::vector<std::string_view> links;
        while (statement.stepResult() == SQLITE_ROW) {
            const auto idText = statement.textView(0);
            const auto id = idText ? platform::Uuid::parse(*idText) : std::nullopt;
            const auto path = statement.textView(1);
            if (!id || !path) continue;
            const SearchFingerprint fingerprint{statement.real(2), statement.integer(3)};
            links.clear();
            if (const auto written = statement.textView(4)) {
                for (const std::string_view link : note_text::piecesBetween(*written, '\n')) links.push_back(link);
            }
            visit(IndexedLinks{*id, *path, fingerprint, links});
        }
    } catch (const SearchIndexError&) {
    }
}

std::vector<NoteIndex::Entry> SQLiteSearchIndex::entries() const {
    std::lock_guard lock(mutex_);
    std::vector<NoteIndex::Entry> result;
    try {
        SQLiteStatement statement(handle_, selectEntries);
        while (statement.stepResult() == SQLITE_ROW) {
            const auto idText = statement.text(0);
            const auto id = idText ? platform::Uuid::parse(*idText) : std::nullopt;
            auto title = statement.text(1);
            if (!id || !title) continue;
            result.push_back(NoteIndex::Entry{*id, std::move(*title), piecesOf(statement.text(2), ' '),
                                              piecesOf(statement.text(3), '\n'), statement.blob(4), statement.text(5),
                                              recordings(statement.text(6).value_or("")),
                                              NoteTypeFrontMatter::kind(statement.text(7))});
        }
    } catch (const SearchIndexError&) {
    }
    return result;
}

bool SQLiteSearchIndex::holdsNoDocuments() const {
    std::lock_guard lock(mutex_);
    try {
        // Not count(*), which reads the whole of a table's smallest index.
        SQLiteStatement statement(handle_, "SELECT NOT EXISTS(SELECT 1 FROM documents)");
        return !statement.step() || statement.integer(0) != 0;
    } catch (const SearchIndexError&) {
        return true;
    }
}

std::int64_t SQLiteSearchIndex::documentCount() const {
    std::lock_guard lock(mutex_);
    try {
        SQLiteStatement statement(handle_, "SELECT count(*) FROM documents");
        return statement.step() ? statement.integer(0) : 0;
    } catch (const SearchIndexError&) {
        return 0;
    }
}

bool SQLiteSearchIndex::hasCurrentFingerprints() const {
    std::lock_guard lock(mutex_);
    return storedMeta(handle_, "fingerprint_version") == fingerprintVersion;
}

}  // namespace tovu
