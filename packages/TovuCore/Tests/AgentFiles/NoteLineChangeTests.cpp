/*
 * Checks how a prior and a resulting text become counts of added, removed and changed lines, and
 * how those counts read as a sentence. Fixed cases pin down the edge cases, then summary wording,
 * arithmetic and JSON are checked on counts built directly. Two large texts show that a very
 * unequal pair is counted from sizes while 500 lines against 500 are still aligned. Random short
 * texts are finally compared with a table computed in the test, using a fixed seed so that a
 * failing round can be repeated.
 */
#include "TovuCore/AgentFiles/NoteLineChange.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <random>
#include <vector>

namespace tovu {
namespace {

TEST(NoteLineChangeTests, CountsAndSummariesOfTypicalEdits) {
    struct Case {
        std::optional<std::string> prior;
        std::string resulting;
        NoteLineChange expected;
        std::string summary;
    };
    // A line break ends a line and does not open another, so "a\nb" and "a\nb\n" are equal, while
    // "\n" is one empty line and "" is none. Swapping two lines keeps one of them in place, so the
    // other counts as one added and one removed, not as changed.
    const std::vector<Case> cases = {
        {std::nullopt, "a\nb\n", {2, 0, 0}, "2 lines added"},
        {"a\nb", "a\nb\n", {0, 0, 0}, ""},
        {"a\nb\n\n", "a\nb\n", {0, 1, 0}, "1 line removed"},
        {"a\nb\nc", "a\nx\nc", {0, 0, 1}, "1 line changed"},
        {"x\ny", "", {0, 2, 0}, "2 lines removed"},
        {"a\nb", "b\na", {1, 1, 0}, "1 line added, 1 removed"},
        {"a\r\nb", "a\nb", {0, 0, 1}, "1 line changed"},
        // Canonically equal lines (precomposed against decomposed) are equal.
        {"caf\xC3\xA9\nx", "cafe\xCC\x81\nx", {0, 0, 0}, ""},
        {"a\nb\nc\nd", "a\nB\nc\nd\ne\nf", {2, 0, 1}, "2 lines added, 1 changed"},
        {"\n", "", {0, 1, 0}, "1 line removed"},
    };
    for (const auto& c : cases) {
        // No prior text is passed on as nullopt, not as an empty string.
        const auto change =
            NoteLineChange::between(c.prior ? std::optional<std::string_view>(*c.prior) : std::nullopt, c.resulting);
        EXPECT_EQ(change, c.expected) << (c.prior ? *c.prior : "<none>") << " -> " << c.resulting;
        EXPECT_EQ(change.summary(), c.summary);
    }
}

// The noun "line" appears only with the first count that is not zero, and its plural follows that
// count alone: 1 and 2 give "1 line added, 2 removed".
TEST(NoteLineChangeTests, SummaryWordsAndClampedArithmetic) {
    EXPECT_EQ(NoteLineChange(1, 2, 0).summary(), "1 line added, 2 removed");
    EXPECT_EQ(NoteLineChange(0, 1, 4).summary(), "1 line removed, 4 changed");
    EXPECT_EQ(NoteLineChange(2, 1, 1).summary(), "2 lines added, 1 removed, 1 changed");
    // Negative counts become zero on construction, so -2 added equals 0 added.
    EXPECT_EQ(NoteLineChange(-2, 1, 0), NoteLineChange(0, 1, 0));
    EXPECT_TRUE(NoteLineChange::none().isEmpty());
    EXPECT_EQ(NoteLineChange(1, 2, 3) + NoteLineChange(4, 5, 6), NoteLineChange(5, 7, 9));
    nlohmann::json json = NoteLineChange(3, 0, 1);
    EXPECT_EQ(json, nlohmann::json::parse(R"({"added":3,"removed":0,"changed":1})"));
    EXPECT_EQ(json.get<NoteLineChange>(), NoteLineChange(3, 0, 1));
}

TEST(NoteLineChangeTests, LargeMiddlesAreCountedFromTheirSizes) {
    std::string old, now;
    for (int i = 0; i < 600; ++i) old += "old " + std::to_string(i) + "\n";
    for (int i = 0; i < 10; ++i) now += "new " + std::to_string(i) + "\n";
    // No line is shared, so the 10 new lines pair with 10 old ones as changed and the other 590
    // are removed.
    EXPECT_EQ(NoteLineChange::between(old, now), NoteLineChange(0, 590, 10));
    // 500 against 500 is still aligned: a shared line in the middle is found.
    old.clear();
    now.clear();
    for (int i = 0; i < 500; ++i) {
        old += i == 250 ? "same\n" : "o" + std::to_string(i) + "\n";
        now += i == 250 ? "same\n" : "n" + std::to_string(i) + "\n";
    }
    // Without the alignment the shared line at 250 would count too, giving 500 changed instead of
    // 499.
    EXPECT_EQ(NoteLineChange::between(old, now), NoteLineChange(0, 0, 499));
}

// Old minus removed minus changed and new minus added minus changed are both the longest common
// subsequence of the line lists, which a brute-force table computes independently here.
TEST(NoteLineChangeTests, RandomMiddlesAgreeWithTheLongestCommonSubsequence) {
    std::mt19937 random(20261218);
    for (int round = 0; round < 300; ++round) {
        const auto make = [&] {
            // Zero to 39 lines of only four different letters give many repeated lines, and so
            // many possible alignments.
            std::vector<std::string> lines(random() % 40);
            for (auto& line : lines) line = std::string(1, static_cast<char>('a' + random() % 4));
            return lines;
        };
        const auto old = make();
        const auto now = make();
        std::string oldText, newText;
        for (const auto& line : old) oldText += line + "\n";
        for (const auto& line : now) newText += line + "\n";
        // The extra row and column of zeros stand for an empty prefix, so the loops can look back
        // from index 1.
        std::vector<std::vector<int>> table(old.size() + 1, std::vector<int>(now.size() + 1, 0));
        for (std::size_t i = 1; i <= old.size(); ++i) {
            for (std::size_t j = 1; j <= now.size(); ++j) {
                table[i][j] =
                    old[i - 1] == now[j - 1] ? table[i - 1][j - 1] + 1 : std::max(table[i - 1][j], table[i][j - 1]);
            }
        }
        const auto lcs = table[old.size()][now.size()];
        const auto change = NoteLineChange::between(oldText, newText);
        // What remains of the old lines is the unchanged ones. The size is cast to a signed type
        // first, so a wrong count shows as a negative number and does not wrap around.
        EXPECT_EQ(static_cast<std::int64_t>(old.size()) - change.removed - change.changed, lcs) << "round " << round;
        EXPECT_EQ(static_cast<std::int64_t>(now.size()) - change.added - change.changed, lcs) << "round " << round;
    }
}

}  // namespace
}  // namespace tovu
