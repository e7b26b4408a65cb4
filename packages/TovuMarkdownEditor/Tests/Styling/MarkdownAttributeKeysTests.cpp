/*
 * Pins the attribute keys' names and order, the theme's defaults and derived sizes, and the
 * equality of two object classes stored as attribute values. The key test drives everything from
 * one table, which must list the keys in the same order as allKeys(). The object tests wrap shared
 * pointers in ui::AttributeValue and compare those, so they check content rather than pointer
 * identity.
 */
#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Basics/MarkdownEditorTheme.h"
#include "TovuMarkdownEditor/Basics/MarkdownFootnoteMark.h"
#include "TovuMarkdownEditor/Basics/MarkdownLinkURL.h"
#include "TovuUI/Fonts/TestFont.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace tovu {
namespace {

namespace keys = MarkdownAttributeKeys;

TEST(MarkdownAttributeKeys, RawValuesAreTheFamilyPrefixAndTheKeyName) {
    // The order of the rows matters, since the last loop compares them with allKeys() index by
    // index. A new key goes in at the same place in both.
    const std::pair<ui::AttributeKey, const char*> cases[] = {
        {keys::markdownBullet(), "TovuMarkdownBullet"},
        {keys::markdownCodeBlock(), "TovuMarkdownCodeBlock"},
        {keys::markdownCheckbox(), "TovuMarkdownCheckbox"},
        {keys::markdownHorizontalRule(), "TovuMarkdownHorizontalRule"},
        {keys::markdownFrontMatter(), "TovuMarkdownFrontMatter"},
        {keys::markdownWikilink(), "TovuMarkdownWikilink"},
        {keys::markdownUnresolvedLink(), "TovuMarkdownUnresolvedLink"},
        {keys::markdownUnresolvedEmbed(), "TovuMarkdownUnresolvedEmbed"},
        {keys::markdownURL(), "TovuMarkdownURL"},
        {keys::markdownTag(), "TovuMarkdownTag"},
        {keys::markdownInlineCode(), "TovuMarkdownInlineCode"},
        {keys::markdownLineBreak(), "TovuMarkdownLineBreak"},
        {keys::markdownTableRow(), "TovuMarkdownTableRow"},
        {keys::markdownCallout(), "TovuMarkdownCallout"},
        {keys::markdownCalloutIcon(), "TovuMarkdownCalloutIcon"},
        {keys::markdownBlockquote(), "TovuMarkdownBlockquote"},
        {keys::markdownImage(), "TovuMarkdownImage"},
        {keys::markdownInlineImage(), "TovuMarkdownInlineImage"},
        {keys::markdownRichLink(), "TovuMarkdownRichLink"},
        {keys::markdownDiagram(), "TovuMarkdownDiagram"},
        {keys::markdownMath(), "TovuMarkdownMath"},
        {keys::markdownMathSource(), "TovuMarkdownMathSource"},
        {keys::markdownMathFont(), "TovuMarkdownMathFont"},
        {keys::markdownMathBlock(), "TovuMarkdownMathBlock"},
        {keys::markdownFootnote(), "TovuMarkdownFootnote"},
        {keys::markdownReminder(), "TovuMarkdownReminder"},
        {keys::markdownSyntax(), "TovuMarkdownSyntax"},
        {keys::markdownLinePrefix(), "TovuMarkdownLinePrefix"},
        {keys::markdownTableBlock(), "TovuMarkdownTableBlock"},
        {keys::markdownEmbed(), "TovuMarkdownEmbed"},
        {keys::markdownEmbedRevealed(), "TovuMarkdownEmbedRevealed"},
        {keys::markdownImageSize(), "TovuMarkdownImageSize"},
    };
    std::set<std::string> raws;
    for (const auto& [key, raw] : cases) {
        EXPECT_EQ(key.raw(), raw);
        // Interned: the key made from its raw value is the same key.
        EXPECT_EQ(key, ui::AttributeKey(raw));
        raws.insert(raw);
    }
    // A set drops duplicates, so the sizes match only if no two keys share a raw name.
    EXPECT_EQ(raws.size(), std::size(cases));
    ASSERT_EQ(keys::editorKeys().size(), 26u);
    // This has to stop the test on a mismatch: the loop below indexes allKeys() by the table's
    // size and would read past the end of a shorter list.
    ASSERT_EQ(keys::allKeys().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(keys::allKeys()[i], cases[i].first) << i;
}

TEST(MarkdownEditorTheme, DefaultsAndDerivedSizes) {
    const MarkdownEditorTheme theme;
    // Spelling out every constructor argument makes a changed default fail here, even one that no
    // derived size depends on.
    EXPECT_EQ(theme, MarkdownEditorTheme(16, 0, 1.5, 16, 1.2, MarkdownCodeTheme::cursor, 0.79, 0));
    // The side is 0.79 of the base font size, 16 * 0.79 = 12.64, and the token is a quarter wider,
    // 12.64 * 1.25 = 15.8.
    EXPECT_DOUBLE_EQ(theme.checkboxSide(), 12.64);
    EXPECT_DOUBLE_EQ(theme.checkboxTokenWidth(), 15.8);
    // Derived on each read: a changed field changes them.
    MarkdownEditorTheme large = theme;
    large.baseFontSize = 20;
    // With a base size of 20 the side is 20 * 0.79 = 15.8 and the token width 15.8 * 1.25 = 19.75.
    EXPECT_DOUBLE_EQ(large.checkboxSide(), 15.8);
    EXPECT_DOUBLE_EQ(large.checkboxTokenWidth(), 19.75);
}

TEST(MarkdownFootnoteMark, WidthIsTheNumberInTheSmallerMediumFontPlusTwo) {
    // The same backend goes to the body font and the expected font, so the widths come from the
    // test font's fixed metrics and not from the machine's fonts.
    auto backend = std::make_shared<ui::TestFont>();
    const ui::Font body = ui::Font::system(16, ui::FontWeight::regular, false, backend);
    const MarkdownFootnoteMark mark("12", body);
    // A 16 point body gives a 12 point mark, three quarters of the size, and the weight goes from
    // regular to medium.
    const ui::Font expected = ui::Font::system(12, ui::FontWeight::medium, false, backend);
    EXPECT_EQ(mark.markFont(), expected);
    EXPECT_DOUBLE_EQ(mark.width(), expected.width(u"12") + 2);
    EXPECT_DOUBLE_EQ(mark.width(), 14);  // two units of 6 points each
    // Equal by content, so a second styling pass writes an equal attribute.
    const ui::AttributeValue a = std::make_shared<MarkdownFootnoteMark>("12", body);
    const ui::AttributeValue b = std::make_shared<MarkdownFootnoteMark>("12", body);
    const ui::AttributeValue other = std::make_shared<MarkdownFootnoteMark>("13", body);
    // Same number, different body size: the font is part of the mark's identity, so a changed text
    // size yields an unequal attribute.
    const ui::AttributeValue larger = std::make_shared<MarkdownFootnoteMark>("12", body.withSize(20));
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a == other);
    EXPECT_FALSE(a == larger);
    // The text is 12 in both objects, but a different class is enough to make the values unequal.
    EXPECT_FALSE(a == ui::AttributeValue(std::make_shared<MarkdownLinkURL>("12")));
}

TEST(MarkdownLinkURL, EqualByAddressTextAndNeverText) {
    const ui::AttributeValue a = std::make_shared<MarkdownLinkURL>("https://example.org/");
    EXPECT_EQ(a, ui::AttributeValue(std::make_shared<MarkdownLinkURL>("https://example.org/")));
    EXPECT_FALSE(a == ui::AttributeValue(std::make_shared<MarkdownLinkURL>("https://example.org/x")));
    // The address is held as an object, so asking for a string yields null even though the object
    // wraps one. Readers have to go through object<MarkdownLinkURL>().
    EXPECT_EQ(a.get<std::string>(), nullptr);
    EXPECT_EQ(a.object<MarkdownLinkURL>()->url(), "https://example.org/");
}

}  // namespace
}  // namespace tovu
