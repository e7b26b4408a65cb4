/*
 * Checks the attributes the composer style writes into a text storage for a given caret. One test
 * walks the caret through a whole sentence and compares brackets, name and surrounding text at
 * each stop; the others cover touching, labelled and rejected tokens, an empty storage, and the
 * kern that makes room for the icon. Colours are resolved in the light appearance on both sides,
 * so dynamic colours can be compared as plain values.
 */
#include "TovuMarkdownEditor/ChatText/ChatComposerLayoutManager.h"
#include "TovuMarkdownEditor/ChatText/ChatComposerStyle.h"

#include "TovuUI/Graphics/SystemColors.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using ui::AttributeKey;

const ui::ColorValue ink(ui::Color{0.2, 0.1, 0.3, 1});

// A missing or non-colour attribute gives components of -1, which match no real colour, so the
// comparison fails with a readable value instead of dereferencing nothing.
ui::Color colorAt(const ui::TextStorage& storage, std::int64_t index) {
    const auto value = storage.attribute(AttributeKey::foregroundColor(), index);
    return value && value->get<ui::ColorValue>()
               ? value->get<ui::ColorValue>()->resolved(ui::Appearance(ui::Appearance::Name::light))
               : ui::Color{-1, -1, -1, -1};
}

ui::Color resolved(const ui::DynamicColor& color) {
    return color.resolved(ui::Appearance(ui::Appearance::Name::light));
}

TEST(ChatComposerStyle, HidesTheBracketsOfATokenUnlessTheCaretIsInsideIt) {
    const ui::Font font = ui::Font::system(13);
    const std::u16string text = u"Ask [[Plan]] now";
    // A mention's range includes its brackets: it starts at 4 and is 2 + 4 + 2 = 8 long, so index
    // 12 is the first one after it.
    ASSERT_EQ(ChatComposerStyle::mentions(text), (std::vector<platform::Utf16Range>{{4, 8}}));
    // The caret stands between characters, so a text of 16 units has 17 positions, the last one
    // after the final character.
    for (std::int64_t caret = 0; caret <= static_cast<std::int64_t>(text.size()); ++caret) {
        SCOPED_TRACE(caret);
        // The storage starts with a link and a kern that the style must remove, which shows that
        // it replaces old attributes rather than adding to them.
        ui::TextStorage storage(text, {{AttributeKey::link(), "https://example.org"}, {AttributeKey::kern(), 9.0}});
        ChatComposerStyle::apply(storage, font, ink, caret);
        // Outside the token: exactly the composer's font and colour, whatever was there before.
        for (const std::int64_t index : {0, 3, 12, 15}) {
            EXPECT_EQ(storage.attributes(index),
                      (ui::Attributes{{AttributeKey::font(), font}, {AttributeKey::foregroundColor(), ink}}));
        }
        for (std::int64_t index = 6; index < 10; ++index)
            EXPECT_EQ(colorAt(storage, index), resolved(ui::SystemColors::systemBlue()));
        // Carets 4 and 12 touch the token's outer edges and count as outside. From 5, between the
        // two opening brackets, to 11, between the closing ones, the token is shown as typed.
        const bool inside = caret >= 5 && caret <= 11;
        for (const std::int64_t bracket : {4, 5, 10, 11}) {
            EXPECT_EQ(colorAt(storage, bracket),
                      inside ? resolved(ui::SystemColors::secondaryLabel()) : ui::Color::clear());
        }
        for (const std::int64_t opening : {4, 5}) {
            EXPECT_EQ(storage.attribute(ChatComposerStyle::mentionIcon(), opening).has_value(), !inside);
        }
        // The kern sits on the second bracket alone, so the extra room follows the pair instead of
        // splitting it. With the caret inside, the initial kern of 9 must be gone as well.
        EXPECT_EQ(storage.attribute(AttributeKey::kern(), 5).has_value(), !inside);
        EXPECT_FALSE(storage.attribute(AttributeKey::kern(), 4).has_value());
        const auto closing = storage.attribute(AttributeKey::font(), 10);
        ASSERT_TRUE(closing && closing->get<ui::Font>());
        // Hidden closing brackets stay in the text at a size of 0.001, so they take almost no
        // width and the character indices don't shift.
        EXPECT_EQ(closing->get<ui::Font>()->pointSize(), inside ? 13 : 0.001);
    }
}

