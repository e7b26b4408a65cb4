/*
 * Checks merging, which turns overlapping lexer and semantic tokens into sorted runs that do not
 * overlap, in three ways. Literal cases state each rule, random token lists are compared with a
 * slow per-unit oracle, and a deep nest bounds the running time. The oracle also runs on the
 * literal cases, so an error in its own rules shows up there and not just as a mismatch in a
 * random round.
 */
#include "TovuMarkdown/Highlighting/MarkdownCodeTokenMerge.h"
#include "TovuTestSupport/Slowdown.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <tuple>

namespace tovu {
namespace {

using Kind = MarkdownCodeTokenKind;

MarkdownCodeToken token(Kind kind, int64_t location, int64_t length) {
    return MarkdownCodeToken{kind, {location, length}};
}

// The merge written the slow way: every unit's winner among the tokens covering it, then runs of
// one kind joined.
std::vector<MarkdownCodeToken> bruteForce(const std::vector<MarkdownCodeToken>& lexical,
                                          const std::vector<MarkdownCodeToken>& semantic) {
    // A token with its layer and its position over both lists. Lexical tokens are added first and
    // so have the lower positions; all.size() is read before the append, which makes it the index
    // of the new element.
    struct Layered {
        MarkdownCodeToken token;
        bool semantic;
        std::size_t order;
    };
    std::vector<Layered> all;
    for (const auto& t : lexical) all.push_back(Layered{t, false, all.size()});
    for (const auto& t : semantic) all.push_back(Layered{t, true, all.size()});
    int64_t end = 0;
    for (const auto& l : all) end = std::max(end, l.token.range.end());
    // The greatest tuple wins, compared from left to right. Length is negated so that the shorter
    // token is greater: at unit 4, a semantic string of length 2 (-2) beats the function of length
    // 10 (-10) around it. The position is unique, so two tokens never tie.
    const auto keys = [](const Layered& l) {
        return std::make_tuple(l.token.kind == Kind::comment, l.semantic, -l.token.range.length,
                               MarkdownCodeHighlighter::kindPriority(l.token.kind), l.order);
    };
    std::vector<MarkdownCodeToken> result;
    for (int64_t unit = 0; unit < end; ++unit) {
        const Layered* winner = nullptr;
        for (const auto& l : all) {
            if (l.token.range.length <= 0 || !l.token.range.contains(unit)) continue;
            if (!winner || keys(*winner) < keys(l)) winner = &l;
        }
        if (!winner) continue;
        // The end check keeps runs apart across a gap. For strings at {0, 2}, {2, 3} and {6, 1},
        // units 0 to 4 grow one run; unit 5 has no winner, so at unit 6 the last run still ends at
        // 5 and a new one starts.
        if (!result.empty() && result.back().kind == winner->token.kind && result.back().range.end() == unit) {
            ++result.back().range.length;
        } else {
            result.push_back(token(winner->token.kind, unit, 1));
        }
    }
    return result;
}

TEST(MarkdownCodeTokenMergeTests, decidesEachStretchByCommentSemanticLengthPriorityAndOrder) {
    struct Case {
        const char* what;
        std::vector<MarkdownCodeToken> lexical;
        std::vector<MarkdownCodeToken> semantic;
        std::vector<MarkdownCodeToken> expected;
    };
    const Case cases[] = {
        {"empty", {}, {}, {}},
        {"a lexer comment beats a semantic function",
         {token(Kind::comment, 0, 10)},
         {token(Kind::function, 2, 3)},
         {token(Kind::comment, 0, 10)}},
        {"a function inside a string wins its units only; the string resumes",
         {token(Kind::string, 0, 10)},
         {token(Kind::function, 3, 2)},
         {token(Kind::string, 0, 3), token(Kind::function, 3, 2), token(Kind::string, 5, 5)}},
        {"semantic beats lexical over the same units",
         {token(Kind::keyword, 0, 4)},
         {token(Kind::type, 0, 4)},
         {token(Kind::type, 0, 4)}},
        {"the shorter semantic token wins",
         {},
         {token(Kind::function, 0, 10), token(Kind::string, 4, 2)},
         {token(Kind::function, 0, 4), token(Kind::string, 4, 2), token(Kind::function, 6, 4)}},
        {"equal length: higher priority (function over type)",
         {},
         {token(Kind::function, 0, 3), token(Kind::type, 0, 3)},
         {token(Kind::function, 0, 3)}},
        {"equal length: property over constant",
         {},
         {token(Kind::constant, 1, 3), token(Kind::property, 1, 3)},
         {token(Kind::property, 1, 3)}},
        {"equal everything: the later token",
         {},
         {token(Kind::type, 0, 3), token(Kind::type, 0, 3)},
         {token(Kind::type, 0, 3)}},
        {"touching tokens of one kind join; a gap does not",
         {token(Kind::string, 0, 2), token(Kind::string, 2, 3), token(Kind::string, 6, 1)},
         {},
         {token(Kind::string, 0, 5), token(Kind::string, 6, 1)}},
        {"zero and negative lengths take no part",
         {token(Kind::comment, 2, 0), token(Kind::comment, 3, -2)},
         {token(Kind::number, 1, 3)},
         {token(Kind::number, 1, 3)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MarkdownCodeHighlighter::merging(c.lexical, c.semantic), c.expected) << c.what;
        EXPECT_EQ(bruteForce(c.lexical, c.semantic), c.expected) << "oracle: " << c.what;
    }
}

TEST(MarkdownCodeTokenMergeTests, equalsThePerUnitWinnerOnRandomNestedTokens) {
    // The fixed seed makes each run draw the same tokens, so the round number in a failure message
    // is enough to reproduce it.
    std::mt19937 random(20261227);
    for (int round = 0; round < 3000; ++round) {
        std::vector<MarkdownCodeToken> lexical, semantic;
        // Up to 23 tokens share at most 60 units, which makes overlaps, nesting and equal ranges
        // frequent.
        const int span = 1 + static_cast<int>(random() % 60);
        const int count = static_cast<int>(random() % 24);
        for (int i = 0; i < count; ++i) {
            const auto kind = MarkdownCodeTokenKinds::allCases[random() % MarkdownCodeTokenKinds::allCases.size()];
            const int64_t location = random() % span;
            // Mostly short tokens, some long ones that nest others, some empty or negative.
            int64_t length = static_cast<int64_t>(random() % 8);
            if (random() % 5 == 0) length = static_cast<int64_t>(random() % span);
            // Overrides both lengths drawn above with 0, -1 or -2. The cast comes before the minus
            // because negating the generator's unsigned result would wrap to a huge number.
            if (random() % 9 == 0) length = -static_cast<int64_t>(random() % 3);
            auto& list = random() % 2 ? semantic : lexical;
            list.push_back(token(kind, location, length));
            // Equal ranges in both lists and twice in one.
            if (random() % 6 == 0) (random() % 2 ? semantic : lexical).push_back(token(kind, location, length));
        }
        ASSERT_EQ(MarkdownCodeHighlighter::merging(lexical, semantic), bruteForce(lexical, semantic))
            << "round " << round;
    }
}

TEST(MarkdownCodeTokenMergeTests, deeplyNestedTokensMergeInTime) {
    // Template strings in template strings: thousands of tokens covering one another. A winner
    // search over every active token at every boundary takes seconds here.
    std::vector<MarkdownCodeToken> semantic;
    // String i covers the units from i up to 2 * depth - i, so each lies inside the one before it,
    // and each start also carries a function of length 1. With depth 40000, the one-unit functions
    // win units 0 to 39999 and join into one run, while units 40000 to 79999 are covered by
    // strings alone and form the second.
    const int64_t depth = 40000;
    for (int64_t i = 0; i < depth; ++i) {
        semantic.push_back(token(Kind::string, i, 2 * (depth - i)));
        semantic.push_back(token(Kind::function, i, 1));
    }
    // Timed around the merge alone, so building the 80000 tokens does not count towards the limit.
    // The steady clock is unaffected by changes to the system time.
    const auto started = std::chrono::steady_clock::now();
    const auto merged = MarkdownCodeHighlighter::merging({}, semantic);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0], token(Kind::function, 0, depth));
    EXPECT_EQ(merged[1], token(Kind::string, depth, depth));
    EXPECT_LT(elapsed, testing::scaled(std::chrono::seconds(2)));
}

}  // namespace
}  // namespace tovu
