#include "TovuCore/Search/SQLiteSearchIndexFile.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/Search/FullTextRank.h"
#include "TovuCore/Search/FullTextSnippet.h"
#include "TovuCore/Search/SQLiteSearchIndex.h"
#include "TovuPlatform/fs/Files.h"

#include <charconv>
#include <mutex>
#include <string>

namespace tovu::sqlite_search_index {
namespace {

constexpr const char* createMeta =
    "CREATE TABLE meta(\n"
    "    key TEXT PRIMARY KEY,\n"
    "    value TEXT NOT NULL\n"
    ")";
constexpr const char* createDocuments =
    "CREATE TABLE documents(\n"
    "    id INTEGER PRIMARY KEY,\n"
    "    relative_path TEXT NOT NULL UNIQUE,\n"
    "    note_id TEXT NOT NULL,\n"
    "    title TEXT NOT NULL,\n"
    "    tags TEXT NOT NULL DEFAULT '',\n"
    "    links TEXT NOT NULL DEFAULT '',\n"
    "    recordings TEXT NOT NULL DEFAULT '',\n"
    "    metadata BLOB,\n"
    "    modified_at REAL NOT NULL,\n"
    "    file_size INTEGER NOT NULL\n"
    ")";
constexpr const char* createProperties =
    "CREATE TABLE properties(\n"
    "    document_id INTEGER NOT NULL,\n"
    "    name TEXT NOT NULL COLLATE NOCASE,\n"
    "    value TEXT NOT NULL COLLATE NOCASE\n"
    ")";
constexpr const char* createPropertiesDocument = "CREATE INDEX properties_document ON properties(document_id)";
constexpr const char* createPropertiesName = "CREATE INDEX properties_name ON properties(name, value)";
// Prefix indexes of two and three characters answer what is typed while a word is unfinished
// without expanding every term that starts with it.
constexpr std::string_view prefixOption = "prefix='2 3'";
constexpr const char* createFullText =
    "CREATE VIRTUAL TABLE documents_fts USING fts5(\n"
    "    title, body, tags, tokenize='unicode61 remove_diacritics 2', prefix='2 3'\n"
    ")";

// Two seconds, for readers and the writer alike: a write that meets another connection's lock
// waits its turn instead of failing at once.
constexpr int busyTimeoutMilliseconds = 2000;

// SQLite counts the memory it holds under one process-wide lock taken on every allocation and
// release. Nothing here reads those counts, and indexes searched at the same time from several
// threads (the vaults of one chat) would queue on that lock row by row. The setting takes effect
// only before SQLite first starts in the process; started earlier, it stays counting.
void configureLibrary() {
    static std::once_flag configured;
    std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

Connection openConnection(const std::filesystem::path& url, int flags) {
    configureLibrary();
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(url.c_str(), &handle, flags, nullptr) != SQLITE_OK) {
        const std::string message = handle ? sqlite3_errmsg(handle) : "unknown";
        sqlite3_close_v2(handle);
        throw SearchIndexError(SearchIndexErrorCode::openFailed, message);
    }
    if (!FullTextRank::install(handle) || !FullTextSnippet::install(handle)) {
        sqlite3_close_v2(handle);
        throw SearchIndexError(SearchIndexErrorCode::openFailed, "this SQLite has no full-text search (FTS5)");
    }
    sqlite3_busy_timeout(handle, busyTimeoutMilliseconds);
    return Connection(handle, &sqlite3_close_v2);
}

bool tableExists(sqlite3* handle, std::string_view name) {
    try {
        SQLiteStatement statement(handle, "SELECT 1 FROM sqlite_master WHERE type IN ('table','view') AND name = ?");
        statement.bind(1, name);
        return statement.step();
    } catch (const SearchIndexError&) {
        return false;
    }
}

// A decimal integer: an optional sign, then digits only, without overflow.
std::optional<std::int64_t> decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || (text.front() == '-' && text.size() == 1)) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::int64_t> storedMeta(sqlite3* handle, std::string_view key) {
    if (!tableExists(handle, "meta")) return std::nullopt;
    try {
        SQLiteStatement statement(handle, "SELECT value FROM meta WHERE key = ?");
        statement.bind(1, key);
        if (!statement.step()) return std::nullopt;
        const auto text = statement.text(0);
        return text ? decimal(*text) : std::nullopt;
    } catch (const SearchIndexError&) {
        return std::nullopt;
    }
}

void recreateSchema(sqlite3* handle) {
    for (const char* drop : {"DROP TABLE IF EXISTS documents_fts", "DROP TABLE IF EXISTS properties",
                             "DROP TABLE IF EXISTS documents", "DROP TABLE IF EXISTS meta"}) {
        execute(handle, drop);
    }
    for (const char* create :
         {createMeta, createDocuments, createProperties, createPropertiesDocument, createPropertiesName, createFullText,
          "INSERT INTO meta(key, value) VALUES('schema_version', '7')"}) {
        if (!execute(handle, create)) throw statementFailed(handle);
    }
}

void runOrThrow(sqlite3* handle, const char* sql) {
    if (!execute(handle, sql)) throw statementFailed(handle);
}

namespace {

// The text that made the full-text table, as SQLite keeps it; none without the table.
std::optional<std::string> fullTextDefinition(sqlite3* handle) {
    try {
        SQLiteStatement statement(handle,
                                  "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'documents_fts'");
        return statement.step() ? statement.text(0) : std::nullopt;
    } catch (const SearchIndexError&) {
        return std::nullopt;
    }
}

// A full-text table made before it had prefix indexes is made again, once, from the text it
// already holds: rows keep their ids, and no note has to be read for it. Readers meanwhile see
// the old table until the one transaction commits.
void addPrefixIndexes(sqlite3* handle) {
    const auto lacksPrefixes = [&] {
        const auto definition = fullTextDefinition(handle);
        return definition && definition->find(prefixOption) == std::string::npos;
    };
    if (!lacksPrefixes()) return;
    try {
        transaction(handle, [&] {
            // Another process may have made it again since the look above.
            if (!lacksPrefixes()) return;
            runOrThrow(handle,
                       "CREATE TEMP TABLE full_text_copy AS SELECT rowid AS id, title, body, tags FROM documents_fts");
            runOrThrow(handle, "DROP TABLE documents_fts");
            runOrThrow(handle, createFullText);
            runOrThrow(handle,
                       "INSERT INTO documents_fts(rowid, title, body, tags) SELECT id, title, body, tags FROM "
                       "temp.full_text_copy");
            runOrThrow(handle, "DROP TABLE temp.full_text_copy");
        });
    } catch (const SearchIndexError& error) {
        // The old table answers every query as before, only prefixes more slowly; the next open
        // tries again.
        TovuLog::vault().error("Adding prefix indexes to the search index failed: {}",
                               platform::publicValue(std::string(error.what())));
    }
}

}  // namespace

Connection openReadWrite(const std::filesystem::path& url) {
    platform::createDirectories(url.parent_path(), 0700);
    if (!platform::itemExists(url)) {
        // SQLite would create the file readable by everyone; an empty file is a new database.
        try {
            platform::createFileExclusively(url, "", 0600);
        } catch (const platform::FileError& error) {
            if (error.code() != platform::FileErrorCode::alreadyExists) throw;
        }
    }
    Connection connection = openConnection(url, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    sqlite3* handle = connection.get();
    execute(handle, "PRAGMA journal_mode = WAL");
    // The index is made again from the notes whenever it falls behind them, so a commit need not
    // reach the disk before it returns, and closing does not copy the log into the file: that
    // copy syncs both, which costs a short-lived writer (the share window) more than its own
    // work. The log stays for the next opener to read, and its next checkpoint copies it. A
    // crash or power loss then loses at most the last commits, never the file's consistency, and
    // the next reconcile finds the notes they held by their fingerprints.
    execute(handle, "PRAGMA synchronous = NORMAL");
    sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // A first index writes hundreds of batches. Each checkpoint syncs the file, so the log may
    // grow to 64 MiB before one runs (and is cut back to that after it), and merges of the
    // full-text segments find their pages in a larger cache instead of reading them again.
    execute(handle, "PRAGMA wal_autocheckpoint = 16384");
    execute(handle, "PRAGMA journal_size_limit = 67108864");
    execute(handle, "PRAGMA cache_size = -65536");
    // Another process may be opening the same new or outdated index: each change looks again under
    // the write lock, so the first one makes it and the others find it made instead of dropping it.
    const auto outdatedSchema = [&] {
        return storedMeta(handle, "schema_version") != SQLiteSearchIndex::schemaVersion;
    };
    if (outdatedSchema()) {
        transaction(handle, [&] {
            if (outdatedSchema()) recreateSchema(handle);
        });
    }
    addPrefixIndexes(handle);
    const auto outdatedFingerprints = [&] {
        return storedMeta(handle, "fingerprint_version") != SQLiteSearchIndex::fingerprintVersion;
    };
    if (outdatedFingerprints()) {
        // Stamps taken under older rules must not match any file, so every note is read again.
        transaction(handle, [&] {
            if (!outdatedFingerprints()) return;
            runOrThrow(handle, "UPDATE documents SET file_size = -1");
            runOrThrow(handle,
                       "INSERT INTO meta(key, value) VALUES('fingerprint_version', '4') "
                       "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
        });
    }
    return connection;
}

Connection openReadOnly(const std::filesystem::path& url) {
    if (!platform::itemExists(url)) {
        throw SearchIndexError(SearchIndexErrorCode::openFailed, "no index at " + url.string());
    }
    Connection connection = openConnection(url, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    if (storedMeta(connection.get(), "schema_version") != SQLiteSearchIndex::schemaVersion) {
        throw SearchIndexError(SearchIndexErrorCode::openFailed, "index schema is not 7");
    }
    return connection;
}

}  // namespace tovu::sqlite_search_index
