#pragma once

#include "TovuCore/Search/SQLiteStatement.h"

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

// The search index's SQLite file, as the parts of SQLiteSearchIndex share it: opening a
// connection (making, migrating and upgrading the schema on the way for a writer), the schema
// itself, and the transactions every batch and consistent read runs in.
namespace tovu::sqlite_search_index {

using Connection = std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)>;

// Creates the file (0600) and its folder (0700) when missing, makes the current schema when the
// stored one is older, adds the prefix indexes and marks fingerprints of older rules as stale.
// Throws SearchIndexError, or the file system's error when the folder cannot be made.
Connection openReadWrite(const std::filesystem::path& url);
// An existing file of the current schema; changes nothing. Throws SearchIndexError.
Connection openReadOnly(const std::filesystem::path& url);

// Drops every table and makes the current schema, empty. Throws SearchIndexError.
void recreateSchema(sqlite3* handle);
// The integer stored under `key` in the meta table; none without the table, the key or a number.
std::optional<std::int64_t> storedMeta(sqlite3* handle, std::string_view key);
// Runs one statement; throws its statementFailed error.
void runOrThrow(sqlite3* handle, const char* sql);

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

}  // namespace tovu::sqlite_search_index
