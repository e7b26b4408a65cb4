/*
 * Lays out attributed text in a rectangle under four ways of breaking (wrapping at words, cutting
 * the tail, cutting the middle, clipping) and checks the lines that come back. A test font with
 * round advances lets the expected breaks be worked out by hand. A line is judged in two ways: by
 * its range, a start and a length in UTF-16 units of the source, and by the characters of its
 * glyph runs, which include an added ellipsis. The last test draws into a recording context, to
 * check baselines, clips and the balance of saved states.
 */
#include "TovuUI/Graphics/TextInRect.h"

#include "TovuUI/Fonts/TestFont.h"

#include <gtest/gtest.h>

#include <tuple>

namespace tovu::ui {
namespace {

// The test font at 10 points: units 5 wide, spaces 2.5, lines 10 high with the ascent 8.
const std::shared_ptr<TestFont> backend = std::make_shared<TestFont>();
// Has to stay below the backend: objects at namespace scope in one source file are initialised in
// the order they are defined, and this one is built from that pointer.
const Font font = Font::system(10, FontWeight::regular, false, backend);

// Joins the runs' characters in order, giving what is seen and not what the source holds: cut text
// is missing and the ellipsis is present.
std::u16string shownText(const TextRectLine& line) {
    std::u16string out;
    for (const auto& run : line.line.glyphRuns()) out += run.characters;
    return out;
}

// A wrapped line's range takes in the space it breaks after, hence {0, 8} for "aaa bbb ", but
// leaves out line break characters: after "ab" the next range starts at 3, and \r\n is skipped as
// one break. A break at the very end adds no empty line. A width of 2 still yields one unit per
// line so that layout advances, while a width of 0 yields no lines.
TEST(TextInRect, WordWrapBreaksAtOpportunitiesCutsLongWordsAndStopsBelowTheRect) {
    struct Case {
        std::u16string text;
        Size size;
        std::vector<Utf16Range> lines;
    } cases[] = {
        {u"aaa bbb ccc", {40, 100}, {{0, 8}, {8, 3}}},  // "aaa bbb" is 32.5 wide; the space hangs
        {u"aaa bbb ccc", {40, 15}, {{0, 8}, {8, 3}}},   // the second line starts inside: shown, clipped
        {u"aaa bbb ccc", {40, 10}, {{0, 8}}},           // nothing below the rect is laid out
        {u"abcdefghij", {22, 100}, {{0, 4}, {4, 4}, {8, 2}}},
        {u"ab\n\ncd\r\nef\n", {100, 100}, {{0, 2}, {3, 0}, {4, 2}, {8, 2}}},
        {u"a", {2, 100}, {{0, 1}}},                                 // one unit always, however narrow
        {u"\xD83D\xDE00\xD83D\xDE00", {3, 100}, {{0, 2}, {2, 2}}},  // never between surrogates
        {u"", {100, 100}, {}},
        {u"abc", {0, 100}, {}},
    };
    for (const auto& c : cases) {
        const auto lines = layoutTextInRect(AttributedString(c.text), c.size, TextRectBreaking::wordWrap, font);
        std::vector<Utf16Range> ranges;
        for (const auto& l : lines) ranges.push_back(l.range);
        EXPECT_EQ(ranges, c.lines) << std::string(c.text.begin(), c.text.end()) << " " << c.size.width;
        // Tops count from 0 at the rectangle's top edge. A line is kept while its top is less than
        // the height: 10 is below 15 but not below 10, which separates the second case from the
        // third.
        for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].top, 10.0 * static_cast<double>(i));
    }
}

