#include "TovuCore/Search/FullTextRank.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tovu {
namespace {

// An in-memory FTS5 table of three columns, as the search index has, with the ranking installed.
class FullTextRankTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(sqlite3_open(":memory:", &handle), SQLITE_OK);
        ASSERT_TRUE(FullTextRank::install(handle));
        run("CREATE VIRTUAL TABLE t USING fts5(title, body, tags, tokenize='unicode61 remove_diacritics 2', "
            "prefix='2 3')");
    }
    void TearDown() override { sqlite3_close(handle); }

    void run(const std::string& sql) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
    }

    // Each matching row's bm25 and note_rank with the same weights, and the step's final code.
    struct Scores {
        std::vector<std::pair<double, double>> rows;
        int result = SQLITE_OK;
    };
    Scores scores(const std::string& match, const std::string& weights) {
        const std::string sql = fmt::format(
            "SELECT bm25(t{0}), note_rank(t, z.sz{0}) FROM t CROSS JOIN t_docsize z ON z.id = t.rowid "
            "WHERE t MATCH ?",
            weights.empty() ? "" : ", " + weights);
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
            << sqlite3_errmsg(handle);
        sqlite3_bind_text(statement, 1, match.c_str(), -1, SQLITE_TRANSIENT);
        Scores found;
        while ((found.result = sqlite3_step(statement)) == SQLITE_ROW) {
            found.rows.emplace_back(sqlite3_column_double(statement, 0), sqlite3_column_double(statement, 1));
        }
        sqlite3_finalize(statement);
        return found;
    }

    // 300 rows of words of very different frequencies in every column, so that frequencies,
    // lengths and the clamp of words in over half the rows all come into the scores; and three
    // pairs of equal rows (equal scores).
    void fill() {
        const std::vector<std::string> words{"common", "alpha",  "beta",  "gamma", "delta", "rare",
                                             "café",   "lambda", "omega", "zeta",  "kappa"};
        std::mt19937 random(11);
        const auto pick = [&](std::size_t count) {
            return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
        };
        const auto text = [&](std::size_t length) {
            std::string made;
            for (std::size_t n = 0; n < length; ++n)
                made += (pick(3) == 0 ? words[0] : words[1 + std::min(pick(10), pick(10))]) + " ";
            return made;
        };
        run("BEGIN");
        for (int row = 0; row < 300; ++row) {
            if (row % 100 == 7) {
                for (int copy = 0; copy < 2; ++copy)
                    run("INSERT INTO t(title, body, tags) VALUES('kappa', 'rare kappa', '')");
            }
            run(fmt::format("INSERT INTO t(title, body, tags) VALUES('{}', '{}', '{}')", text(1 + pick(4)),
                            text(pick(3) == 0 ? 0 : pick(200)), text(pick(3))));
        }
        run("COMMIT");
    }

    // (row id, score) of the rows a statement gives, the step's final code, and whether the
    // sorted ranking refused it.
    struct Ranked {
        std::vector<std::pair<std::int64_t, double>> rows;
        int result = SQLITE_OK;
        bool refused = false;
    };
    Ranked ranked(const std::string& sql, const std::string& match) {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
            << sqlite3_errmsg(handle);
        sqlite3_bind_text(statement, 1, match.c_str(), -1, SQLITE_TRANSIENT);
        FullTextRank::takeSortedRefused();
        Ranked found;
        while ((found.result = sqlite3_step(statement)) == SQLITE_ROW) {
            found.rows.emplace_back(sqlite3_column_int64(statement, 0), sqlite3_column_double(statement, 1));
        }
        found.refused = FullTextRank::takeSortedRefused();
        sqlite3_finalize(statement);
        return found;
    }
    Ranked sorted(const std::string& match, int bound, int limit) {
        return ranked(fmt::format("SELECT rowid, note_rank_sorted(t, 'score', 10.0, 1.0, 5.0) FROM t WHERE t MATCH ?1 "
                                  "AND rank MATCH 'note_rank_sorted({}, 10.0, 1.0, 5.0)' ORDER BY rank LIMIT {}",
                                  bound, limit),
                      match);
    }

    sqlite3* handle = nullptr;
};

