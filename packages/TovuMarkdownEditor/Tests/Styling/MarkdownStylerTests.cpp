/*
 * Checks how the styler turns Markdown into text attributes and when it shows or hides the marks
 * themselves. The rule tests call static functions with hand-made ranges and carets, so each
 * offset can be counted in its literal. The others go through the StylerTest fixture: a text is
 * styled for one caret position, then fonts, colours and custom keys are read back at the offset
 * of a substring. The same text is often styled twice with the caret moved, because the caret
 * alone decides whether marks are folded.
 */
#include "MarkdownStylerFixture.h"

#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"

#include <vector>

namespace tovu {
namespace {

namespace keys = MarkdownAttributeKeys;
using testing::StylerTest;

// The returned range takes in the paragraph's terminator, and CR LF counts as one terminator:
// caret 3 in "ab\r\ncd" lies between the two units and still gives {0, 4}. A caret at the end of
// the text belongs to the last paragraph, so "a\nb" at 3 gives {2, 1}.
TEST(MarkdownStylerRevealRules, ParagraphRangeClampsTheCaretIntoTheText) {
    const struct {
        std::u16string text;
        int64_t cursor;
        Utf16Range expected;
    } cases[] = {
        {u"a\nb", 4, {2, 1}},                                                       // past the end: the last paragraph
        {u"a\nb", 3, {2, 1}},                                                       // at the end: the last paragraph
        {u"", 0, {0, 0}},         {u"ab\ncd", -5, {0, 3}}, {u"ab\ncd", 2, {0, 3}},  // on the terminator
        {u"ab\r\ncd", 3, {0, 4}},
    };
    for (const auto& c : cases) EXPECT_EQ(MarkdownStyler::paragraphRange(c.text, c.cursor), c.expected) << c.cursor;
}

// Blocks, inline tokens, line breaks and escapes each have a reveal range of their own, and these
// cases pin its edges, where an error of one unit would make marks flicker or stick.
TEST(MarkdownStylerRevealRules, BlocksTokensAndLines) {
    // The letters end at offset 4 and the two terminators fill 4 and 5. A caret at 4 still stands
    // on the block's own line, while 5 and 6 are on the empty lines after it, although 5 is inside
    // the range.
    const std::u16string sixChars = u"abcd\n\n";
    EXPECT_FALSE(MarkdownStyler::revealsBlock({0, 6}, 6, sixChars));
    EXPECT_FALSE(MarkdownStyler::revealsBlock({0, 6}, 5, sixChars));
    EXPECT_TRUE(MarkdownStyler::revealsBlock({0, 6}, 4, sixChars));
    EXPECT_TRUE(MarkdownStyler::revealsBlock({0, 6}, 0, sixChars));
    // A token counts both of its ends: {3, 2} covers units 3 and 4, and carets 3 to 5 reveal it.
    EXPECT_TRUE(MarkdownStyler::revealsToken({3, 2}, 3));
    EXPECT_TRUE(MarkdownStyler::revealsToken({3, 2}, 5));
    EXPECT_FALSE(MarkdownStyler::revealsToken({3, 2}, 6));

    const std::u16string text = u"first line<br>x\nsecond \\* line";
    // The tag covers units 10 to 13. Unlike other tokens it excludes both ends, so a caret at 10
    // or 14 leaves it folded and only one strictly inside, such as 11, shows it.
    MarkdownSpan tag{MarkdownSpanKind::lineBreak(true), {10, 4}, {10, 4}, {{10, 4}}};
    EXPECT_FALSE(MarkdownStyler::reveals(tag, 10, text));
    EXPECT_FALSE(MarkdownStyler::reveals(tag, 14, text));
    EXPECT_TRUE(MarkdownStyler::reveals(tag, 11, text));
    // An escape is shown anywhere on its paragraph, not on the one before.
    MarkdownSpan escape{MarkdownSpanKind::plain(MarkdownSpanKind::Case::escape), {23, 2}, {24, 1}, {{23, 1}}};
    // The second paragraph runs from 16 to the end of the text at 30, so both of its outer caret
    // positions reveal the backslash at 23.
    EXPECT_TRUE(MarkdownStyler::reveals(escape, 30, text));
    EXPECT_TRUE(MarkdownStyler::reveals(escape, 16, text));
    EXPECT_FALSE(MarkdownStyler::reveals(escape, 3, text));
    // Without a text a block falls back to the token rule, ends included.
    MarkdownSpan heading{MarkdownSpanKind::heading(1), {0, 5}, {2, 3}, {{0, 2}}};
    EXPECT_TRUE(MarkdownStyler::reveals(heading, 5, nullptr));
    EXPECT_FALSE(MarkdownStyler::reveals(heading, 6, nullptr));
}

TEST(MarkdownStylerRevealRules, ParagraphTests) {
    const struct {
        std::u16string text;
        bool revealable;
        bool fence;
    } cases[] = {
        {u"plain words only\n", false, false}, {u"snake_case here\n", true, false}, {u"a | b\n", true, false},
        {u"~~~ swift\n", true, true},          {u"two ~~ only\n", true, false},     {u"```\n", true, true},
    };
    // The fence check gets an empty range at offset 2, so it has to look at the whole paragraph
    // around it. Two tildes can be a token but are too few for a fence, hence the differing flags
    // of "two ~~ only".
    for (const auto& c : cases) {
        const Utf16Range whole{0, static_cast<int64_t>(c.text.size())};
        EXPECT_EQ(MarkdownStyler::holdsRevealableToken(c.text, whole), c.revealable)
            << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(MarkdownStyler::touchesFence(c.text, {2, 0}), c.fence) << std::string(c.text.begin(), c.text.end());
    }
    // A range that starts beyond the one-unit text yields false instead of reading out of bounds.
    EXPECT_FALSE(MarkdownStyler::holdsRevealableToken(u"#", {5, 3}));
    const std::u16string image = u"  ![a](b.png) \n";
    // The image fills units 2 to 12 of a 15-unit paragraph. Spaces and the terminator around it
    // are ignored; the "x" in the next case is not, though all the offsets are the same.
    EXPECT_TRUE(MarkdownStyler::isAlone({2, 11}, {0, 15}, image));
    EXPECT_FALSE(MarkdownStyler::isAlone({2, 11}, {0, 15}, u"x ![a](b.png) \n"));
}

TEST_F(StylerTest, FootnoteReferenceFoldsOnlyWithTheCaretAway) {
    // Styling comes first because the lookup answers from what the styler gathered about this
    // text, keyed by where the reference starts.
    style(u"Text[^1] more\n\n[^1]: The note.\n", 0);
    const MarkdownSpan reference{MarkdownSpanKind::footnoteReference("1"), {4, 4}, {6, 1}, {}};
    EXPECT_TRUE(styler->foldedFootnote(reference, 0).has_value());
    EXPECT_FALSE(styler->foldedFootnote(reference, 8).has_value());  // right after its last unit
    EXPECT_FALSE(styler->foldedFootnote(reference, 4).has_value());
    const MarkdownSpan elsewhere{MarkdownSpanKind::footnoteReference("1"), {5, 4}, {7, 1}, {}};
    EXPECT_FALSE(styler->foldedFootnote(elsewhere, 0).has_value());  // no entry there
}

TEST_F(StylerTest, BaseAttributesAndTheCheckboxPadding) {
    style(u"Body text\n", 0);
    EXPECT_EQ(font(0), system(16));
    EXPECT_EQ(foreground(0), ui::ColorValue(ui::SystemColors::text()));
    // 16 × 1.5 = 24 wanted, the test font's line is 16 high.
    EXPECT_DOUBLE_EQ(paragraph(0).lineSpacing, 8);
    // "[ ]" is 8 + 4 + 8 = 20 wide at 16 points, more than the 15.8 token width.
    EXPECT_FALSE(styler->checkboxPadding().has_value());
    // At half the size the marker is 10 wide, which is narrower than the 20 it has to fill here,
    // so the difference becomes padding. A marker that is already wide enough gets none.
    MarkdownStyler small(MarkdownEditorTheme(8, 0, 1.5, 16, 1.2, MarkdownCodeTheme::cursor, 2, 0));
    ASSERT_TRUE(small.checkboxPadding().has_value());
    EXPECT_DOUBLE_EQ(*small.checkboxPadding(), 20 - 10);
}

TEST_F(StylerTest, MarkersShowAtTheCaretAndHideElsewhere) {
    const std::u16string text = u"Some **bold** words\n## Title\nlast";
    load(text);
    style(text, at(u"bold") + 1);
    EXPECT_EQ(font(at(u"**")), system(16));
    EXPECT_EQ(foreground(at(u"**")), ui::ColorValue(ui::SystemColors::secondaryLabel()));
    EXPECT_EQ(font(at(u"bold")), system(16, ui::FontWeight::bold));
    EXPECT_TRUE(hidden(at(u"## ")));

    style(text, at(u"Title") + 5);  // after the heading's last letter
    EXPECT_TRUE(hidden(at(u"**")));
    // The search starts at "bold" so that it finds the closing marker rather than the opening one
    // again.
    EXPECT_TRUE(hidden(at(u"**", at(u"bold"))));
    // A revealed heading marker takes the heading's own font, so only its colour sets it apart
    // from the title.
    EXPECT_EQ(font(at(u"## ")), system(16 * 1.462, ui::FontWeight::semibold));
    EXPECT_EQ(foreground(at(u"## ")), ui::ColorValue(ui::SystemColors::secondaryLabel()));
}

TEST_F(StylerTest, HeadingsByLevel) {
    const struct {
        std::u16string text;
        double scale;
        ui::FontWeight weight;
        double kern;
    } cases[] = {
        {u"x\n# H\n", 1.618, ui::FontWeight::bold, -0.015},
        {u"x\n### H\n", 1.318, ui::FontWeight::semibold, -0.008},
        {u"x\n###### H\n", 1.0, ui::FontWeight::semibold, 0.0},
    };
    for (const auto& c : cases) {
        // The leading "x" line keeps the heading off the start of the text, where the spacing
        // before it would be 0, and gives the caret a place away from it.
        style(c.text, 0);
        const int64_t h = at(u"H");
        EXPECT_EQ(font(h), system(16 * c.scale, c.weight));
        // Kerning is a share of the heading's own size: level 1 gives 16 × 1.618 × -0.015, about
        // -0.388 points.
        EXPECT_DOUBLE_EQ(*value(ui::AttributeKey::kern(), h)->number(), 16 * c.scale * c.kern);
        EXPECT_EQ(paragraph(h).paragraphSpacingBefore, 16);
    }
    style(u"# First\n", 8);
    EXPECT_EQ(paragraph(2).paragraphSpacingBefore, 0);
}

TEST_F(StylerTest, EmphasisAddsItsTraitToTheFontSetBefore) {
    style(u"***both*** _it_\n", 20);
    // Bold and italic come from nested spans, so the second one styled must build on the font it
    // finds. Starting again from the body font would lose the first trait.
    EXPECT_EQ(font(at(u"both")), system(16, ui::FontWeight::bold).withItalic(true));
    EXPECT_EQ(font(at(u"it")), system(16).withItalic(true));
}

TEST_F(StylerTest, CodeBlockFencesAndInfoString) {
    const std::u16string text = u"intro\n```swift\nlet x = 1\n```\nafter\n";
    style(text, 0);
    const int64_t open = at(u"```");
    // The stored value is reached through a pointer, so [0] reads the whole string and not its
    // first letter.
    EXPECT_EQ(value(keys::markdownCodeBlock(), open)->get<std::string>()[0], "swift");
    // With the caret outside, the fences and the info string turn clear but keep their place, so
    // the block's height does not depend on the caret.
    EXPECT_EQ(foreground(open), ui::ColorValue(ui::Color::clear()));
    EXPECT_EQ(foreground(at(u"swift")), ui::ColorValue(ui::Color::clear()));
    EXPECT_EQ(paragraph(open).paragraphSpacingBefore, 3);
    // Searching from three units past the opening fence finds the closing one, which carries the
    // spacing after the block as the opening one carries the spacing before it.
    EXPECT_EQ(paragraph(at(u"```", open + 3)).paragraphSpacing, 3);
    EXPECT_EQ(font(at(u"let")), ui::Font::monospaced(15));
    EXPECT_FALSE(value(keys::markdownCodeBlock(), at(u"after")));

    style(text, at(u"let"));
    EXPECT_EQ(foreground(open), ui::ColorValue(ui::SystemColors::tertiaryLabel()));
    EXPECT_EQ(foreground(at(u"swift")), ui::ColorValue(ui::SystemColors::secondaryLabel()));
    EXPECT_EQ(font(at(u"swift")), ui::Font::monospaced(14, ui::FontWeight::medium));
    // The keyword gets a palette colour, not the text colour.
    EXPECT_FALSE(foreground(at(u"let")) == ui::ColorValue(ui::SystemColors::text()));
}

TEST_F(StylerTest, ParagraphRestylesWidenToWholeConstructs) {
    const std::u16string text = u"one\ntwo\nthree\n\n```\ncode a\ncode b\n```\n\nend\n";
    load(text);
    const ui::AttributeKey probe("TestProbe");
    // Restyling a range clears the attributes it held, so wherever the probe is gone, the styler
    // has been.
    storage->addAttribute(probe, true, {0, storage->length()});
    // One line of a three-line paragraph restyles all three.
    styler->applyParagraphStyling(*storage, {4, 4}, 0);
    // The first blank line's pair of terminators starts at 13, so the loop covers 0 to 13: the
    // three lines with their terminators.
    for (int64_t i = 0; i < at(u"\n\n") + 1; ++i) EXPECT_FALSE(value(probe, i)) << i;
    EXPECT_TRUE(value(probe, at(u"```")));
    // One line of a code block restyles the block, fences included, and nothing after it.
    styler->applyParagraphStyling(*storage, {at(u"code b"), 7}, 0);
    EXPECT_FALSE(value(probe, at(u"```")));
    EXPECT_FALSE(value(probe, at(u"```", at(u"code b"))));
    EXPECT_TRUE(value(probe, at(u"end")));
}

TEST_F(StylerTest, OldTableRowsAreRestyledWholeOnceTheTableIsGone) {
    style(u"| a | b |\n| - | - |\n| 1 | 2 |\n", 0);
    ASSERT_TRUE(value(keys::markdownTableRow(), 0));
    // The delimiter row is typed away: the rows no longer form a table, but still carry the key.
    storage->replaceCharacters({10, 10}, u"xxxxxxxxx\n");
    // The replacement is as long as the old delimiter row, so no offset moves. Only the first row
    // is passed in, yet the last row must lose its key too, or it would still be drawn as part of
    // a table.
    styler->applyParagraphStyling(*storage, {0, 10}, 0);
    for (int64_t i = 0; i < storage->length(); ++i) EXPECT_FALSE(value(keys::markdownTableRow(), i)) << i;
}

TEST_F(StylerTest, FoldedLineBreakHidesTheTagAndRelaysOut) {
    const std::u16string text = u"one<br>two\n";
    style(text, 0);
    const int64_t tag = at(u"<br>");
    // The value is the tag's own start, 3 here. Neighbouring tags thus carry different values and
    // cannot merge: in "a<br><br>b" the first run stays {1, 4} instead of growing to {1, 8}.
    EXPECT_EQ(value(keys::markdownLineBreak(), tag + 1)->number(), tag);
    EXPECT_EQ(font(tag), system(16));  // the line keeps its height
    EXPECT_TRUE(hidden(tag + 1));
    style(text, tag + 2);
    EXPECT_FALSE(value(keys::markdownLineBreak(), tag + 1));
    // The editor's layout managers learn that lines may now break inside paragraphs.
    MarkdownLayoutManager layout;
    // The storage was last styled with the caret inside the tag, so it holds no folded break and
    // the flag starts out false. The full styling below folds the tag and has to raise it.
    layout.setTextStorage(storage.get());
    EXPECT_FALSE(layout.mayHoldLineBreaks);
    styler->applyFullStyling(*storage, 0);
    EXPECT_TRUE(layout.mayHoldLineBreaks);
    layout.setTextStorage(nullptr);
    // Two breaks side by side stay two runs.
    style(u"a<br><br>b\n", 0);
    Utf16Range run;
    storage->attribute(keys::markdownLineBreak(), 1, &run, {0, storage->length()});
    EXPECT_EQ(run, (Utf16Range{1, 4}));
}

TEST_F(StylerTest, InlineFootnoteFoldsWhatItHolds) {
    const std::u16string text = u"Text^[an *emphasised* note] end\n";
    style(text, 0);
    // Folded into its number: hidden, and nothing inside it styled.
    EXPECT_FALSE(font(at(u"emphasised")).isItalic());
    EXPECT_TRUE(value(keys::markdownFootnote(), at(u"emphasised")));
    style(text, at(u"note"));
    EXPECT_EQ(font(at(u"emphasised")), system(16).withItalic(true));
}

TEST_F(StylerTest, SyntaxMarksOnlyWhenAsked) {
    const std::u16string text = u"intro\n> quoted **x**\n";
    style(text, 0);
    EXPECT_FALSE(value(keys::markdownSyntax(), at(u"**")));
    styler->marksSyntax = true;
    style(text, 0);
    // Both marks are syntax, but only the quote sign opens its line, so it alone carries the
    // prefix key as well.
    EXPECT_TRUE(value(keys::markdownSyntax(), at(u"**")));
    EXPECT_FALSE(value(keys::markdownLinePrefix(), at(u"**")));
    EXPECT_TRUE(value(keys::markdownSyntax(), at(u">")));
    EXPECT_TRUE(value(keys::markdownLinePrefix(), at(u">")));
}

}  // namespace
}  // namespace tovu
