#include "TovuMarkdown/Document/MarkdownMarkerRanges.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace tovu {
namespace {

using platform::Utf16Range;

constexpr int64_t past32Bits = int64_t{1} << 32;

// Lists that stay inline and lists that must go to the heap (too many, or a value that does not
// fit 32 bits), each read back, copied, moved and grown to the same ranges.
TEST(MarkdownMarkerRanges, EveryFormHoldsItsRangesThroughCopiesMovesAndGrowth) {
    const std::vector<std::vector<Utf16Range>> cases{
        {},
        {{0, 1}},
        {{3, 2}, {9, 1}},
        {{0, 1}, {4, 1}, {8, 1}, {12, 1}, {16, 1}},
        {{past32Bits, 1}},
        {{5, 1}, {Utf16Range::notFound, 0}},
        {{-1, 0}},
        {{std::numeric_limits<uint32_t>::max(), std::numeric_limits<uint32_t>::max()}},
    };
    for (const auto& ranges : cases) {
        SCOPED_TRACE(::testing::PrintToString(ranges));
        const MarkdownMarkerRanges list(ranges);
        EXPECT_EQ(list.vector(), ranges);
        ASSERT_EQ(list.size(), ranges.size());
        EXPECT_EQ(list.empty(), ranges.empty());
        for (std::size_t k = 0; k < ranges.size(); ++k) EXPECT_EQ(list[k], ranges[k]);
        if (!ranges.empty()) {
            EXPECT_EQ(list.front(), ranges.front());
            EXPECT_EQ(list.back(), ranges.back());
        }

        MarkdownMarkerRanges copy = list;
        EXPECT_EQ(copy, list);
        MarkdownMarkerRanges moved = std::move(copy);
        EXPECT_EQ(moved, list);
        EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from list is empty

        MarkdownMarkerRanges assigned{{1, 1}, {2, 1}, {3, 1}};
        assigned = list;
        EXPECT_EQ(assigned, list);
        assigned = MarkdownMarkerRanges{{7, 7}};
        EXPECT_EQ(assigned.vector(), (std::vector<Utf16Range>{{7, 7}}));

        // Growing by one range at a time keeps every earlier range, across the move to the heap.
        MarkdownMarkerRanges grown;
        std::vector<Utf16Range> expected;
        for (const Utf16Range range : ranges) {
            grown.push_back(range);
            expected.push_back(range);
            EXPECT_EQ(grown.vector(), expected);
        }
        for (int64_t k = 0; k < 9; ++k) {
            grown.push_back({100 + k, 1});
            expected.push_back({100 + k, 1});
        }
        EXPECT_EQ(grown.vector(), expected);
        EXPECT_EQ(MarkdownMarkerRanges(grown), grown);
    }
}

TEST(MarkdownMarkerRanges, EqualityIsByRangesInOrderWhateverTheForm) {
    const MarkdownMarkerRanges packed{{0, 1}, {2, 1}};
    MarkdownMarkerRanges onHeap{{0, 1}, {2, 1}, {4, 1}};
    EXPECT_NE(packed, onHeap);
    // Same ranges, one list packed and the other on the heap after outgrowing and being reassigned.
    MarkdownMarkerRanges reassigned = onHeap;
    reassigned = packed;
    EXPECT_EQ(reassigned, packed);
    EXPECT_NE(packed, (MarkdownMarkerRanges{{2, 1}, {0, 1}}));
    EXPECT_NE(packed, (MarkdownMarkerRanges{{0, 1}}));
    EXPECT_EQ(MarkdownMarkerRanges{}, MarkdownMarkerRanges(std::vector<Utf16Range>{}));
    std::vector<Utf16Range> appended;
    appended.insert(appended.end(), onHeap.begin(), onHeap.end());
    EXPECT_EQ(appended, (std::vector<Utf16Range>{{0, 1}, {2, 1}, {4, 1}}));
    EXPECT_EQ(onHeap.end() - onHeap.begin(), 3);
}

}  // namespace
}  // namespace tovu
