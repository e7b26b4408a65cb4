/*
 * Opens and closes the index's SQLite connection, rebuilds its schema empty on request, and
 * converts recording references to text and back. The connection is kept as a raw handle, so the
 * destructor must close it.
 */
#include "TovuCore/Search/SQLiteSearchIndex.h"

#include "TovuCore/Notes/NoteText.h"
#include "TovuCore/Search/SQLiteSearchIndexFile.h"
#include "TovuCore/Search/SQLiteStatement.h"

#include <sqlite3.h>

#include <algorithm>

namespace tovu {

using namespace sqlite_search_index;

SQLiteSearchIndex::SQLiteSearchIndex(std::filesystem::path url, Access access) : url_(std::move(url)) {
    handle_ = (access == Access::readWrite ? openReadWrite(url_) : openReadOnly(url_)).release();
}

SQLiteSearchIndex::~SQLiteSearchIndex() {
    // Members outlive this body, so the statements are dropped here, ahead of their connection.
    for (auto& statement : prepared_) statement.reset();
    queries_.clear();
    sqlite3_close_v2(handle_);
}

void SQLiteSearchIndex::reset() {
    std::lock_guard lock(mutex_);
    // A statement still reading would make a DROP fail, and the CREATE after it would throw.
    for (auto& statement : prepared_) statement.reset();
    queries_.clear();
    recreateSchema(handle_);
}

std::string SQLiteSearchIndex::encode(const std::vector<RecordingReference>& recordings) {
    std::vector<std::string> lines;
    for (const RecordingReference& reference : recordings) {
        lines.push_back(std::string(RecordingReference::rawValue(reference.kind)) + "\t" + reference.path);
    }
    return note_text::joined(lines, "\n");
}

std::vector<RecordingReference> SQLiteSearchIndex::recordings(std::string_view text) {
    std::vector<RecordingReference> result;
    for (std::string_view line : note_text::piecesBetween(text, '\n')) {
        // For a line of tabs only, the search gives npos; min caps it at the line's size.
        line.remove_prefix(std::min(line.find_first_not_of('\t'), line.size()));
        const std::size_t tab = line.find('\t');
        // Only the first tab splits, so a path may hold tabs itself; an empty path is skipped.
        if (tab == std::string_view::npos || tab + 1 == line.size()) continue;
        const auto kind = RecordingReference::kindFromRawValue(line.substr(0, tab));
        if (kind) result.push_back({std::string(line.substr(tab + 1)), *kind});
    }
    return result;
}

}  // namespace tovu
