#include "TovuCore/Search/SQLiteSearchIndex.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/Notes/NoteText.h"
#include "TovuCore/Recording/NoteTypeFrontMatter.h"
#include "TovuCore/Search/FullTextRank.h"
#include "TovuCore/Search/SQLiteStatement.h"
#include "TovuCore/Search/SearchText.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/text/Utf.h"

#include <sqlite3.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <climits>
#include <limits>
#include <memory>
#include <mutex>

namespace tovu {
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

// A query of one phrase that matches at most a thousand rows is ranked in FTS5's own rank order
// (FullTextRank's note_rank_sorted): FTS5 ranks every matching row, keeping each one's match
// positions, and hands over the best in order, so the rows shown are highlighted in the same walk
// of the match, and the IDF needs no count of the phrase's rows of its own. The ranking below
// opens the match three times for such a query (its rows, their count, and the marking walk),
// which costs more than FTS5's looking up the sizes of a thousand rows and keeping their
// positions. Past the bound the statement fails after ranking that many rows, and the ranking
// below runs instead: for a word in tens of thousands of notes that comes early in its walk, and
// the three walks of the ranking below cost less than FTS5's sizes and positions of every row.
// The filters are tested in rank order until enough rows pass.
// Binding: the markers (1-4), the match (5), the filter values, the limit.
constexpr std::int64_t rankedByFullTextBound = 1000;
std::string fullTextOrderSQL(const std::vector<std::string>& filterClauses) {
    std::string sql =
        "SELECT d.note_id, d.relative_path, d.title, highlight(documents_fts, 0, ?1, ?2),\n"
        "       snippet(documents_fts, 1, ?3, ?4, '\u2026', 12),\n"
        "       " +
        std::string(FullTextRank::sortedFunctionName) + "(documents_fts, '" +
        std::string(FullTextRank::sortedScoreArgument) +
        "', 10.0, 1.0, 5.0)\n"
        "FROM documents_fts CROSS JOIN documents d ON d.id = documents_fts.rowid\n"
        "WHERE documents_fts MATCH ?5 AND documents_fts.rank MATCH '" +
        std::string(FullTextRank::sortedFunctionName) + "(" + std::to_string(rankedByFullTextBound) +
        ", 10.0, 1.0, 5.0)'";
    for (const std::string& clause : filterClauses) sql += " AND " + clause;
    return sql + "\nORDER BY documents_fts.rank LIMIT ?";
}

// Whether the query's match expression is one phrase: one text term, or one title or tag term.
bool isOnePhrase(const SearchQuery& query) { return query.text.size() + query.title.size() + query.tags.size() == 1; }

// Whether the query matches a phrase of more than one word, whose every matching row a walk of the
// match tests word position by word position: walking it again to mark the best rows costs about
// as much as ranking them. A word alone (or a prefix) is walked far faster than its rows' snippets
// are made.
bool hasPhraseOfWords(const SearchQuery& query) {
    const auto ofWords = [](const SearchQuery::Term& term) {
        return term.isPhrase && term.value.find_first_of(" \t\n") != std::string::npos;
    };
    return std::any_of(query.text.begin(), query.text.end(), ofWords) ||
           std::any_of(query.title.begin(), query.title.end(), ofWords) ||
           (query.matchesAnyText && !query.adjacentPairs.empty());
}

// Highlights and snippets cost far more than ranking, and SQLite computes the select list of every
// row it sorts, so the rows are ranked by score first and only the best are marked. The score is
// note_rank, which equals bm25 with the same weights but reads each row's size from the size
// table joined here, where bm25 runs a lookup statement of its own per row. Without filters the
// ranking reads the full-text table and its sizes alone; with them it joins the documents the
// filters test, so that only the rows that pass are ranked.
//
// When the query can match only a few rows (note_rank's bound, known from the first row on),
// the ranking marks every row it sees, as cheap as marking the best ones later and saving a walk
// of the match. When a phrase of words (hasPhraseOfWords) can match very many, walking the match
// again to mark the best rows would test the word positions of nearly all of them once more, so
// the ranking marks each row that enters the best so far (note_rank's 'best'): about
// limit * (1 + ln(rows / limit)) snippets, a few milliseconds where the walk takes a hundred for
// a phrase of common words. Otherwise it marks none, and the best rows are marked after the
// ranking (walkMarking): a word's walk, and a phrase's over a few thousand rows, cost less than
// the snippets of the rows entering.
//
// Binding: the markers (1-4), the match (5), the bound below which rows are marked as ranked (6),
// the bound above which the rows entering the best are (7), the limit for that (8), all when
// marking; then the filter values and the limit.
std::string rankingSQL(const std::vector<std::string>& filterClauses, bool marking) {
    std::string sql =
        "WITH best AS MATERIALIZED (\n"
        "      SELECT documents_fts.rowid AS id, note_rank(documents_fts, z.sz, 10.0, 1.0, 5.0) AS score";
    if (marking) {
        const std::string marked =
            "CASE WHEN note_rank(documents_fts, 'rows') <= ?6\n"
            "              OR (note_rank(documents_fts, 'rows') > ?7 AND note_rank(documents_fts, 'best', ?8))\n";
        sql += ",\n          " + marked +
               "              THEN highlight(documents_fts, 0, ?1, ?2) END AS title,\n          " + marked +
               "              THEN snippet(documents_fts, 1, ?3, ?4, '\u2026', 12) END AS snippet";
    }
    sql += filterClauses.empty()
               ? "\n      FROM documents_fts CROSS JOIN documents_fts_docsize z ON z.id = documents_fts.rowid"
               : "\n      FROM documents_fts JOIN documents d ON d.id = documents_fts.rowid\n"
                 "      JOIN documents_fts_docsize z ON z.id = documents_fts.rowid";
    sql += "\n      WHERE documents_fts MATCH ?5";
    for (const std::string& clause : filterClauses) sql += " AND " + clause;
    sql += " ORDER BY score LIMIT ?)\n";
    // Equal scores come in the order of their ids.
    if (!marking) {
        return sql +
               "SELECT d.note_id, d.relative_path, d.title, d.title, '', best.score\n"
               "FROM best CROSS JOIN documents d ON d.id = best.id\nORDER BY best.score, best.id";
    }
    // The row ids go along for the rows that were not marked while ranking (walkMarking).
    return sql +
           "SELECT d.note_id, d.relative_path, d.title, best.title, best.snippet, best.score, best.id\n"
           "FROM best CROSS JOIN documents d ON d.id = best.id\nORDER BY best.score, best.id";
}

// The best rows the ranking left unmarked (every one, between its two bounds) are marked by
// walking the match once more, only between the lowest and the highest of their ids, and marking
// the rows among them: looking each best row up by its id would open the match
// again for every row, which costs more than walking the range for the twenty or so rows of a
// search. The unary plus keeps the membership test out of the full-text table's own constraints,
// where it would become one lookup per id again. Binding: the markers (1-4), the match (5), the
// lowest and highest id (6, 7), the ids (from 8; unused places are NULL).
constexpr std::size_t walkedPerStatement = 25;
const std::string& walkMarking() {
    static const std::string& sql = *new std::string([] {
        std::string ids;
        for (std::size_t place = 0; place < walkedPerStatement; ++place) {
            ids += (place > 0 ? ", ?" : "?") + std::to_string(place + 8);
        }
        return "SELECT documents_fts.rowid, highlight(documents_fts, 0, ?1, ?2),\n"
               "       snippet(documents_fts, 1, ?3, ?4, '\u2026', 12)\n"
               "FROM documents_fts\n"
               "WHERE documents_fts MATCH ?5 AND documents_fts.rowid BETWEEN ?6 AND ?7\n"
               "  AND +documents_fts.rowid IN (" +
               ids + ")";
    }());
    return sql;
}

// The rows a query may match for the ranking to mark them all as it goes. A snippet of a long
// note costs tens of microseconds, and opening the match again for the second walk about as much
// as a handful of them, so only a few more than the limit.
std::int64_t markedWhileRanking(std::int64_t limit) { return limit + 8; }

// The marks of chosen rows, found by their paths, each looked up in the match by its id. That
// opens the match again per row, about a tenth of a millisecond in an index of many segments, but
// for the few rows a caller shows of a common word it is cheaper than walking the match over the
// range of their ids, which passes the thousands of matching rows in between. Binding: the
// markers (1-4), the match (5), the paths (from 6; unused places are NULL and find nothing).
constexpr std::size_t markedPerStatement = 25;
const std::string& markChosen() {
    static const std::string& sql = *new std::string([] {
        std::string text = "WITH chosen(position, path) AS (VALUES ";
        for (std::size_t place = 0; place < markedPerStatement; ++place) {
            text += (place > 0 ? ", (" : "(") + std::to_string(place) + ", ?" + std::to_string(place + 6) + ")";
        }
        return text +
               ")\n"
               "SELECT chosen.position, highlight(documents_fts, 0, ?1, ?2),\n"
               "       snippet(documents_fts, 1, ?3, ?4, '\u2026', 12)\n"
               "FROM chosen CROSS JOIN documents d ON d.relative_path = chosen.path\n"
               "CROSS JOIN documents_fts ON documents_fts.rowid = d.id\n"
               "WHERE documents_fts MATCH ?5";
    }());
    return sql;
}

constexpr const char* selectEntries =
    "SELECT note_id, title, tags, links, metadata, relative_path, recordings,\n"
    "    (SELECT value FROM properties\n"
    "     WHERE document_id = documents.id AND name = 'type' LIMIT 1)\n"
    "FROM documents";

// The statements of the write path, prepared once per connection.
constexpr const char* findDocument = "SELECT id FROM documents WHERE relative_path = ?";
constexpr const char* deleteText = "DELETE FROM documents_fts WHERE rowid = ?";
constexpr const char* insertText = "INSERT INTO documents_fts(rowid, title, body, tags) VALUES(?, ?, ?, ?)";
constexpr const char* deletePropertiesOfDocument = "DELETE FROM properties WHERE document_id = ?";
constexpr const char* insertProperty = "INSERT INTO properties(document_id, name, value) VALUES(?, ?, ?)";
constexpr const char* deleteDocument = "DELETE FROM documents WHERE id = ?";

constexpr std::string_view highlightStart = "\x02";
constexpr std::string_view highlightEnd = "\x03";
// Two seconds, for readers and the writer alike: a write that meets another connection's lock
// waits its turn instead of failing at once.
constexpr int busyTimeoutMilliseconds = 2000;

using Connection = std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)>;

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
    if (!FullTextRank::install(handle)) {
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

// Runs `body` as one transaction; a failure anywhere, the commit's included, rolls back and is
// passed on, so a batch is applied whole or not at all.
template <typename Body>
void transaction(sqlite3* handle, Body body) {
    runOrThrow(handle, "BEGIN IMMEDIATE");
    try {
        body();
        runOrThrow(handle, "COMMIT");
    } catch (...) {
        execute(handle, "ROLLBACK");
        throw;
    }
}

// A read transaction for as long as it lives: every statement in it reads the same committed
// index. Its statements must be reset before it ends; ending a read loses nothing, so a failure
// to end it is not reported.
class ReadTransaction {
public:
    explicit ReadTransaction(sqlite3* handle) : handle_(handle) { runOrThrow(handle_, "BEGIN"); }
    ~ReadTransaction() { execute(handle_, "COMMIT"); }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    sqlite3* handle_;
};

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

// Whether the text holds a letter or a digit, and so at least one word of the full-text index.
bool hasLetterOrDigit(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        UChar32 scalar = 0;
        U8_NEXT(text.data(), at, text.size(), scalar);
        if (scalar >= 0 && u_isalnum(scalar)) return true;
    }
    return false;
}

