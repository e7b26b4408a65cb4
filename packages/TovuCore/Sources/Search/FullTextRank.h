#pragma once

#include <string_view>

struct sqlite3;
struct fts5_api;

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
//
//     note_rank(documents_fts, 'best', n)
//
// tells (1 or 0) whether the row just ranked by note_rank in the same statement is among the best
// `n` rows, by score and then row id, of those ranked so far: a row of the final best `n` always
// is when it is ranked, so marking only the rows that enter (in a random order about
// n * (1 + ln(rows / n)) of them) marks every row shown. A row asked about twice gets the same
// answer; one not ranked before, 1.
//
//     note_rank_sorted(bound, w0, w1, ...)
//
// ranks a query of one phrase in FTS5's own rank order, and
//
//     note_rank_sorted(documents_fts, 'score', w0, w1, ...)
//
// gives the score of each row it hands over, as in
//
//     SELECT ..., note_rank_sorted(documents_fts, 'score', 10.0, 1.0, 5.0) FROM documents_fts
//     WHERE documents_fts MATCH ? AND rank MATCH 'note_rank_sorted(200, 10.0, 1.0, 5.0)'
//     ORDER BY rank LIMIT 20
//
// with the same weights in both. FTS5 ranks every matching row before handing over the first,
// keeping each one's match positions, so the rows handed over are highlighted without opening the
// match again. With one phrase the IDF is the same factor above zero for every row, so the rows
// are ordered without it (equal scores in the order of their ids) and no statement of their own
// counts the phrase's rows: the ranking counts them as it goes, and the score of a handed-over
// row, made from that count, equals bm25(documents_fts, w0, w1, ...) bit for bit. (FTS5's rank
// column would call the ranking again for each row handed over; the score is asked instead.) A
// query of more phrases, or one matching more than `bound` rows (FTS5 would hold them all with
// their positions), fails at once, after at most `bound` rows, and `takeSortedRefused()` then
// tells that failure from others, which FTS5 passes on as a bare SQLITE_ERROR. The counts are
// kept for the thread that steps the statement.
namespace FullTextRank {

inline constexpr std::string_view functionName = "note_rank";
inline constexpr std::string_view rowBoundArgument = "rows";
inline constexpr std::string_view bestArgument = "best";
inline constexpr std::string_view sortedFunctionName = "note_rank_sorted";
inline constexpr std::string_view sortedScoreArgument = "score";

// Registers both functions on the connection; false when the connection has no FTS5.
bool install(sqlite3* handle);

// The connection's FTS5 interface, through which auxiliary functions are registered; none without
// FTS5.
fts5_api* fullTextInterface(sqlite3* handle);

// Whether the last note_rank_sorted statement stepped on this thread was refused for its phrases
// or its bound; taking it clears it. A caller takes it once before stepping (to drop an old one)
// and once after.
bool takeSortedRefused();

}  // namespace FullTextRank

}  // namespace tovu