TEST_F(FullTextRankTest, EqualsBM25BitForBitOnEveryRow) {
    fill();
    struct Case {
        std::string match;
        std::string weights;
    };
    const std::vector<Case> cases{
        {"common", "10.0, 1.0, 5.0"},
        {"rare", "10.0, 1.0, 5.0"},
        {"alpha beta", "10.0, 1.0, 5.0"},
        {"alpha OR zeta OR kappa", "10.0, 1.0, 5.0"},
        {"\"alpha beta\"", "10.0, 1.0, 5.0"},
        {"NEAR(gamma delta, 3)", "10.0, 1.0, 5.0"},
        {"al* ka*", "10.0, 1.0, 5.0"},
        {"title : alpha", "10.0, 1.0, 5.0"},
        {"{title tags} : beta common", "10.0, 1.0, 5.0"},
        {"cafe NOT omega", "10.0, 1.0, 5.0"},
        {"alpha alpha", "10.0, 1.0, 5.0"},
        {"alpha beta", "2.5"},
        {"alpha beta", ""},
        {"alpha beta", "1.0, 2.0, 3.0, 4.0"},
    };
    for (const Case& each : cases) {
        const Scores found = scores(each.match, each.weights);
        EXPECT_EQ(found.result, SQLITE_DONE) << each.match << ": " << sqlite3_errmsg(handle);
        ASSERT_FALSE(found.rows.empty()) << each.match;
        for (const auto& [bm25, ours] : found.rows) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(ours), std::bit_cast<std::uint64_t>(bm25))
                << each.match << " weights " << each.weights << ": " << ours << " against " << bm25;
        }
    }
}