TEST(ChatComposerStyle, StylesEveryTokenAndKeepsALabelInBlue) {
    // Tokens start at 0, 5 and 11. The third one's content runs from 13 to 25, covering the
    // target, the bar and the label, and the blank pair starts at 29.
    ui::TextStorage storage(std::u16string(u"[[a]][[b]] [[Plan|the plan]] [[   ]] [[x\ny]]"));
    ChatComposerStyle::apply(storage, ui::Font::system(13), ink, 0);
    EXPECT_TRUE(storage.attribute(ChatComposerStyle::mentionIcon(), 0));
    EXPECT_TRUE(storage.attribute(ChatComposerStyle::mentionIcon(), 5));
    EXPECT_TRUE(storage.attribute(ChatComposerStyle::mentionIcon(), 11));
    for (std::int64_t index = 13; index < 26; ++index)
        EXPECT_EQ(colorAt(storage, index), resolved(ui::SystemColors::systemBlue()));
    // Neither the blank pair nor the one across a line break is a token.
    for (std::int64_t index = 29; index < static_cast<std::int64_t>(storage.length()); ++index) {
        EXPECT_EQ(colorAt(storage, index), ink.resolved(ui::Appearance(ui::Appearance::Name::light))) << index;
        EXPECT_FALSE(storage.attribute(ChatComposerStyle::mentionIcon(), index)) << index;
    }
}

TEST(ChatComposerStyle, AnEmptyStorageGetsOnlyTheBaseAttributes) {
    ui::TextStorage storage;
    // Counts the edits reported to observers: restyling an empty storage may report one at most.
    int edits = 0;
    storage.addObserver([&](const ui::TextStorage&, const ui::TextStorageEdit&) { ++edits; });
    ChatComposerStyle::apply(storage, ui::Font::system(13), ink, 0);
    EXPECT_EQ(storage.length(), 0);
    EXPECT_LE(edits, 1);
}

// The hidden "[[" reserve the icon (0.9 of the point size) and 3 points, never less than nothing:
// a font whose "[[" is already wider gets no kern at all.
TEST(ChatComposerStyle, TheKernReservesTheIconAndThreePointsButIsNeverNegative) {
    const struct {
        ui::Font font;
        double bracketsWidth;
        double kern;
    } cases[] = {
        // DejaVu Sans "[" is 0.39 em wide: 10.14 + 4.56 = 11.7 + 3.
        {ui::Font::system(13), 10.1436, 4.5564},
        {ui::Font::system(24), 18.7266, 5.8734},
        // DejaVu Sans Mono "[" is 0.602 em: only small sizes need a kern.
        {ui::Font::monospaced(9), 10.8369, 0.2631},
        {ui::Font::monospaced(14), 16.8574, 0},
        {ui::Font::monospaced(40), 48.1641, 0},
    };
    // The expected kern is max(0, 0.9 × size + 3 − width). At 24 points that is 21.6 + 3 − 18.7266
    // = 5.8734; for the monospaced font at 14 it is 15.6 − 16.8574, which is negative and becomes
    // 0.
    for (const auto& test : cases) {
        // The width is checked on its own first, so a change in the font's metrics can be told
        // apart from a change in the kern formula.
        const double width = test.font.width(u"[[");
        EXPECT_NEAR(width, test.bracketsWidth, 0.01) << test.font.fontName();
        EXPECT_NEAR(ChatComposerStyle::bracketKern(test.font), test.kern, 0.01) << test.font.fontName();
        ui::TextStorage storage(std::u16string(u"[[Plan]]"));
        ChatComposerStyle::apply(storage, test.font, ink, 0);
        // The attribute must be present even where the expected kern is 0, since the assertion
        // asks for a number in each case.
        const auto kern = storage.attribute(AttributeKey::kern(), 1);
        ASSERT_TRUE(kern && kern->number());
        EXPECT_NEAR(*kern->number(), test.kern, 0.01);
    }
}

}  // namespace
}  // namespace tovu
