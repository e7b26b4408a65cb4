/*
 * Checks the line scan that finds code, maths, comment and front matter blocks before inline text
 * is read. Blocks are found from top to bottom, so a line inside an open block is content even if
 * it looks like another block's delimiter. Ranges are a location and a length in UTF-16 units, and
 * most expectations turn on whether a line break or an indentation belongs to a range.
 */
#include "TovuMarkdown/Document/MarkdownDocumentParser.h"

#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/Utf16Text.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using P = MarkdownDocumentParser;

using tovu::testing::u;

TEST(MarkdownBlockScan, FencedCodeBlocks) {
    const std::u16string text = u("a\n```swift ui\ncode\n```\nb\n");
    const auto blocks = P::blocks(text);
    ASSERT_EQ(blocks.code.size(), 1u);
    const auto& block = blocks.code[0];
    // The block starts after "a" and its line break, at 2, and ends at 23 behind the closing
    // fence's line break. Both fence ranges include their line break, the language range does not,
    // so opening fence, content and closing fence meet without gaps: 2 to 14, 14 to 19, 19 to 23.
    EXPECT_EQ(block.range, (Utf16Range{2, 21}));
    EXPECT_EQ(block.contentRange, (Utf16Range{14, 5}));
    EXPECT_EQ(block.openingFence, (Utf16Range{2, 12}));
    EXPECT_EQ(block.closingFence, (Utf16Range{19, 4}));
    EXPECT_EQ(block.language, "swift ui");
    EXPECT_EQ(block.languageRange, (Utf16Range{5, 8}));
    EXPECT_FALSE(block.isMath);
    // Worked out again from the fence and the text alone, and it must agree with the range stored
    // in the block.
    EXPECT_EQ(P::infoStringRange(block.openingFence, text), (Utf16Range{5, 8}));
}

TEST(MarkdownBlockScan, OpeningsAndClosingsTable) {
    // The closed flag holds for each block of its row. In the first row the opener is refused, so
    // the fence at 9 opens a block that nothing closes.
    struct Row {
        const char* text;
        std::vector<std::pair<int64_t, int64_t>> blocks;  // range of each code block
        bool closed = true;
    };
    const Row rows[] = {
        {"```a`b\nx\n```\n", {{9, 4}}, false},  // a backtick in the info: the last line opens
        {"~~~a`b\nx\n~~~\n", {{0, 13}}},
        {"``\nx\n``\n", {}},
        {"    ```\nx\n```\n", {{10, 4}}, false},  // four spaces: no fence; the later one opens
        {"    $$\nx\n$$\n", {{0, 12}}},           // maths may be indented
        {"```\nx\n``\ny", {{0, 10}}, false},      // shorter closing leaves it open
        {"```\nx\n``` y\n", {{0, 12}}, false},    // text after the closing fence
        {"~~~\nx\n```\n~~~~\n", {{0, 15}}},
        {"x\n$$", {}},  // no line break after the opener
        {"$$ a $$\n", {}},
        {"$$\na\nb $$\n", {{0, 10}}},
        {"$$\na $b$ $$\nc", {{0, 13}}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const auto blocks = P::blocks(u(row.text));
        ASSERT_EQ(blocks.code.size(), row.blocks.size());
        for (std::size_t i = 0; i < row.blocks.size(); ++i) {
            EXPECT_EQ(blocks.code[i].range, (Utf16Range{row.blocks[i].first, row.blocks[i].second}));
            EXPECT_EQ(blocks.code[i].closingFence.has_value(), row.closed);
            if (!row.closed) {
                // An unclosed block takes the rest of the text as content. "$$\na $b$ $$\nc" runs
                // to 13 because a line with other dollars in it does not close the maths.
                EXPECT_EQ(blocks.code[i].contentRange.end(), static_cast<int64_t>(u(row.text).size()));
            }
        }
    }
}

TEST(MarkdownBlockScan, CommentBlocksAndWhatIsInsideBlocks) {
    const std::u16string text = u("%%  \nhidden\n  %%\n```\n%%\n```\n%%% x\n");
    // The lines are 5, 7 and 5 units long, so the comment ends at 17. Its closing marker is at 14,
    // behind two spaces that count as content.
    const auto blocks = P::blocks(text);
    ASSERT_EQ(blocks.comments.size(), 1u);
    EXPECT_EQ(blocks.comments[0].range, (Utf16Range{0, 17}));
    EXPECT_EQ(blocks.comments[0].contentRange, (Utf16Range{5, 9}));  // the closing line's indentation belongs to it
    EXPECT_EQ(blocks.comments[0].openingMarker, (Utf16Range{0, 2}));
    EXPECT_EQ(blocks.comments[0].closingMarker, (Utf16Range{14, 2}));
    ASSERT_EQ(blocks.code.size(), 1u);  // the "%%" inside the fence is content
    // The marker must be exactly two percent signs with at most blanks after them; a third sign or
    // a word makes it an ordinary line.
    EXPECT_FALSE(P::commentMarker(u("%%% x\n"), {0, 6}));
    EXPECT_FALSE(P::commentMarker(u("%% word\n"), {0, 8}));
}

TEST(MarkdownBlockScan, EmptyTextsStopsAndIndexes) {
    EXPECT_EQ(P::blocks(u"").code.size(), 0u);
    const auto empty = P::scanBlocks(u"", 0);
    EXPECT_EQ(empty.end, 0);
    EXPECT_TRUE(empty.blocks.isEmpty());

    const std::u16string text = u("ab\n```\nx\n```\ncd\n");
    std::vector<int64_t> asked;
    // The scan starts inside the first line and asks at the line starts it reaches outside a
    // block: 3, before the fence, and 13, after it. The lines at 7 and 9 are not asked about, so a
    // stop can never cut a block in two.
    const auto result = P::scanBlocks(text, 1, [&](int64_t p) {
        asked.push_back(p);
        return p >= 13;
    });
    EXPECT_EQ(asked, (std::vector<int64_t>{3, 13}));
    EXPECT_EQ(result.end, 13);
    EXPECT_EQ(result.blocks.code.size(), 1u);

    MarkdownBlocks withFootnotes;
    // Footnotes do not count for emptiness, which speaks only of blocks that hide lines.
    withFootnotes.footnotes.entries.push_back({0, MarkdownFootnotes::Kind::inlineNote(), 1, "x"});
    EXPECT_TRUE(withFootnotes.isEmpty());
}

// Front matter needs an opening line of exactly three dashes, without even a trailing space, and a
// closing one.
TEST(MarkdownBlockScan, FrontMatter) {
    EXPECT_FALSE(P::frontMatter(u"---"));
    EXPECT_FALSE(P::frontMatter(u"---\nno close\n"));
    EXPECT_FALSE(P::frontMatter(u"--- \na\n---\n"));
    const auto empty = P::frontMatter(u"---\n---\nrest");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->range, (Utf16Range{0, 8}));
    EXPECT_EQ(empty->contentRange, (Utf16Range{4, 0}));
    // The markers leave out their line breaks, while the whole range includes the closing one.
    EXPECT_EQ(empty->markerRanges, (std::vector<Utf16Range>{{0, 3}, {4, 3}}));
    const auto crlf = P::frontMatter(u"---\r\na: b\r\n---\r\nx");
    ASSERT_TRUE(crlf);
    // Each CRLF counts as two units: 5, 6 and 5 make 16.
    EXPECT_EQ(crlf->range, (Utf16Range{0, 16}));
}

}  // namespace
}  // namespace tovu
