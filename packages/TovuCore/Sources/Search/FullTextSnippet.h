#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;

namespace tovu {

// The snippet of the note search, FTS5's snippet() for an ordinary row and an auxiliary function
// of its own, registered on each connection, for a row with very many matches:
//
//     note_snippet(documents_fts, column, open, close, ellipsis, tokens)
//
// FTS5's snippet() weighs each place a window could start at against every match of the row,
// in time that grows with the square of the row's matches (a note of 40,000 lines that each hold
// the word took 14 s), inside one step of the statement, where neither a cancel nor a progress
// handler reaches it. note_snippet costs one pass over the row's matches and the tokens up to its
// window: the `tokens` tokens of `column` from a few before the column's first match (from the
// column's start when it has none), every token of a match inside them between `open` and
// `close` (the text between the tokens of one match included), `ellipsis` before when the window
// does not start the column and after when it does not end it.
//
//     note_instances(documents_fts)
//
// gives the row's number of matches, which decides between the two.
namespace FullTextSnippet {

inline constexpr std::string_view functionName = "note_snippet";
inline constexpr std::string_view instancesFunctionName = "note_instances";
// Rows with at most this many matches get FTS5's snippet(), which takes well under 10 ms there.
inline constexpr std::int64_t builtInBound = 1000;

// Registers both functions on the connection; false when the connection has no FTS5.
bool install(sqlite3* handle);

// The SQL of a snippet with snippet()'s arguments after the table, as "1, ?3, ?4, '…', 12":
// snippet() for a row within builtInBound matches, note_snippet otherwise.
std::string expression(std::string_view arguments);

}  // namespace FullTextSnippet
}  // namespace tovu
