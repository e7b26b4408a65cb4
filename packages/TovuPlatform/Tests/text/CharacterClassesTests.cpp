/*
 * Checks which code points belong to each character class, and how trimming and line splitting
 * apply those classes to UTF-8 and UTF-16 text, including ill-formed bytes.
 */
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Utf.h"

#include <gtest/gtest.h>

namespace tovu::platform {
namespace {

using enum CharacterClass;

TEST(CharacterClasses, MembershipFollowsTheDefinitions) {
    struct Row {
        char32_t scalar;
        bool whitespace, whitespaceAndNewlines, newlines, controls;
    };
    // The classes overlap: a tab is both white space and a control, and a line feed is a newline
    // and a control but not plain white space.
    const Row rows[] = {
        {U' ', true, true, false, false},       {U'\t', true, true, false, true},
        {U'\u00A0', true, true, false, false},  // no-break space is Zs
        {U'\u3000', true, true, false, false},  // ideographic space
        {U'\n', false, true, true, true},       {U'\v', false, true, true, true},
        {U'\f', false, true, true, true},       {U'\r', false, true, true, true},
        {U'\u0085', false, true, true, true},   {U'\u2028', false, true, true, false},  // Zl
        {U'\u2029', false, true, true, false},                                          // Zp
        {U'\u200B', false, false, false, true},  // zero width space is Cf, not Zs
        {U'\uFEFF', false, false, false, true},  // byte-order mark is Cf
        {U'\u0000', false, false, false, true}, {U'\u001F', false, false, false, true},
        {U'a', false, false, false, false},
    };
    for (const auto& row : rows) {
        // Names the failing row by its number, as many of these characters would not show in a
        // message.
        SCOPED_TRACE(static_cast<uint32_t>(row.scalar));
        EXPECT_EQ(isMember(row.scalar, whitespace), row.whitespace);
        EXPECT_EQ(isMember(row.scalar, whitespaceAndNewlines), row.whitespaceAndNewlines);
        EXPECT_EQ(isMember(row.scalar, newlines), row.newlines);
        EXPECT_EQ(isMember(row.scalar, controls), row.controls);
    }
    // The White_Space property also holds for line ends, unlike the Zs-based class.
    EXPECT_TRUE(isMember(U'\n', whiteSpaceProperty));
    EXPECT_FALSE(isMember(U'\u200B', whiteSpaceProperty));
}

TEST(CharacterClasses, TrimsOnlyTheClassAtBothEnds) {
    EXPECT_EQ(trimming(" \t\u00A0title \u3000", whitespace), "title");
    // The trim stops at the first character outside the class. The line feed at the end is not in
    // whitespace, so only the leading space goes.
    EXPECT_EQ(trimming(" line\r\n", whitespace), "line\r\n");
    EXPECT_EQ(trimming(" line\r\n\u2028", whitespaceAndNewlines), "line");
    // The space after the dashes shields nothing but itself: the last line feed goes, then the
    // space ends the trim.
    EXPECT_EQ(trimming("\n--- \n", newlines), "--- ");
    EXPECT_EQ(trimming(" a b ", whitespace), "a b");
    EXPECT_EQ(trimming(" \t ", whitespace), "");
    EXPECT_EQ(trimming("", whitespace), "");
    // Ill-formed bytes belong to no class and stop the trim.
    EXPECT_EQ(trimming(std::string_view(" \xFF "), whitespace), "\xFF");

    // The UTF-16 text begins with U+2029 and ends with U+0085, both newlines. Trimming whitespace
    // alone therefore changes nothing, although a space and a tab lie just inside them.
    const std::u16string utf16 = u"\u2029 note\t\u0085";
    EXPECT_EQ(trimming(std::u16string_view(utf16), whitespaceAndNewlines), u"note");
    EXPECT_EQ(trimming(std::u16string_view(utf16), whitespace), u"\u2029 note\t\u0085");
}

TEST(CharacterClassesTests, splitsIntoNonEmptyLinesAtEveryBreak) {
    using Lines = std::vector<std::string_view>;
    // Covers each kind of break once, with the pair \r\n giving no empty line between its halves.
    EXPECT_EQ(nonEmptyLines("a\r\nb\rc\nd\u2028e\u2029f\u0085g\vh\fi"),
              (Lines{"a", "b", "c", "d", "e", "f", "g", "h", "i"}));
    // Only lines without any characters are dropped; spaces within a line are kept, so "  x "
    // comes back untrimmed.
    EXPECT_EQ(nonEmptyLines("\n\n  x \r\n\r\n"), (Lines{"  x "}));
    EXPECT_TRUE(nonEmptyLines("").empty());
    EXPECT_TRUE(nonEmptyLines("\r\n\u2028").empty());
    // An invalid byte is carried along as part of its line and does not hinder the split.
    EXPECT_EQ(nonEmptyLines(std::string_view("a\xFF\nb")), (Lines{"a\xFF", "b"}));
}

}  // namespace
}  // namespace tovu::platform