TEST(TextInRect, TruncateTailKeepsOneLineAndEndsCutTextInAnEllipsis) {
    struct Case {
        std::u16string text;
        double width;
        std::u16string shown;
        bool truncated;
    } cases[] = {
        {u"abcdef", 30, u"abcdef", false},   {u"abcdefg", 30, u"abcde\u2026", true},  // 25 and the ellipsis's 5
        {u"ab\ncd", 100, u"ab\u2026", true},                                          // more follows the line break
        {u"abc", 3, u"\u2026", true},        {u"a\xD83D\xDE00zz", 16, u"a\xD83D\xDE00\u2026", true},
    };
    for (const auto& c : cases) {
        const auto lines =
            layoutTextInRect(AttributedString(c.text), {c.width, 20}, TextRectBreaking::truncateTail, font);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(shownText(lines[0]), c.shown);
        EXPECT_EQ(lines[0].truncated, c.truncated);
        // At width 3 not even the ellipsis fits, yet it is still shown, so the bound never drops
        // below its own width of 5.
        EXPECT_LE(lines[0].line.width(), std::max(c.width, 5.0));
    }
    // Clipping cuts at the width without an ellipsis, never between surrogates.
    for (const auto& [text, width, shown] : std::vector<std::tuple<std::u16string, double, std::u16string>>{
             {u"abcdefg", 32, u"abcdef"}, {u"ab\ncd", 100, u"ab"}, {u"a\xD83D\xDE00", 7, u"a"}}) {
        const auto clipped = layoutTextInRect(AttributedString(text), {width, 20}, TextRectBreaking::clip, font);
        ASSERT_EQ(clipped.size(), 1u);
        EXPECT_EQ(shownText(clipped[0]), shown);
        // The flag reports lost text, not an ellipsis: it is set here for text cut at the width
        // and for text left behind a line break.
        EXPECT_TRUE(clipped[0].truncated);
    }
    // The ellipsis takes the attributes of the last character kept.
    AttributedString mixed(u"ab", {{AttributeKey::font(), font}});
    const Font bold = font.withWeight(FontWeight::bold);
    mixed.append(u"cdefgh", Attributes{{AttributeKey::font(), bold}});
    // Of the 25 points the ellipsis takes 5, leaving room for "abcd". The cut thus falls in the
    // bold part, and the ellipsis joins the "cd" run, so there are two runs and not three.
    const auto lines = layoutTextInRect(mixed, {25, 20}, TextRectBreaking::truncateTail, font);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].line.glyphRuns().size(), 2u);
    EXPECT_EQ(lines[0].line.glyphRuns()[1].characters, u"cd\u2026");
    EXPECT_EQ(lines[0].line.glyphRuns()[1].font, bold);
}

// The ellipsis is paid for first and the rest is shared between the ends. At width 30, six units
// fit, five remain after the ellipsis, and they split into three and two. Text after a line break
// also forces the ellipsis, even when the first line fits.
TEST(TextInRect, TruncateMiddleKeepsBothEndsOfTheLineAroundAnEllipsis) {
    struct Case {
        std::u16string text;
        double width;
        std::u16string shown;
    } cases[] = {
        {u"report.pdf", 50, u"report.pdf"},                 // fits: whole
        {u"quarterly report.pdf", 50, u"quart\u2026.pdf"},  // 5 + ellipsis + 4 of 10 units
        {u"abcdefgh", 30, u"abc\u2026gh"},                  // the start takes the odd unit
        {u"ab\ncdefgh", 100, u"a\u2026b"},                  // one line, and more follows it
        {u"abc", 3, u"\u2026"},
        {u"\xD83D\xDE00"
         u"abcd\xD83D\xDE00",
         20,
         u"\xD83D\xDE00"
         u"a\u2026\xD83D\xDE00"},  // never between surrogates
    };
    for (const auto& c : cases) {
        const auto lines =
            layoutTextInRect(AttributedString(c.text), {c.width, 20}, TextRectBreaking::truncateMiddle, font);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(shownText(lines[0]), c.shown) << c.width;
        EXPECT_EQ(lines[0].truncated, c.shown != c.text);
        EXPECT_LE(lines[0].line.width(), std::max(c.width, 5.0));
    }
}

TEST(TextInRect, AMegabyteTextLaysOutOnlyWhatShows) {
    const std::u16string huge(1 << 20, u'x');
    // At 5 points a unit, 20 units fill the width of 100. Tops 0, 10 and 20 lie inside the height
    // of 25, so the third line starts at unit 40 and the rest yields no lines.
    const auto wrapped = layoutTextInRect(AttributedString(huge), {100, 25}, TextRectBreaking::wordWrap, font);
    ASSERT_EQ(wrapped.size(), 3u);
    EXPECT_EQ(wrapped[2].range, (Utf16Range{40, 20}));
    const auto cut = layoutTextInRect(AttributedString(huge), {100, 25}, TextRectBreaking::truncateTail, font);
    ASSERT_EQ(cut.size(), 1u);
    // The range counts source units only: 19 are kept and the ellipsis fills the twentieth place.
    EXPECT_EQ(cut[0].range, (Utf16Range{0, 19}));
}

TEST(TextInRect, DrawingIsClippedToTheRectWithBaselinesFromItsTop) {
    RecordingContext context;
    drawTextInRect(context, AttributedString(u"aaa bbb"), {10, 20, 20, 15}, TextRectBreaking::wordWrap, font);
    ASSERT_EQ(context.items().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& item = context.items()[i];
        // The first baseline is the rectangle's top plus the ascent, 20 + 8. The second, at 38,
        // lies below the bottom edge at 35, yet its line starts at 30 and is still drawn, leaving
        // the clip to cut it.
        EXPECT_EQ(item.positions.front(), (Point{10, 28 + 10.0 * static_cast<double>(i)}));
        ASSERT_EQ(item.clips.size(), 1u);
        EXPECT_EQ(item.clips[0].boundingBox(), (Rect{10, 20, 20, 15}));
    }
    EXPECT_EQ(context.stateDepth(), 0u);
}

}  // namespace
}  // namespace tovu::ui
