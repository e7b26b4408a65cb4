#include "TovuCore/Search/SQLiteSearchIndex.h"

#include "TovuCore/Notes/NoteText.h"
#include "TovuCore/Search/FullTextRank.h"
#include "TovuCore/Search/FullTextSnippet.h"
#include "TovuCore/Search/SQLiteSearchIndexFile.h"
#include "TovuCore/Search/SQLiteStatement.h"
#include "TovuCore/Search/SearchText.h"
#include "TovuPlatform/text/Utf.h"

#include <sqlite3.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <climits>
#include <limits>
#include <mutex>

namespace tovu {
namespace {

// The body's snippet between the markers bound as 3 and 4: FTS5's own for a row of ordinary
// matches, FullTextSnippet's for one with so many that FTS5's would take seconds.
const std::string& snippetOfBody() {
    static const std::string& sql = *new std::string(FullTextSnippet::expression("1, ?3, ?4, '\u2026', 12"));
    return sql;
}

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
        "       " +
        snippetOfBody() +
        ",\n"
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
               "              THEN " + snippetOfBody() + " END AS snippet";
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
               "       " +
               snippetOfBody() +
               "\n"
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
               "       " +
               snippetOfBody() +
               "\n"
               "FROM chosen CROSS JOIN documents d ON d.relative_path = chosen.path\n"
               "CROSS JOIN documents_fts ON documents_fts.rowid = d.id\n"
               "WHERE documents_fts MATCH ?5";
    }());
    return sql;
}

// While it lives, SQLite asks the token every thousand steps of a statement and ends the statement
// under way (SQLITE_INTERRUPT) once it is cancelled: a search whose caller has gone stops within
// a millisecond or so rather than running to its end.
class InterruptedOnCancel {
public:
    InterruptedOnCancel(sqlite3* handle, const platform::CancellationToken& cancellation)
        : handle_(handle), cancellation_(cancellation) {
        sqlite3_progress_handler(handle_, 1000, &InterruptedOnCancel::asked, this);
    }
    ~InterruptedOnCancel() { sqlite3_progress_handler(handle_, 0, nullptr, nullptr); }
    InterruptedOnCancel(const InterruptedOnCancel&) = delete;
    InterruptedOnCancel& operator=(const InterruptedOnCancel&) = delete;

private:
    static int asked(void* self) { return static_cast<InterruptedOnCancel*>(self)->cancellation_.isCancelled(); }

    sqlite3* handle_;
    const platform::CancellationToken& cancellation_;
};

constexpr std::string_view highlightStart = "\x02";
constexpr std::string_view highlightEnd = "\x03";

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

using namespace sqlite_search_index;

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
                                                              const HitChooser& choose,
                                                              const platform::CancellationToken& cancellation) const {
    cancellation.throwIfCancelled();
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
    // Gone before the transaction ends, so that its end is never interrupted.
    const InterruptedOnCancel interrupting(handle_, cancellation);
    const Conditions filters = conditions(query, "d");
    std::vector<SearchHit> hits;
    {
        SQLiteStatement& statement = statementFor(rankingSQL(filters.clauses, false));
        const ResetAfterUse resetting(statement);
        statement.bind(5, *expression);
        hits = hitsOf(statement, 6, filters, limit, true);
    }
    // An interrupted statement ends its rows as an error does.
    cancellation.throwIfCancelled();
    std::vector<std::size_t> which;
    for (const std::size_t place : choose(hits)) {
        if (place < hits.size()) which.push_back(place);
    }
    markHits(*expression, hits, which);
    cancellation.throwIfCancelled();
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

}  // namespace tovu