// An FTS5 string: in double quotes, with inner double quotes doubled.
std::string quotedForFullText(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// The filters that are SQL conditions, with the values they bind, in binding order.
struct Conditions {
    std::vector<std::string> clauses;
    std::vector<std::string> values;
};

Conditions conditions(const SearchQuery& query, std::string_view document) {
    Conditions result;
    const std::string prefix = document.empty() ? std::string() : std::string(document) + ".";
    if (query.pathFragment) {
        result.clauses.push_back(prefix + "relative_path LIKE ?");
        result.values.push_back("%" + *query.pathFragment + "%");
    }
    for (const std::string& tag : query.exactTags) {
        // Listing without text would read every row; the tags column of the full-text index
        // narrows it to the notes holding the tag's words, and the comparison below keeps the
        // exact ones. A tag of no word (only symbols) has nothing to narrow by.
        if (document.empty() && hasLetterOrDigit(tag)) {
            result.clauses.push_back("id IN (SELECT rowid FROM documents_fts WHERE documents_fts MATCH ?)");
            result.values.push_back("tags : " + quotedForFullText(tag));
        }
        result.clauses.push_back("instr(' ' || lower(" + prefix + "tags) || ' ', ' ' || lower(?) || ' ') > 0");
        result.values.push_back(tag);
    }
    const std::string owner = document.empty() ? "documents.id" : std::string(document) + ".id";
    for (const SearchQuery::PropertyFilter& filter : query.properties) {
        std::string clause = "EXISTS (SELECT 1 FROM properties p WHERE p.document_id = " + owner + " AND p.name = ?";
        result.values.push_back(filter.name);
        using Kind = SearchQuery::PropertyFilter::Match::Kind;
        if (filter.match.kind == Kind::empty) clause += " AND p.value = ''";
        if (filter.match.kind == Kind::equals) {
            clause += " AND p.value = ?";
            result.values.push_back(filter.match.value);
        }
        result.clauses.push_back(clause + ")");
    }
    return result;
}

void setMarks(SearchHit& hit, SQLiteSearchIndex::MarkedText title, SQLiteSearchIndex::MarkedText snippet) {
    hit.title = std::move(title.text);
    hit.titleHighlights = std::move(title.highlights);
    hit.snippet = std::move(snippet.text);
    hit.highlights = std::move(snippet.highlights);
}

void bindMarkers(SQLiteStatement& statement) {
    statement.bind(1, highlightStart);
    statement.bind(2, highlightEnd);
    statement.bind(3, highlightStart);
    statement.bind(4, highlightEnd);
}

std::int32_t boundLimit(std::int64_t limit) {
    return static_cast<std::int32_t>(std::min<std::int64_t>(limit, INT32_MAX));
}

std::vector<std::string> piecesOf(const std::optional<std::string>& text, char separator) {
    std::vector<std::string> pieces;
    if (!text) return pieces;
    for (std::string_view piece : note_text::piecesBetween(*text, separator)) pieces.emplace_back(piece);
    return pieces;
}

// Binds the filter values from `position` on and the limit after them, then reads one hit per
// row: note id, path, stored title, marked title, marked snippet and rank. Rows without a key
// or with an id that is not a UUID are skipped; an error while stepping ends the list. With
// `unmarked`, a marked row whose marks are NULL gets the stored title, in the marked one's white
// space, and its row id (column 6) goes there, one entry a hit.
std::vector<SearchHit> hitsOf(SQLiteStatement& statement, int position, const Conditions& filters, std::int64_t limit,
                              bool marked, std::vector<std::optional<std::int64_t>>* unmarked = nullptr) {
    using MarkedText = SQLiteSearchIndex::MarkedText;
    for (const std::string& value : filters.values) statement.bind(position++, value);
    statement.bindInt32(position, boundLimit(limit));
    std::vector<SearchHit> hits;
    while (statement.stepResult() == SQLITE_ROW) {
        if (statement.isNull(0) || statement.isNull(1) || statement.isNull(2)) continue;
        // The texts are read where SQLite holds them and copied once, into the hit.
        const auto id = platform::Uuid::parse(*statement.textView(0));
        if (!id) continue;
        const bool hasMarks = !statement.isNull(3);
        if (unmarked) unmarked->push_back(hasMarks ? std::nullopt : std::optional(statement.integer(6)));
        const std::string_view titleText = *statement.textView(marked && hasMarks ? 3 : 2);
        const std::string_view snippetText = statement.textView(4).value_or("");
        MarkedText title =
            marked ? SQLiteSearchIndex::splitHighlights(titleText) : MarkedText{std::string(titleText), {}};
        MarkedText snippet =
            marked ? SQLiteSearchIndex::splitHighlights(snippetText) : MarkedText{std::string(snippetText), {}};
        hits.push_back({*id, *statement.text(1), std::move(title.text), std::move(title.highlights),
                        std::move(snippet.text), std::move(snippet.highlights), -statement.real(5)});
    }
    return hits;
}

}  // namespace

