#include "TovuMarkdown/Document/MarkdownDocumentParser.h"
#include "TovuMarkdown/Document/MarkdownDocumentStructure.h"

#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/Utf16Text.h"

#include <gtest/gtest.h>

#include <random>

namespace tovu {
namespace {

using tovu::testing::u;

// Replaces a range of the text and tells the structure, as the text view does.
Utf16Range edit(MarkdownDocumentStructure& structure, std::u16string& text, int64_t location, int64_t length,
                std::u16string_view with) {
    text.replace(static_cast<std::size_t>(location), static_cast<std::size_t>(length), with);
    return structure.apply({location, static_cast<int64_t>(with.size())}, static_cast<int64_t>(with.size()) - length,
                           text);
}

void expectFresh(const MarkdownDocumentStructure& structure, std::u16string_view text) {
    const auto fresh = MarkdownDocumentParser::scanBlocks(text, 0).blocks;
    ASSERT_EQ(structure.blocks().code, fresh.code);
    ASSERT_EQ(structure.blocks().comments, fresh.comments);
    ASSERT_EQ(structure.length(), static_cast<int64_t>(text.size()));
}

TEST(MarkdownDocumentStructure, EditsInsideAndAroundBlocks) {
    std::u16string text = u("intro\n```\ncode\n```\nmid\n```\nmore\n```\nend\n");
    MarkdownDocumentStructure structure;
    // The first apply on a fresh instance resets and answers the whole text.
    const auto size = static_cast<int64_t>(text.size());
    EXPECT_EQ(structure.apply({0, size}, size, text), (Utf16Range{0, size}));
    const auto before = structure.blocks();

    // A same-length replacement inside the content rescans nothing.
    EXPECT_EQ(edit(structure, text, 11, 1, u"x"), (Utf16Range{10, 5}));
    EXPECT_EQ(structure.lastMaintenanceWork().comparedBlocks, 0);
    EXPECT_EQ(structure.blocks(), before);

    // Typing inside a block rescans from its opening line to the line after it; later blocks shift.
    const Utf16Range examined = edit(structure, text, 12, 0, u"y");
    EXPECT_EQ(examined.location, 6);
    EXPECT_EQ(examined.end(), 20);
    expectFresh(structure, text);
    EXPECT_EQ(structure.blocks().code[1].range.location, before.code[1].range.location + 1);

    // A same-length change that turns a content line into a closing fence goes through the rescan.
    std::u16string other = u("```\nabc\n```\ntail\n");
    MarkdownDocumentStructure second;
    second.reset(other);
    edit(second, other, 4, 3, u"```");
    expectFresh(second, other);
    ASSERT_EQ(second.blocks().code.size(), 2u);
    EXPECT_EQ(second.blocks().code[0].range.end(), 8);

    // Deleting a closing fence: the block now closes at the next opening fence, and the old
    // closing fence after it opens a block that runs to the end.
    edit(structure, text, 16, 4, u"");
    expectFresh(structure, text);
    ASSERT_EQ(structure.blocks().code.size(), 2u);
    EXPECT_FALSE(structure.blocks().code[1].closingFence);
}

TEST(MarkdownDocumentStructure, PlainTypingScansOneLineAndQueriesMeetRanges) {
    std::u16string text = u("a\nb\n```\nx\n```\nc\n");
    MarkdownDocumentStructure structure;
    structure.reset(text);
    const auto examined = edit(structure, text, 2, 0, u"q");
    EXPECT_EQ(examined, (Utf16Range{2, 3}));  // the line, up to the opening of the old block
    expectFresh(structure, text);

    const auto& block = structure.blocks().code[0];
    EXPECT_TRUE(structure.codeBlocks(Utf16Range{block.range.location, 0}).empty());
    EXPECT_EQ(structure.codeBlocks(Utf16Range{block.range.location + 1, 0}).size(), 1u);
    EXPECT_TRUE(structure.codeBlocks(Utf16Range{0, -1}).empty());

    // A length that does not add up repairs by a reset.
    text += u"```\n";
    EXPECT_EQ(structure.apply({0, 0}, 0, text), (Utf16Range{0, static_cast<int64_t>(text.size())}));
    expectFresh(structure, text);
}

TEST(MarkdownDocumentStructure, FootnoteRefresh) {
    std::u16string text = u("a\n\nb\n");
    MarkdownDocumentStructure structure;
    structure.reset(text);
    edit(structure, text, 1, 0, u"x");
    EXPECT_FALSE(structure.footnotesNeedRefresh());
    edit(structure, text, 1, 0, u"^[note]");
    EXPECT_TRUE(structure.footnotesNeedRefresh());
    EXPECT_EQ(structure.refreshFootnotes(text), (std::vector<Utf16Range>{{0, 10}}));
    EXPECT_FALSE(structure.footnotesNeedRefresh());
    edit(structure, text, static_cast<int64_t>(text.size()), 0, u"z");
    EXPECT_TRUE(structure.footnotesNeedRefresh());  // entries exist: every edit may renumber
    text += u"!";
    EXPECT_EQ(structure.refreshFootnotes(text), (std::vector<Utf16Range>{{0, static_cast<int64_t>(text.size())}}));
}

// Random edits on generated notes: the kept index always equals a fresh scan.
TEST(MarkdownDocumentStructure, RandomEditsMatchAFreshScan) {
    std::mt19937 random(19);
    const std::vector<std::u16string> pieces{
        u"```",   u"~~~",     u"$$",          u"%%",   u"[^a]", u"^[x]", u"[^a]: def", u"\r\n", u"\n", u"\n\n",
        u"text ", u"```js\n", u"$$\nx\n$$\n", u"%%\n", u"    ", u"a",    u"`",         u"~",    u"$"};
    const auto piece = [&] { return pieces[random() % pieces.size()]; };
    int plainChecks = 0;
    for (int note = 0; note < 100; ++note) {
        std::u16string text;
        for (int i = 0; i < 30; ++i) text += piece() + (random() % 3 == 0 ? u"\n" : u"");
        MarkdownDocumentStructure structure;
        structure.reset(text);
        for (int step = 0; step < 100; ++step) {
            const auto size = static_cast<int64_t>(text.size());
            const int64_t at = size == 0 ? 0 : static_cast<int64_t>(random() % (size + 1));
            const int64_t remove = std::min<int64_t>(size - at, static_cast<int64_t>(random() % 4));
            const bool plain = random() % 4 == 0;
            const std::u16string insert = plain ? u"q" : (random() % 3 == 0 ? u"" : piece());
            // An unclosed last block holds everything after its start.
            const auto outside = [&](int64_t p) {
                const auto& code = structure.codeBlocks();
                const auto& comments = structure.blocks().comments;
                if (!code.empty() && !code.back().closingFence && p >= code.back().range.location) return false;
                if (!comments.empty() && !comments.back().closingMarker && p >= comments.back().range.location)
                    return false;
                return !MarkdownDocumentParser::isInCode(p, code) &&
                       std::none_of(comments.begin(), comments.end(),
                                    [&](const MarkdownCommentBlock& b) { return b.range.contains(p); });
            };
            const Utf16Range line = platform::lineRange(text, {at, 0});
            const Utf16Range next = platform::lineRange(text, {line.end(), 0});
            const bool checkPlain = plain && outside(line.location) && (line.end() >= size || outside(line.end())) &&
                                    (next.end() >= size || outside(next.end()));
            edit(structure, text, at, plain ? 0 : remove, insert);
            ASSERT_NO_FATAL_FAILURE(expectFresh(structure, text)) << "note " << note << " step " << step;
            if (checkPlain) {
                ++plainChecks;
                EXPECT_LE(structure.lastMaintenanceWork().scannedUTF16, line.length + next.length + 1);
            }
            if (step % 10 == 9) {
                structure.refreshFootnotes(text);
                ASSERT_EQ(structure.blocks().footnotes, MarkdownFootnotes::scan(text, structure.codeBlocks()));
            }
        }
    }
    EXPECT_GT(plainChecks, 100);
}

}  // namespace
}  // namespace tovu
