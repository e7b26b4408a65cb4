/*
 * Wraps a SQLite prepared statement so that its lifetime follows the C++ object and failures
 * become exceptions. A use binds values, steps, reads columns while a row is current, then resets
 * before binding again. Two calls report failure without throwing: stepResult hands back the raw
 * code and execute returns false.
 */
#include "TovuCore/Search/SQLiteStatement.h"

#include <climits>
#include <cstring>

namespace tovu {

SearchIndexError statementFailed(sqlite3* handle) {
    return SearchIndexError(SearchIndexErrorCode::statementFailed, handle ? sqlite3_errmsg(handle) : "no connection");
}

SQLiteStatement::SQLiteStatement(sqlite3* handle, std::string_view sql) : handle_(handle) {
    if (!handle_) throw statementFailed(nullptr);
    // The length is passed along, so sql need not end in a NUL. When preparing fails SQLite leaves
    // statement_ null, so nothing leaks although the destructor does not run after a throwing
    // constructor.
    check(sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr));
}

SQLiteStatement::~SQLiteStatement() { sqlite3_finalize(statement_); }

// Fits only calls that report success as SQLITE_OK; a step succeeds with SQLITE_ROW or SQLITE_DONE
// and is judged by its caller.
void SQLiteStatement::check(int result) {
    if (result != SQLITE_OK) throw statementFailed(handle_);
}

void SQLiteStatement::bind(int position, std::string_view text) {
    check(sqlite3_bind_text64(statement_, position, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void SQLiteStatement::bindBorrowed(int position, std::string_view text) {
    check(sqlite3_bind_text64(statement_, position, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8));
}

void SQLiteStatement::bindBorrowed(int position, const std::string& text) {
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): looks for an embedded NUL, copies nothing
    if (text.size() >= static_cast<std::size_t>(INT_MAX) || std::memchr(text.data(), '\0', text.size()) != nullptr) {
        // The explicit string_view selects the other overload, which passes the length; with the
        // string itself this would call itself without end. Bound by terminator, the five bytes
        // "ab\0cd" would be cut to "ab".
        return bindBorrowed(position, std::string_view(text));
    }
    check(sqlite3_bind_text(statement_, position, text.c_str(), -1, SQLITE_STATIC));
}

void SQLiteStatement::bind(int position, std::int64_t value) { check(sqlite3_bind_int64(statement_, position, value)); }

void SQLiteStatement::bindInt32(int position, std::int32_t value) {
    check(sqlite3_bind_int(statement_, position, value));
}

void SQLiteStatement::bind(int position, double value) { check(sqlite3_bind_double(statement_, position, value)); }

void SQLiteStatement::bindBlob(int position, const std::optional<std::string>& bytes) {
    if (!bytes) {
        check(sqlite3_bind_null(statement_, position));
    } else if (bytes->empty()) {
        check(sqlite3_bind_zeroblob(statement_, position, 0));
    } else {
        check(sqlite3_bind_blob64(statement_, position, bytes->data(), bytes->size(), SQLITE_TRANSIENT));
    }
}

bool SQLiteStatement::step() {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    throw statementFailed(handle_);
}

void SQLiteStatement::run() {
    if (sqlite3_step(statement_) != SQLITE_DONE) throw statementFailed(handle_);
}

int SQLiteStatement::stepResult() { return sqlite3_step(statement_); }

void SQLiteStatement::reset() {
    // Returns the last step's error code again; it is dropped, so ResetAfterUse can call this from
    // its destructor without throwing.
    sqlite3_reset(statement_);
    // Resetting alone keeps the bindings, and with them any pointer to borrowed text.
    sqlite3_clear_bindings(statement_);
}

bool SQLiteStatement::isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

std::optional<std::string> SQLiteStatement::text(int column) const {
    // Fetched before the byte count, because this call may convert the value to UTF-8 and so
    // change its length.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    if (!bytes) return std::nullopt;
    return std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

std::optional<std::string_view> SQLiteStatement::textView(int column) const {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    if (!bytes) return std::nullopt;
    return std::string_view(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

std::int64_t SQLiteStatement::integer(int column) const { return sqlite3_column_int64(statement_, column); }

double SQLiteStatement::real(int column) const { return sqlite3_column_double(statement_, column); }

std::optional<std::string> SQLiteStatement::blob(int column) const {
    // Asked first, since sqlite3_column_blob gives a null pointer for an empty blob as well as for
    // NULL; below, that pointer can then only mean zero bytes.
    if (isNull(column)) return std::nullopt;
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, column));
    return std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

bool execute(sqlite3* handle, const char* sql) {
    return handle && sqlite3_exec(handle, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace tovu