SQLiteSearchIndex::SQLiteSearchIndex(std::filesystem::path url, Access access) : url_(std::move(url)) {
    handle_ = (access == Access::readWrite ? openReadWrite(url_) : openReadOnly(url_)).release();
}

SQLiteSearchIndex::~SQLiteSearchIndex() {
    for (auto& statement : prepared_) statement.reset();
    queries_.clear();
    sqlite3_close_v2(handle_);
}

SQLiteStatement& SQLiteSearchIndex::prepared(Prepared which) {
    static constexpr std::array<const char*, preparedCount> sql{
        findDocument,  upsertDocument, deleteText, insertText, insertProperty, deletePropertiesOfDocument,
        deleteDocument};
    const auto slot = static_cast<std::size_t>(which);
    if (!prepared_[slot]) prepared_[slot] = std::make_unique<SQLiteStatement>(handle_, sql[slot]);
    return *prepared_[slot];
}

void SQLiteSearchIndex::reset() {
    std::lock_guard lock(mutex_);
    for (auto& statement : prepared_) statement.reset();
    queries_.clear();
    recreateSchema(handle_);
}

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
            statement.reset();
        }
    });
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

void SQLiteSearchIndex::index(const std::vector<SearchDocument>& documents) {
    if (documents.empty()) return;
    std::lock_guard lock(mutex_);
    transaction(handle_, [&] {
        for (const SearchDocument& document : documents) upsert(document, document.body);
    });
}

