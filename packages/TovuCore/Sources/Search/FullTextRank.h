#pragma once

#include <string_view>

struct sqlite3;

namespace tovu {

// The ranking function of the note search, an FTS5 auxiliary function registered on each
// connection:
//
//     note_rank(documents_fts, sz, w0, w1, ...)
//
// where `sz` is the row's blob of column sizes from the table's "_docsize" shadow table (joined
// by rowid) and w0, w1, ... weigh the columns, missing weights counting 1. Its value equals FTS5's
// own bm25(documents_fts, w0, w1, ...) bit for bit: the same inverse document frequencies, the
// same average length and the same sums in the same order. It is cheaper per row because FTS5's
// bm25 looks each row's size up through a statement of its own (a cursor opened, allocations, a
// reset, each taking SQLite's process-wide allocation lock), and gathers every phrase's matches
// into one sorted array where a sum per phrase needs none.
//
// A size blob that does not hold one size per column makes the statement fail with
// SQLITE_CORRUPT, as bm25 fails on a damaged size row.
//
//     note_rank(documents_fts, 'rows')
//
// gives instead a bound on the rows the query can match, known before the first row: the rows
// holding each of its phrases, added up (every matching row holds one of them). It shares the
// statistics of the query's ranking, so a statement that both ranks and asks the bound counts
// the phrases' rows once, on whichever call comes first.
namespace FullTextRank {

inline constexpr std::string_view functionName = "note_rank";
inline constexpr std::string_view rowBoundArgument = "rows";

// Registers the function on the connection; false when the connection has no FTS5.
bool install(sqlite3* handle);

}  // namespace FullTextRank

}  // namespace tovu
