#include "TovuCore/Search/FullTextRank.h"

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovu::FullTextRank {
namespace {

// The constants of FTS5's bm25, which the ranking must equal.
constexpr double k1 = 1.2;
constexpr double b = 0.75;

// What every row of one query shares: the average row length and each phrase's inverse document
// frequency, computed on the first row as bm25 does.
struct QueryStatistics {
    double averageLength = 0;
    std::vector<double> inverseFrequencies;
    // The rows holding each phrase, added up.
    std::int64_t rowBound = 0;
    // The last row ranked and its score, as handed back.
    std::int64_t scoredRow = 0;
    double scoredValue = 0;
    bool scored = false;
    // The best rows ranked so far by score and row id, the worst first (a heap), and whether the
    // last row asked about entered them.
    std::vector<std::pair<double, std::int64_t>> best;
    std::int64_t decidedRow = 0;
    bool decided = false;
    bool entered = false;
};

// Whether the current row, ranked just before, is among the best `count` rows by score and then
// row id of those ranked so far; each row is asked about once, a second question answered alike.
// A row not ranked before is said to enter, so that nothing it might need is left out.
bool entersBest(const Fts5ExtensionApi* api, Fts5Context* fts, QueryStatistics& statistics, std::int64_t count) {
    const std::int64_t row = api->xRowid(fts);
    if (statistics.decided && statistics.decidedRow == row) return statistics.entered;
    statistics.decided = true;
    statistics.decidedRow = row;
    statistics.entered = true;
    if (!statistics.scored || statistics.scoredRow != row || count < 1) return true;
    auto& best = statistics.best;
    const std::pair<double, std::int64_t> key{statistics.scoredValue, row};
    if (best.size() < static_cast<std::size_t>(count)) {
        best.push_back(key);
        std::push_heap(best.begin(), best.end());
    } else if (key < best.front()) {
        std::pop_heap(best.begin(), best.end());
        best.back() = key;
        std::push_heap(best.begin(), best.end());
    } else {
        statistics.entered = false;
    }
    return statistics.entered;
}

// Wikipedia's form of the IDF, kept above zero for phrases in more than half the rows.
double inverseFrequency(std::int64_t rows, std::int64_t hits) {
    const double inverse = std::log((static_cast<double>(rows - hits) + 0.5) / (static_cast<double>(hits) + 0.5));
    return inverse <= 0.0 ? 1e-6 : inverse;
}

// bm25's sum for one phrase of the current row without its IDF, or the error code.
int phraseTerm(const Fts5ExtensionApi* api, Fts5Context* fts, int phrase, double rowLength, double averageLength,
               int weights, sqlite3_value** weightValues, double& term) {
    // The matches of one phrase come in the order bm25 adds them up, so the sums are equal.
    double frequency = 0.0;
    Fts5PhraseIter matches;
    int column = 0;
    int offset = 0;
    const int result = api->xPhraseFirst(fts, phrase, &matches, &column, &offset);
    if (result != SQLITE_OK) return result;
    for (; column >= 0; api->xPhraseNext(fts, &matches, &column, &offset)) {
        frequency += weights > column ? sqlite3_value_double(weightValues[column]) : 1.0;
    }
    term = (frequency * (k1 + 1.0)) / (frequency + k1 * (1 - b + b * rowLength / averageLength));
    return SQLITE_OK;
}

int countRow(const Fts5ExtensionApi*, Fts5Context*, void* count) {
    ++*static_cast<std::int64_t*>(count);
    return SQLITE_OK;
}

int computeStatistics(const Fts5ExtensionApi* api, Fts5Context* fts, QueryStatistics& statistics) {
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    int result = api->xRowCount(fts, &rows);
    if (result == SQLITE_OK) result = api->xColumnTotalSize(fts, -1, &tokens);
    if (result != SQLITE_OK) return result;
    statistics.averageLength = static_cast<double>(tokens) / static_cast<double>(rows);
    const int phrases = api->xPhraseCount(fts);
    for (int phrase = 0; phrase < phrases; ++phrase) {
        std::int64_t hits = 0;
        result = api->xQueryPhrase(fts, phrase, &hits, countRow);
        if (result != SQLITE_OK) return result;
        statistics.rowBound += hits;
        statistics.inverseFrequencies.push_back(inverseFrequency(rows, hits));
    }
    return SQLITE_OK;
}

// The row's length in tokens: the sum of the column sizes, SQLite varints laid end to end, one a
// column. False when the blob holds another count.
bool rowLength(sqlite3_value* sizes, int columns, std::int64_t& length) {
    const auto* bytes = static_cast<const unsigned char*>(sqlite3_value_blob(sizes));
    const int size = sqlite3_value_bytes(sizes);
    int at = 0;
    std::int64_t total = 0;
    for (int column = 0; column < columns; ++column) {
        if (at >= size) return false;
        std::uint64_t value = 0;
        int used = 0;
        // Seven bits a byte, high bit first, while the top bit is set; a ninth byte gives eight.
        while (true) {
            if (at + used >= size) return false;
            const unsigned char byte = bytes[at + used];
            ++used;
            if (used == 9) {
                value = (value << 8) | byte;
                break;
            }
            value = (value << 7) | (byte & 0x7f);
            if ((byte & 0x80) == 0) break;
        }
        at += used;
        // FTS5 reads each size as a 32-bit int.
        total += static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }
    if (at != size) return false;
    length = total;
    return true;
}

void rank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int count, sqlite3_value** values) {
    if (count < 1) {
        sqlite3_result_error(context, "note_rank needs the row's sizes", -1);
        return;
    }
    auto* statistics = static_cast<QueryStatistics*>(api->xGetAuxdata(fts, 0));
    if (statistics == nullptr) {
        auto made = std::make_unique<QueryStatistics>();
        int result = computeStatistics(api, fts, *made);
        if (result == SQLITE_OK) {
            statistics = made.get();
            result =
                api->xSetAuxdata(fts, made.release(), [](void* data) { delete static_cast<QueryStatistics*>(data); });
        }
        if (result != SQLITE_OK) {
            sqlite3_result_error_code(context, result);
            return;
        }
    }
    if (sqlite3_value_type(values[0]) == SQLITE_TEXT) {
        const std::string_view argument(reinterpret_cast<const char*>(sqlite3_value_text(values[0])));
        if (argument == rowBoundArgument) {
            sqlite3_result_int64(context, statistics->rowBound);
            return;
        }
        if (argument == bestArgument) {
            const std::int64_t wanted = count > 1 ? sqlite3_value_int64(values[1]) : 0;
            sqlite3_result_int(context, entersBest(api, fts, *statistics, wanted) ? 1 : 0);
            return;
        }
    }
    std::int64_t length = 0;
    if (!rowLength(values[0], api->xColumnCount(fts), length)) {
        sqlite3_result_error_code(context, SQLITE_CORRUPT);
        return;
    }
    double score = 0.0;
    const auto phrases = static_cast<int>(statistics->inverseFrequencies.size());
    for (int phrase = 0; phrase < phrases; ++phrase) {
        double term = 0;
        const int result = phraseTerm(api, fts, phrase, static_cast<double>(length), statistics->averageLength,
                                      count - 1, values + 1, term);
        if (result != SQLITE_OK) {
            sqlite3_result_error_code(context, result);
            return;
        }
        score += statistics->inverseFrequencies[static_cast<std::size_t>(phrase)] * term;
    }
    statistics->scored = true;
    statistics->scoredRow = api->xRowid(fts);
    statistics->scoredValue = -1.0 * score;
    sqlite3_result_double(context, statistics->scoredValue);
}

// What the rows of one note_rank_sorted statement share, kept for the thread that steps it: the
// table's rows, the rows the query matched so far, and whether the statement was refused.
struct SortedRanking {
    std::int64_t rows = 0;
    std::int64_t matched = 0;
    bool refused = false;
};
thread_local SortedRanking sortedRanking;

// The average row length of the query's table, kept with each cursor that calls note_rank_sorted.
double* averageLengthOf(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, bool& first) {
    auto* average = static_cast<double*>(api->xGetAuxdata(fts, 0));
    first = average == nullptr;
    if (average != nullptr) return average;
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    int result = api->xRowCount(fts, &rows);
    if (result == SQLITE_OK) result = api->xColumnTotalSize(fts, -1, &tokens);
    if (result == SQLITE_OK) {
        auto made = std::make_unique<double>(static_cast<double>(tokens) / static_cast<double>(rows));
        average = made.get();
        result = api->xSetAuxdata(fts, made.release(), [](void* data) { delete static_cast<double*>(data); });
    }
    if (result != SQLITE_OK) {
        sqlite3_result_error_code(context, result);
        return nullptr;
    }
    if (first) sortedRanking.rows = rows;
    return average;
}

// Eight bytes, most significant first, that compare as memcmp compares blobs.
void putOrdered(std::uint64_t value, unsigned char* bytes) {
    for (int at = 7; at >= 0; --at) {
        bytes[at] = static_cast<unsigned char>(value & 0xff);
        value >>= 8;
    }
}

constexpr std::uint64_t signBit = std::uint64_t{1} << 63;

void sortedRank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int count,
                sqlite3_value** values) {
    if (count < 1) {
        sqlite3_result_error(context, "note_rank_sorted needs a bound on the rows or 'score'", -1);
        return;
    }
    const bool scoring =
        sqlite3_value_type(values[0]) == SQLITE_TEXT &&
        std::string_view(reinterpret_cast<const char*>(sqlite3_value_text(values[0]))) == sortedScoreArgument;
    // The ranking's first row starts the statement's counts; the handed-over rows read them.
    if (!scoring && api->xGetAuxdata(fts, 0) == nullptr) sortedRanking = SortedRanking{};
    bool first = false;
    const double* averageLength = averageLengthOf(api, fts, context, first);
    if (averageLength == nullptr) return;
    if (!scoring) {
        if (first) sortedRanking.refused = api->xPhraseCount(fts) != 1;
        ++sortedRanking.matched;
        if (sortedRanking.refused || sortedRanking.matched > sqlite3_value_int64(values[0])) {
            sortedRanking.refused = true;
            sqlite3_result_error(context, "note_rank_sorted: more rows than its bound, or more than one phrase", -1);
            return;
        }
    }
    // The row's length as bm25 takes it: FTS5 looks its sizes up.
    int tokens = 0;
    int result = api->xColumnSize(fts, -1, &tokens);
    double term = 0;
    if (result == SQLITE_OK) {
        result = phraseTerm(api, fts, 0, static_cast<double>(tokens), *averageLength, count - 1, values + 1, term);
    }
    if (result != SQLITE_OK) {
        sqlite3_result_error_code(context, result);
        return;
    }
    if (scoring) {
        // Every row has been ranked and counted before the first is handed over: as bm25 adds it
        // up for one phrase, from zero, then negated.
        double score = 0.0;
        score += inverseFrequency(sortedRanking.rows, sortedRanking.matched) * term;
        sqlite3_result_double(context, -1.0 * score);
        return;
    }
    // The IDF is one factor above zero for every row, so the order without it is the order with it.
    const double provisional = term == 0.0 ? 0.0 : -term;
    // A double's bits ordered as its value: negative ones reversed whole, positive ones above them;
    // then the row id, so that equal scores come in the order of their ids.
    const auto bits = std::bit_cast<std::uint64_t>(provisional);
    unsigned char key[16];
    putOrdered((bits & signBit) != 0 ? ~bits : bits ^ signBit, key);
    putOrdered(static_cast<std::uint64_t>(api->xRowid(fts)) ^ signBit, key + 8);
    sqlite3_result_blob(context, key, sizeof key, SQLITE_TRANSIENT);
}

}  // namespace

fts5_api* fullTextInterface(sqlite3* handle) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK) return nullptr;
    sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    return api;
}

bool install(sqlite3* handle) {
    fts5_api* api = fullTextInterface(handle);
    if (api == nullptr || api->iVersion < 2) return false;
    const std::string name(functionName);
    const std::string sortedName(sortedFunctionName);
    return api->xCreateFunction(api, name.c_str(), nullptr, rank, nullptr) == SQLITE_OK &&
           api->xCreateFunction(api, sortedName.c_str(), nullptr, sortedRank, nullptr) == SQLITE_OK;
}

bool takeSortedRefused() { return std::exchange(sortedRanking, SortedRanking{}).refused; }

}  // namespace tovu::FullTextRank
