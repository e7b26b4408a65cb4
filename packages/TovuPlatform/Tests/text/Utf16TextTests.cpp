#include "TovuPlatform/text/Utf16Text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace tovu::platform {
namespace {

constexpr int64_t maxValue = std::numeric_limits<int64_t>::max();
constexpr int64_t minValue = std::numeric_limits<int64_t>::min();

TEST(Utf16Range, ArithmeticSaturates) {
    EXPECT_EQ((Utf16Range{maxValue - 1, 5}.end()), maxValue);
    EXPECT_EQ((Utf16Range{Utf16Range::notFound, 1}.end()), maxValue);
    EXPECT_EQ((Utf16Range{minValue + 1, -5}.end()), minValue);
    EXPECT_EQ((Utf16Range{3, 4}.end()), 7);
    EXPECT_EQ(saturatingAdd(maxValue, 1), maxValue);
    EXPECT_EQ(saturatingAdd(minValue, -1), minValue);
    EXPECT_EQ(saturatingSubtract(minValue, 1), minValue);
    EXPECT_EQ(saturatingSubtract(maxValue, -1), maxValue);
    EXPECT_EQ(saturatingSubtract(0, minValue), maxValue);
    EXPECT_EQ((Utf16Range{maxValue - 2, 1}.shifted(10)), (Utf16Range{maxValue, 1}));
    EXPECT_EQ(rangeFromBounds(minValue, maxValue), (Utf16Range{minValue, maxValue}));
    EXPECT_EQ(rangeFromBounds(9, 4), (Utf16Range{9, 0}));
}

TEST(Utf16Range, IntersectionUnionAndMeeting) {
    struct Row {
        Utf16Range a, b;
        std::optional<Utf16Range> intersection;
        Utf16Range unionRange;
        bool meets;
    };
    const Row rows[] = {
        {{0, 5}, {3, 5}, Utf16Range{3, 2}, {0, 8}, true},
        {{0, 5}, {5, 3}, std::nullopt, {0, 8}, false},  // touching shares no unit
        {{2, 0}, {0, 5}, std::nullopt, {0, 5}, true},   // empty inside meets
        {{0, 0}, {0, 5}, std::nullopt, {0, 5}, false},  // empty at the start does not
        {{5, 0}, {0, 5}, std::nullopt, {0, 5}, false},  // nor at the end
        {{2, 0}, {2, 0}, std::nullopt, {2, 0}, false},
        {{1, 10}, {3, 2}, Utf16Range{3, 2}, {1, 10}, true},
        {{8, 2}, {0, 3}, std::nullopt, {0, 10}, false},
        {{maxValue - 1, 10}, {maxValue - 3, 10}, Utf16Range{maxValue - 1, 1}, {maxValue - 3, 3}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << row.a.location << "," << row.a.length << " / " << row.b.location << "," << row.b.length);
        EXPECT_EQ(row.a.intersection(row.b), row.intersection);
        EXPECT_EQ(row.b.intersection(row.a), row.intersection);
        EXPECT_EQ(row.a.unionWith(row.b), row.unionRange);
        EXPECT_EQ(row.a.meets(row.b), row.meets);
        EXPECT_EQ(row.b.meets(row.a), row.meets);
    }
}

struct BoundsRow {
    std::u16string text;
    Utf16Range range;
    LineBounds line;
    LineBounds paragraph;
};

TEST(Utf16Text, LineAndParagraphBoundsFollowEachTerminator) {
    const BoundsRow rows[] = {
        // Every terminator ends a line; U+0085 and U+2028 do not end a paragraph.
        {u"ab\ncd", {1, 0}, {0, 2, 3}, {0, 2, 3}},
        {u"ab\ncd", {3, 0}, {3, 5, 5}, {3, 5, 5}},
        {u"ab\rcd", {4, 0}, {3, 5, 5}, {3, 5, 5}},
        {u"ab\r\ncd", {0, 0}, {0, 2, 4}, {0, 2, 4}},
        {u"ab\u0085cd", {4, 0}, {3, 5, 5}, {0, 5, 5}},
        {u"ab\u2028cd", {1, 0}, {0, 2, 3}, {0, 5, 5}},
        {u"ab\u2029cd", {4, 0}, {3, 5, 5}, {3, 5, 5}},
        // Both units of a CR LF belong to the line it ends.
        {u"ab\r\ncd", {2, 0}, {0, 2, 4}, {0, 2, 4}},
        {u"ab\r\ncd", {3, 0}, {0, 2, 4}, {0, 2, 4}},
        {u"ab\r\ncd", {4, 0}, {4, 6, 6}, {4, 6, 6}},
        // A lone CR followed by a lone LF are two terminators.
        {u"ab\n\rcd", {3, 0}, {3, 3, 4}, {3, 3, 4}},
        // A position equal to the length: the last line, empty after a final terminator.
        {u"ab\n", {3, 0}, {3, 3, 3}, {3, 3, 3}},
        {u"ab\r\n", {4, 0}, {4, 4, 4}, {4, 4, 4}},
        {u"ab", {2, 0}, {0, 2, 2}, {0, 2, 2}},
        {u"", {0, 0}, {0, 0, 0}, {0, 0, 0}},
        // Ranges cover the lines of their first through last unit, not the one after.
        {u"a\nb\nc", {0, 2}, {0, 1, 2}, {0, 1, 2}},
        {u"a\nb\nc", {0, 3}, {0, 3, 4}, {0, 3, 4}},
        {u"a\nb\nc", {1, 3}, {0, 3, 4}, {0, 3, 4}},
        {u"a\r\nb", {0, 2}, {0, 1, 3}, {0, 1, 3}},
        // Out of range is clamped.
        {u"a\nb", {10, 4}, {2, 3, 3}, {2, 3, 3}},
        {u"a\nb", {-4, 1}, {0, 1, 2}, {0, 1, 2}},
        // A lone surrogate is an ordinary unit.
        {u"a\xD800"
         u"b\nc",
         {2, 0},
         {0, 3, 4},
         {0, 3, 4}},
        {u"\xDC00\n\xD800", {3, 0}, {2, 3, 3}, {2, 3, 3}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << "text of " << row.text.size() << " units, range " << row.range.location
                                          << "," << row.range.length);
        const LineBounds line = lineBounds(row.text, row.range);
        EXPECT_EQ(line.start, row.line.start);
        EXPECT_EQ(line.contentsEnd, row.line.contentsEnd);
        EXPECT_EQ(line.end, row.line.end);
        const LineBounds paragraph = paragraphBounds(row.text, row.range);
        EXPECT_EQ(paragraph.start, row.paragraph.start);
        EXPECT_EQ(paragraph.contentsEnd, row.paragraph.contentsEnd);
        EXPECT_EQ(paragraph.end, row.paragraph.end);
        EXPECT_EQ(lineRange(row.text, row.range), line.range());
        EXPECT_EQ(paragraphRange(row.text, row.range), paragraph.range());
    }
}

// Long lines are ruled out four units at a time: each terminator, and each unit next to one in
// value, at every offset of a longer line, ends the line exactly where a unit-by-unit walk would.
TEST(Utf16Text, BoundsInLongLinesFindEveryTerminatorAtEveryOffset) {
    const char16_t units[] = {u'\n',  u'\r',  0x0085, 0x2028, 0x2029, u'\t',  0x000B, 0x000C, 0x000E,
                              0x0084, 0x0086, 0x2027, 0x202A, 0x8085, 0xA029, 0x2129, 0xE000, 0x0185};
    const auto walk = [](std::u16string_view text, bool line) {
        std::size_t k = 0;
        while (k < text.size()) {
            const char16_t u = text[k];
            if (u == u'\n' || u == u'\r' || u == 0x2029 || (line && (u == 0x0085 || u == 0x2028))) break;
            ++k;
        }
        return static_cast<int64_t>(k);
    };
    for (const char16_t unit : units) {
        for (std::size_t offset = 0; offset < 13; ++offset) {
            std::u16string text(13, u'x');
            text[offset] = unit;
            text += u"yz";
            SCOPED_TRACE(::testing::Message() << "unit " << static_cast<int>(unit) << " at " << offset);
            EXPECT_EQ(lineBounds(text, {0, 0}).contentsEnd, walk(text, true));
            EXPECT_EQ(paragraphBounds(text, {0, 0}).contentsEnd, walk(text, false));
        }
    }
}

TEST(Utf16Text, LiteralSearchStaysInsideTheRange) {
    const std::u16string text = u"abcabcab";
    EXPECT_EQ(findLiteral(text, u"abc"), (Utf16Range{0, 3}));
    EXPECT_EQ(findLiteral(text, u"abc", {1, 7}), (Utf16Range{3, 3}));
    EXPECT_EQ(findLiteral(text, u"abc", {0, 8}, true), (Utf16Range{3, 3}));
    EXPECT_TRUE(findLiteral(text, u"abc", {4, 4}).isNotFound());  // only a partial match fits
    EXPECT_TRUE(findLiteral(text, u"abc", {0, 2}).isNotFound());
    EXPECT_TRUE(findLiteral(text, u"").isNotFound());
    EXPECT_TRUE(findLiteral(text, u"x").isNotFound());
    EXPECT_EQ(findLiteral(text, u"ab", {5, 100}), (Utf16Range{6, 2}));  // clamped to the text
    EXPECT_EQ(findLiteral(u"E\u0301", u"E"), (Utf16Range{0, 1}));       // no normalisation
    EXPECT_TRUE(findLiteral(u"abc", u"B").isNotFound());                // no case folding
}

// The byte search must answer as the unit search does, also where the needle's byte sits in the
// other half of a unit (U+4000 holds "@" as its high byte, U+0140 as its low one).
TEST(Utf16Text, UnitSearchAnswersAsFind) {
    struct Case {
        std::u16string text, needle;
        std::size_t from;
    };
    const Case cases[] = {
        {u"(@", u"(@", 0},
        {u"ab(@", u"(@", 0},
        {u"(@ab(@", u"(@", 1},
        {u"(@", u"(@", 1},
        {u"(@", u"(@", 2},
        {u"(@", u"(@", 5},
        {u"@", u"(@", 0},
        {u"\u4000(\u4000", u"(@", 0},
        {u"(\u0140(\u4028@", u"(@", 0},
        {u"((@", u"(@", 0},
        {u"a``b```", u"```", 0},
        {u"````", u"```", 1},
        {u"\U0001F600$$", u"$$", 0},
        {u"x", u"xyz", 0},
        {u"", u"a", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(findUnits(c.text, c.needle, c.from), std::u16string_view(c.text).find(c.needle, c.from))
            << std::string(c.text.begin(), c.text.end()) << " from " << c.from;
    }
    // Random texts over units that share bytes with the needles.
    const char16_t alphabet[] = {u'(', u'@', u'\u4000', u'\u0140', u'\u2840', u'\u4028', u'a', u'`'};
    std::uint32_t seed = 46;
    for (int round = 0; round < 2000; ++round) {
        std::u16string text;
        seed = seed * 1664525u + 1013904223u;
        const std::size_t size = seed % 24;
        for (std::size_t i = 0; i < size; ++i) {
            seed = seed * 1664525u + 1013904223u;
            text.push_back(alphabet[(seed >> 16) % 8]);
        }
        for (const std::u16string_view needle : {u"(@", u"@", u"``", u"\u4000("}) {
            for (std::size_t from = 0; from <= size + 1; ++from) {
                ASSERT_EQ(findUnits(text, needle, from), std::u16string_view(text).find(needle, from));
            }
        }
    }
}

TEST(Utf16Text, LettersAndNumbersAndScalars) {
    EXPECT_TRUE(isLetterOrNumber(U'a'));
    EXPECT_TRUE(isLetterOrNumber(U'Z'));
    EXPECT_TRUE(isLetterOrNumber(U'7'));
    EXPECT_TRUE(isLetterOrNumber(U'\u00E9'));
    EXPECT_TRUE(isLetterOrNumber(U'\u4E2D'));  // Lo
    EXPECT_TRUE(isLetterOrNumber(U'\u00BD'));  // No: vulgar fraction one half
    EXPECT_TRUE(isLetterOrNumber(U'\u2167'));  // Nl: roman numeral eight
    EXPECT_TRUE(isLetterOrNumber(U'\U0001D400'));
    EXPECT_FALSE(isLetterOrNumber(U'_'));
    EXPECT_FALSE(isLetterOrNumber(U' '));
    EXPECT_FALSE(isLetterOrNumber(U'\u0301'));  // Mn
    EXPECT_FALSE(isLetterOrNumber(U'\U0001F600'));
    EXPECT_FALSE(isLetterOrNumber(U'\xD800'));

    const std::u16string text = u"a\U0001F600\xD800";
    EXPECT_EQ(scalarAt(text, 1), U'\U0001F600');
    EXPECT_EQ(scalarAt(text, 2), char32_t(0xDE00));  // a low surrogate on its own
    EXPECT_EQ(scalarAt(text, 3), char32_t(0xD800));
    EXPECT_EQ(scalarBefore(text, 3), U'\U0001F600');
    EXPECT_EQ(scalarBefore(text, 2), char32_t(0xD83D));
    EXPECT_EQ(scalarBefore(text, 1), U'a');
}

}  // namespace
}  // namespace tovu::platform