// 'best' says of each row whether it is among the best n of the rows ranked up to it, by score
// and then row id: every row of the final best n, and no row that n earlier rows beat. The tied
// pairs of equal rows decide by their ids; asking twice about a row gives the same answer.
TEST_F(FullTextRankTest, BestTellsTheRowsEnteringTheBestRankedSoFar) {
    fill();
    for (const std::string match : {"common", "alpha beta", "kappa", "\"alpha beta\"", "al*"}) {
        for (const int count : {1, 3, 20, 1000}) {
            SCOPED_TRACE(fmt::format("{} best {}", match, count));
            sqlite3_stmt* statement = nullptr;
            const std::string sql = fmt::format(
                "SELECT t.rowid, note_rank(t, z.sz, 10.0, 1.0, 5.0), note_rank(t, 'best', {0}), "
                "note_rank(t, 'best', {0}) FROM t CROSS JOIN t_docsize z ON z.id = t.rowid WHERE t MATCH ?",
                count);
            ASSERT_EQ(sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
                << sqlite3_errmsg(handle);
            sqlite3_bind_text(statement, 1, match.c_str(), -1, SQLITE_TRANSIENT);
            std::vector<std::pair<double, std::int64_t>> seen;
            std::vector<std::pair<double, std::int64_t>> entered;
            while (sqlite3_step(statement) == SQLITE_ROW) {
                const std::pair<double, std::int64_t> row{sqlite3_column_double(statement, 1),
                                                          sqlite3_column_int64(statement, 0)};
                const auto beaten =
                    std::count_if(seen.begin(), seen.end(), [&](const auto& earlier) { return earlier < row; });
                seen.push_back(row);
                EXPECT_EQ(sqlite3_column_int(statement, 2), beaten < count ? 1 : 0) << row.second;
                EXPECT_EQ(sqlite3_column_int(statement, 3), sqlite3_column_int(statement, 2)) << row.second;
                if (sqlite3_column_int(statement, 2) == 1) entered.push_back(row);
            }
            sqlite3_finalize(statement);
            ASSERT_FALSE(seen.empty());
            std::sort(seen.begin(), seen.end());
            seen.resize(std::min<std::size_t>(seen.size(), static_cast<std::size_t>(count)));
            for (const auto& best : seen) EXPECT_NE(std::find(entered.begin(), entered.end(), best), entered.end());
        }
    }
}

TEST_F(FullTextRankTest, ARowWhoseSizesAreDamagedFailsTheStatement) {
    run("INSERT INTO t(title, body, tags) VALUES('alpha', 'alpha beta', '')");
    run("INSERT INTO t(title, body, tags) VALUES('alpha', 'gamma', '')");
    ASSERT_EQ(scores("alpha", "").result, SQLITE_DONE);
    // Two sizes where there are three columns, four, and a size cut off inside its varint.
    for (const char* damaged : {"x'0102'", "x'01020304'", "x'81'"}) {
        run(std::string("UPDATE t_docsize SET sz = ") + damaged + " WHERE id = 2");
        EXPECT_EQ(scores("alpha", "").result, SQLITE_CORRUPT) << damaged;
    }
}

TEST_F(FullTextRankTest, SortedRankingGivesBM25sBestRowsInOrderWithItsScores) {
    fill();
    // Queries of one phrase: a term in many rows and in few, a phrase, prefixes, a column filter,
    // and the equal rows.
    for (const std::string match : {"common", "rare", "\"alpha beta\"", "al*", "ka*", "title : alpha", "kappa", "zeta",
                                    "caf\xC3\xA9", "NEAR(gamma)"}) {
        for (const int limit : {1, 5, 20, 1000}) {
            const Ranked plain = ranked(fmt::format("SELECT rowid, bm25(t, 10.0, 1.0, 5.0) AS score FROM t "
                                                    "WHERE t MATCH ?1 ORDER BY score, rowid LIMIT {}",
                                                    limit),
                                        match);
            ASSERT_FALSE(plain.rows.empty()) << match;
            const Ranked ours = sorted(match, 1000, limit);
            EXPECT_EQ(ours.result, SQLITE_DONE) << match << ": " << sqlite3_errmsg(handle);
            EXPECT_FALSE(ours.refused) << match;
            ASSERT_EQ(ours.rows.size(), plain.rows.size()) << match << " limit " << limit;
            for (std::size_t row = 0; row < ours.rows.size(); ++row) {
                EXPECT_EQ(ours.rows[row].first, plain.rows[row].first) << match << " limit " << limit << " row " << row;
                EXPECT_EQ(std::bit_cast<std::uint64_t>(ours.rows[row].second),
                          std::bit_cast<std::uint64_t>(plain.rows[row].second))
                    << match << " row " << row << ": " << ours.rows[row].second << " against "
                    << plain.rows[row].second;
            }
        }
    }
}

TEST_F(FullTextRankTest, SortedRankingRefusesMorePhrasesOrRowsThanItsBound) {
    fill();
    const auto matching = [&](const std::string& match) {
        return ranked("SELECT rowid, 0 FROM t WHERE t MATCH ?1", match).rows.size();
    };
    const auto rows = static_cast<int>(matching("kappa"));
    ASSERT_GT(rows, 2);
    // Exactly the bound is ranked; one row more is refused, as are queries of two phrases.
    EXPECT_FALSE(sorted("kappa", rows, 20).refused);
    const Ranked over = sorted("kappa", rows - 1, 20);
    EXPECT_TRUE(over.refused);
    EXPECT_EQ(over.result, SQLITE_ERROR);
    EXPECT_TRUE(over.rows.empty());
    for (const char* match : {"alpha beta", "alpha OR zeta", "cafe NOT omega"}) {
        ASSERT_GT(matching(match), 0u) << match;
        EXPECT_TRUE(sorted(match, 1000, 20).refused) << match;
    }
    // A query matching nothing is no refusal, and a refusal is cleared by taking it.
    const Ranked none = sorted("nothing", 1000, 20);
    EXPECT_EQ(none.result, SQLITE_DONE);
    EXPECT_FALSE(none.refused);
    EXPECT_TRUE(none.rows.empty());
    EXPECT_TRUE(sorted("alpha beta", 1000, 20).refused);
    EXPECT_FALSE(FullTextRank::takeSortedRefused());
}

}  // namespace
}  // namespace tovu
