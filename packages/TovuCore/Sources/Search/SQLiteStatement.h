#pragma once

#include "TovuCore/Search/SearchIndex.h"

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// The statementFailed error of a connection: its own error text, or "no connection".
SearchIndexError statementFailed(sqlite3* handle);

// One prepared statement, finalised when it goes. Every failure to prepare, bind or step is a
// statementFailed error carrying the connection's text. Values are always bound, never spliced
// into the SQL text.
class SQLiteStatement {
public:
    SQLiteStatement(sqlite3* handle, std::string_view sql);
    ~SQLiteStatement();
    SQLiteStatement(const SQLiteStatement&) = delete;
    SQLiteStatement& operator=(const SQLiteStatement&) = delete;

    // Binding positions count from 1; text and bytes are copied by SQLite.
    void bind(int position, std::string_view text);
    // The text is not copied: it must stay unchanged until the statement is bound again there or
    // its bindings are cleared (ResetAfterUse does). For texts as long as a whole note's body.
    void bindBorrowed(int position, std::string_view text);
    // The same for a text whose end SQLite can see: a text without NUL bytes is bound as ending at
    // its terminator, so a reader of it inside SQLite (the full-text tokenizer) takes the borrowed
    // bytes as they are instead of copying them to add one.
    void bindBorrowed(int position, const std::string& text);
    void bind(int position, std::int64_t value);
    void bindInt32(int position, std::int32_t value);
    void bind(int position, double value);
    // An empty byte string is an empty blob; none is NULL.
    void bindBlob(int position, const std::optional<std::string>& bytes);

    // True for a row, false when done; an error throws.
    bool step();
    // The statement must finish without a row.
    void run();
    // The result of one step as SQLite gives it, for reads that end quietly on an error.
    int stepResult();
    void reset();

    bool isNull(int column) const;
    std::optional<std::string> text(int column) const;
    // The text as SQLite holds it, valid until the next step or reset; none for NULL.
    std::optional<std::string_view> textView(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;
    std::optional<std::string> blob(int column) const;

private:
    void check(int result);

    sqlite3* handle_;
    sqlite3_stmt* statement_ = nullptr;
};

// A statement kept for reuse, reset with its bindings cleared when this goes, so that it holds no
// lock and no half-run state between uses.
class ResetAfterUse {
public:
    explicit ResetAfterUse(SQLiteStatement& statement) : statement_(statement) {}
    ~ResetAfterUse() { statement_.reset(); }
    ResetAfterUse(const ResetAfterUse&) = delete;
    ResetAfterUse& operator=(const ResetAfterUse&) = delete;
    SQLiteStatement* operator->() { return &statement_; }

private:
    SQLiteStatement& statement_;
};

// Runs parameterless SQL; false when it failed.
bool execute(sqlite3* handle, const char* sql);

}  // namespace tovu
