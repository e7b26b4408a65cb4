/*
 * Writes notes to the search index as a document row, a full-text row and property rows, tied
 * together by the document's id. Adding, replacing and removing take the mutex and work inside a
 * transaction, looking up the id by path before touching the dependent rows. The statements for
 * this are cached per connection and reset after each use. After a write with a long body the
 * connection is swapped for a new one, which also discards the cached statements.
 */
#include "TovuCore/Search/SQLiteSearchIndex.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/Notes/NoteText.h"
#include "TovuCore/Search/SQLiteSearchIndexFile.h"
#include "TovuCore/Search/SQLiteStatement.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

namespace tovu {
namespace {

// A path already present has its row updated in place and keeps its id, so the full-text and
// property rows stored under that id can still be found. The parameters follow the column list,
// which puts recordings last, at 9.
constexpr const char* upsertDocument =
    "INSERT INTO documents(relative_path, note_id, title, tags, links, metadata, modified_at, file_size, recordings)\n"
    "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "ON CONFLICT(relative_path) DO UPDATE SET\n"
    "    note_id = excluded.note_id,\n"
    "    title = excluded.title,\n"
    "    tags = excluded.tags,\n"
    "    links = excluded.links,\n"
    "    recordings = excluded.recordings,\n"
    "    metadata = excluded.metadata,\n"
    "    modified_at = excluded.modified_at,\n"
    "    file_size = excluded.file_size";

// The statements of the write path, prepared once per connection.
constexpr const char* findDocument = "SELECT id FROM documents WHERE relative_path = ?";
constexpr const char* deleteText = "DELETE FROM documents_fts WHERE rowid = ?";
constexpr const char* insertText = "INSERT INTO documents_fts(rowid, title, body, tags) VALUES(?, ?, ?, ?)";
constexpr const char* deletePropertiesOfDocument = "DELETE FROM properties WHERE document_id = ?";
constexpr const char* insertProperty = "INSERT INTO properties(document_id, name, value) VALUES(?, ?, ?)";
constexpr const char* deleteDocument = "DELETE FROM documents WHERE id = ?";

}  // namespace

using namespace sqlite_search_index;

SQLiteStatement& SQLiteSearchIndex::prepared(Prepared which) {
    // Indexed by the value of Prepared, so the order here must match its enumerators; a mismatch
    // would run a different statement from the one asked for.
    static constexpr std::array<const char*, preparedCount> sql{
        findDocument,  upsertDocument, deleteText, insertText, insertProperty, deletePropertiesOfDocument,
        deleteDocument};
    const auto slot = static_cast<std::size_t>(which);
    if (!prepared_[slot]) prepared_[slot] = std::make_unique<SQLiteStatement>(handle_, sql[slot]);
    return *prepared_[slot];
}

void SQLiteSearchIndex::restamp(std::span<const ListedFingerprint> fingerprints) {
    if (fingerprints.empty()) return;
    std::lock_guard lock(mutex_);
    transaction(handle_, [&] {
        SQLiteStatement statement(handle_,
                                  "UPDATE documents SET modified_at = ?, file_size = ? WHERE relative_path = ?");
        for (const ListedFingerprint& each : fingerprints) {
            statement.bind(1, each.fingerprint.modifiedAt);
            statement.bind(2, each.fingerprint.fileSize);
            statement.bind(3, each.relativePath);
            statement.run();
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // the next round depends on this.
            statement.reset();
        }
    });
}

void SQLiteSearchIndex::index(const std::vector<SearchDocument>& documents) {
    if (documents.empty()) return;
    std::lock_guard lock(mutex_);
    transaction(handle_, [&] {
        // If a path occurs twice, the second upsert finds the row of the first and replaces it, so
        // the last one stays.
        for (const SearchDocument& document : documents) upsert(document, document.body);
    });
    std::size_t longest = 0;
    // The longest single body counts, not the sum: bodies of 3, 10 and 7 bytes give 10.
    for (const SearchDocument& document : documents) longest = std::max(longest, document.body.size());
    renewAfterWriting(longest);
}

void SQLiteSearchIndex::indexDocument(const SearchDocument& document, const std::string& body) {
    std::lock_guard lock(mutex_);
    transaction(handle_, [&] { upsert(document, body); });
    renewAfterWriting(body.size());
}

// Needs the mutex held and the transaction ended, since it replaces handle_ and closes the old
// connection. A body of exactly longText bytes already renews.
void SQLiteSearchIndex::renewAfterWriting(std::size_t longestText) {
    if (longestText < longText) return;
    Connection renewed(nullptr, &sqlite3_close_v2);
    try {
        // Opened before anything is given up: if this throws, the old connection and its
        // statements stay in use.
        renewed = openReadWrite(url_);
    } catch (const std::exception& error) {
        TovuLog::vault().error("Opening the search index again after a long note failed: {}",
                               platform::publicValue(std::string(error.what())));
        return;
    }
    // These statements belong to the old connection, and sqlite3_close_v2 keeps a connection alive
    // until its last statement is finalised, so they go first.
    for (auto& statement : prepared_) statement.reset();
    queries_.clear();
    sqlite3_close_v2(handle_);
    handle_ = renewed.release();
}

void SQLiteSearchIndex::upsert(const SearchDocument& document, const std::string& body) {
    // Each statement finishes before the next one writes: a statement still open around another
    // write makes SQLite open a savepoint, at which FTS5 writes out its pending terms, so the
    // index would grow by one small segment per note.
    std::optional<std::int64_t> existing;
    {
        ResetAfterUse find(prepared(Prepared::findDocument));
        find->bind(1, document.relativePath);
        if (find->step()) existing = find->integer(0);
    }
    const std::string tags = note_text::joined(document.tags, " ");
    {
        ResetAfterUse write(prepared(Prepared::upsertDocument));
        write->bind(1, document.relativePath);
        write->bind(2, document.noteID.uuidString());
        write->bind(3, document.title);
        write->bind(4, tags);
        write->bind(5, note_text::joined(document.links, "\n"));
        write->bindBlob(6, document.metadata);
        write->bind(7, document.fingerprint.modifiedAt);
        write->bind(8, document.fingerprint.fileSize);
        write->bind(9, encode(document.recordings));
        write->run();
    }
    // A path seen for the first time has no text or properties to replace.
    const std::int64_t id = existing ? *existing : sqlite3_last_insert_rowid(handle_);
    // The upsert's update branch inserts no row, so the last rowid would still be that of an
    // earlier insert; a known path therefore uses the id looked up above. Its old text and
    // properties go before the new ones are added under the same id.
    if (existing) {
        ResetAfterUse removeText(prepared(Prepared::deleteText));
        removeText->bind(1, id);
        removeText->run();
        deleteProperties(id);
    }
    {
        ResetAfterUse addText(prepared(Prepared::insertText));
        addText->bind(1, id);
        addText->bind(2, document.title);
        // Borrowed, so body must stay unchanged until addText clears its bindings at the end of
        // this block.
        addText->bindBorrowed(3, body);
        addText->bind(4, tags);
        addText->run();
    }
    insertProperties(document.properties, id);
}

void SQLiteSearchIndex::insertProperties(const std::vector<NoteProperty>& properties, std::int64_t documentID) {
    for (const NoteProperty& property : properties) {
        ResetAfterUse insert(prepared(Prepared::insertProperty));
        insert->bind(1, documentID);
        insert->bind(2, property.name);
        insert->bind(3, property.value);
        insert->run();
    }
}

void SQLiteSearchIndex::deleteProperties(std::int64_t documentID) {
    ResetAfterUse statement(prepared(Prepared::deletePropertiesOfDocument));
    statement->bind(1, documentID);
    statement->run();
}

void SQLiteSearchIndex::remove(const std::set<std::string>& relativePaths) {
    if (relativePaths.empty()) return;
    std::lock_guard lock(mutex_);
    transaction(handle_, [&] {
        for (const std::string& path : relativePaths) {
            std::int64_t id = 0;
            {
                ResetAfterUse find(prepared(Prepared::findDocument));
                find->bind(1, path);
                // Skips a path without a row; find is still reset, as its destructor runs on
                // continue.
                if (!find->step()) continue;
                id = find->integer(0);
            }
            {
                ResetAfterUse removeText(prepared(Prepared::deleteText));
                removeText->bind(1, id);
                removeText->stepResult();
            }
            deleteProperties(id);
            ResetAfterUse removeDocument(prepared(Prepared::deleteDocument));
            removeDocument->bind(1, id);
            removeDocument->stepResult();
        }
    });
}

}  // namespace tovu