void SQLiteSearchIndex::indexDocument(const SearchDocument& document, const std::string& body) {
    std::lock_guard lock(mutex_);
    transaction(handle_, [&] { upsert(document, body); });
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

std::vector<SearchHit> SQLiteSearchIndex::search(const SearchQuery& query, std::int64_t limit) const {
    if (limit < 1) return {};
    const auto expression = query.matchExpression();
    if (!expression) return browse(query, limit);
    std::lock_guard lock(mutex_);

    const Conditions filters = conditions(query, "d");
    if (isOnePhrase(query)) {
        SQLiteStatement& statement = statementFor(fullTextOrderSQL(filters.clauses));
        const ResetAfterUse resetting(statement);
        bindMarkers(statement);
        statement.bind(5, *expression);
        FullTextRank::takeSortedRefused();
        auto hits = hitsOf(statement, 6, filters, limit, true);
        if (!FullTextRank::takeSortedRefused()) return hits;
    }
    std::vector<SearchHit> hits;
    std::vector<std::optional<std::int64_t>> unmarked;
    {
        SQLiteStatement& statement = statementFor(rankingSQL(filters.clauses, true));
        const ResetAfterUse resetting(statement);
        bindMarkers(statement);
        statement.bind(5, *expression);
        statement.bind(6, markedWhileRanking(limit));
        statement.bind(7, hasPhraseOfWords(query) ? markedEnteringAbove : std::numeric_limits<std::int64_t>::max());
        statement.bind(8, limit);
        hits = hitsOf(statement, 9, filters, limit, true, &unmarked);
    }
    std::unordered_map<std::int64_t, std::size_t> hitOfRow;
    std::vector<std::int64_t> rows;
    for (std::size_t index = 0; index < hits.size(); ++index) {
        if (unmarked[index] && hitOfRow.emplace(*unmarked[index], index).second) rows.push_back(*unmarked[index]);
    }
    std::sort(rows.begin(), rows.end());
    SQLiteStatement& walk = statementFor(walkMarking());
    for (std::size_t first = 0; first < rows.size(); first += walkedPerStatement) {
        const ResetAfterUse resetting(walk);
        const std::size_t count = std::min(walkedPerStatement, rows.size() - first);
        bindMarkers(walk);
        walk.bind(5, *expression);
        walk.bind(6, rows[first]);
        walk.bind(7, rows[first + count - 1]);
        for (std::size_t place = 0; place < count; ++place) walk.bind(static_cast<int>(place + 8), rows[first + place]);
        while (walk.stepResult() == SQLITE_ROW) {
            const auto found = hitOfRow.find(walk.integer(0));
            if (found == hitOfRow.end()) continue;
            setMarks(hits[found->second], splitHighlights(walk.textView(1).value_or("")),
                     splitHighlights(walk.textView(2).value_or("")));
        }
    }
    return hits;
}

std::vector<SearchHit> SQLiteSearchIndex::searchUnmarked(const SearchQuery& query, std::int64_t limit) const {
    if (limit < 1) return {};
    const auto expression = query.matchExpression();
    if (!expression) return browse(query, limit);
    std::lock_guard lock(mutex_);
    const Conditions filters = conditions(query, "d");
    SQLiteStatement& statement = statementFor(rankingSQL(filters.clauses, false));
    const ResetAfterUse resetting(statement);
    statement.bind(5, *expression);
    // The stored title goes through the same white-space rule as a marked one.
    return hitsOf(statement, 6, filters, limit, true);
}

std::vector<SearchHit> SQLiteSearchIndex::searchMarkingChosen(const SearchQuery& query, std::int64_t limit,
                                                              const HitChooser& choose) const {
    if (limit < 1) return {};
    const auto expression = query.matchExpression();
    if (!expression) {
        // A listing has nothing to mark.
        auto hits = browse(query, limit);
        (void)choose(hits);
        return hits;
    }
    std::lock_guard lock(mutex_);
    const ReadTransaction reading(handle_);
    const Conditions filters = conditions(query, "d");
    std::vector<SearchHit> hits;
    {
        SQLiteStatement& statement = statementFor(rankingSQL(filters.clauses, false));
        const ResetAfterUse resetting(statement);
        statement.bind(5, *expression);
        hits = hitsOf(statement, 6, filters, limit, true);
    }
    std::vector<std::size_t> which;
    for (const std::size_t place : choose(hits)) {
        if (place < hits.size()) which.push_back(place);
    }
    markHits(*expression, hits, which);
    return hits;
}

std::vector<SearchHit> SQLiteSearchIndex::mark(const SearchQuery& query, std::vector<SearchHit> hits) const {
    const auto expression = query.matchExpression();
    // A listing has nothing to mark.
    if (!expression || hits.empty()) return hits;
    std::lock_guard lock(mutex_);
    std::vector<std::size_t> every(hits.size());
    for (std::size_t index = 0; index < hits.size(); ++index) every[index] = index;
    markHits(*expression, hits, every);
    return hits;
}

void SQLiteSearchIndex::markHits(const std::string& expression, std::vector<SearchHit>& hits,
                                 const std::vector<std::size_t>& which) const {
    // Each path is marked once, however often it is asked for.
    std::vector<std::string> paths;
    std::unordered_map<std::string, std::size_t> placeOf;
    for (const std::size_t index : which) {
        if (placeOf.emplace(hits[index].relativePath, paths.size()).second) paths.push_back(hits[index].relativePath);
    }
    if (paths.empty()) return;
    std::vector<std::optional<std::pair<MarkedText, MarkedText>>> marks(paths.size());
    SQLiteStatement& statement = statementFor(markChosen());
    for (std::size_t first = 0; first < paths.size(); first += markedPerStatement) {
        const ResetAfterUse resetting(statement);
        bindMarkers(statement);
        statement.bind(5, expression);
        const std::size_t count = std::min(markedPerStatement, paths.size() - first);
        for (std::size_t place = 0; place < count; ++place)
            statement.bind(static_cast<int>(place + 6), paths[first + place]);
        while (statement.stepResult() == SQLITE_ROW) {
            if (statement.isNull(0)) continue;
            const auto place = static_cast<std::size_t>(statement.integer(0));
            if (place >= count) continue;
            marks[first + place].emplace(splitHighlights(statement.textView(1).value_or("")),
                                         splitHighlights(statement.textView(2).value_or("")));
        }
    }
    for (const std::size_t index : which) {
        SearchHit& hit = hits[index];
        const auto& found = marks[placeOf.at(hit.relativePath)];
        if (found) setMarks(hit, found->first, found->second);
    }
}

std::vector<SearchHit> SQLiteSearchIndex::browse(const SearchQuery& query, std::int64_t limit) const {
    std::lock_guard lock(mutex_);
    const Conditions filters = conditions(query, "");
    std::string sql = "SELECT note_id, relative_path, title, '', '', 0.0 FROM documents";
    if (!filters.clauses.empty()) sql += " WHERE " + note_text::joined(filters.clauses, " AND ");
    sql += " ORDER BY modified_at DESC LIMIT ?";

    SQLiteStatement& statement = statementFor(sql);
    const ResetAfterUse resetting(statement);
    return hitsOf(statement, 1, filters, limit, false);
}

SQLiteStatement& SQLiteSearchIndex::statementFor(const std::string& sql) const {
    // A query's statement depends only on which filters it has, so a handful of texts recur;
    // preparing one costs as much as running a rare term's search. The cache is dropped whole
    // when full rather than kept in use order: it refills in a few queries.
    constexpr std::size_t cachedQueries = 32;
    auto found = queries_.find(sql);
    if (found != queries_.end()) return *found->second;
    if (queries_.size() == cachedQueries) queries_.clear();
    return *queries_.emplace(sql, std::make_unique<SQLiteStatement>(handle_, sql)).first->second;
}

SQLiteSearchIndex::MarkedText SQLiteSearchIndex::splitHighlights(std::string_view marked) {
    // Every hit's title and snippet come through here. Most of their characters are single ASCII
    // letters, whose white space is known from a table made by the same rule, so only the rest is
    // looked up.
    static const std::array<bool, 128> asciiWhitespace = [] {
        std::array<bool, 128> table{};
        for (std::size_t unit = 0; unit < table.size(); ++unit) {
            const char character = static_cast<char>(unit);
            table[unit] = search_text::isWhitespaceCharacter(std::string_view(&character, 1));
        }
        return table;
    }();
    MarkedText result;
    result.text.reserve(marked.size());
    std::int64_t length = 0;
    bool pendingSpace = false;
    std::optional<std::int64_t> start;
    for (std::size_t at = 0; at < marked.size();) {
        const std::size_t end = note_text::characterEnd(marked, at);
        const std::string_view character = marked.substr(at, end - at);
        at = end;
        const bool ascii = character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x80;
        if (character == highlightStart) {
            start = length + (pendingSpace ? 1 : 0);
        } else if (character == highlightEnd) {
            if (start && *start < length) result.highlights.push_back({*start, length - *start});
            start.reset();
        } else if (ascii ? asciiWhitespace[static_cast<unsigned char>(character[0])]
                         : search_text::isWhitespaceCharacter(character)) {
            pendingSpace = !result.text.empty();
        } else {
            if (pendingSpace) {
                result.text += ' ';
                ++length;
                pendingSpace = false;
            }
            result.text += character;
            length += ascii ? 1 : static_cast<std::int64_t>(platform::utf16Length(character));
        }
    }
    return result;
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
        line.remove_prefix(std::min(line.find_first_not_of('\t'), line.size()));
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos || tab + 1 == line.size()) continue;
        const auto kind = RecordingReference::kindFromRawValue(line.substr(0, tab));
        if (kind) result.push_back({std::string(line.substr(tab + 1)), *kind});
    }
    return result;
}

}  // namespace tovu
