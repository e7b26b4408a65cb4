/*
 * Checks how block and HTML syntax is styled: list markers, task boxes, callouts and inline HTML
 * elements. The plain tests call MarkdownStyler's static helpers on a hand-made span or a name.
 * The StylerTest ones load a note, style it with a caret position and read fonts, colours and
 * paragraph fields back at the place of a given text. The caret decides the outcome: syntax away
 * from it is folded to clear or 0.1 point text, while syntax it touches is shown. Widths follow
 * from the test font, where at 16 points a character takes 8 and a blank 4.
 */
#include "MarkdownStylerFixture.h"

#include "TovuMarkdownEditor/Basics/MarkdownLinkURL.h"

namespace tovu {
namespace {

namespace keys = MarkdownAttributeKeys;
using testing::StylerTest;
using Name = ui::Appearance::Name;

// Builds the span by hand: the whole line, then the content after the marker, then the marker as
// the one syntax range. markerLength counts the indentation and the blank after the token, so two
// tabs, a hyphen and a blank make 4.
MarkdownSpan bulletSpan(std::u16string_view text, int64_t markerLength) {
    const int64_t length = static_cast<int64_t>(text.size());
    return {MarkdownSpanKind::plain(MarkdownSpanKind::Case::bullet),
            {0, length},
            {markerLength, length - markerLength},
            {{0, markerLength}}};
}

// The expected fields are the token's range, the text shown for it, whether it is a bullet, and
// the depth. Three leading spaces give depth 0, eight give 2, and each of two tabs adds one. A
// double hyphen isn't a bullet and is shown as typed, and a marker of blanks alone gives no
// result.
TEST(MarkdownStylerLists, MarkerDepthTokenAndDisplay) {
    const struct {
        std::u16string text;
        int64_t markerLength;
        std::optional<MarkdownStyler::ListMarker> expected;
    } cases[] = {
        {u"\t\t- item", 4, MarkdownStyler::ListMarker{{2, 1}, u"\u2022 ", true, 2}},
        {u"   * item", 5, MarkdownStyler::ListMarker{{3, 1}, u"\u2022 ", true, 0}},
        {u"        + item", 10, MarkdownStyler::ListMarker{{8, 1}, u"\u2022 ", true, 2}},
        {u"  \t12. item", 7, MarkdownStyler::ListMarker{{3, 3}, u"12. ", false, 1}},
        {u"-- item", 3, MarkdownStyler::ListMarker{{0, 2}, u"-- ", false, 0}},
        {u"    ", 4, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MarkdownStyler::listMarker(bulletSpan(c.text, c.markerLength), c.text), c.expected)
            << std::string(c.text.begin(), c.text.end());
    // A marker of length zero gives no result, although the line itself starts with a hyphen.
    EXPECT_FALSE(MarkdownStyler::listMarker(bulletSpan(u"- a", 0), u"- a"));
}

TEST(MarkdownStylerLists, TaskBoxNeedsAStateCharacterBetweenBrackets) {
    const struct {
        std::u16string text;
        std::optional<MarkdownTaskState> state;
    } cases[] = {
        {u"- [ ] open", MarkdownTaskState::open},
        {u"- [x] done", MarkdownTaskState::done},
        {u"- [X] done", MarkdownTaskState::done},
        {u"- [/] half", MarkdownTaskState::inProgress},
        {u"- [-] gone", MarkdownTaskState::cancelled},
        {u"- [?] what", std::nullopt},
        {u"- [ ", std::nullopt},
        {u"- (x) no", std::nullopt},
    };
    for (const auto& c : cases) {
        // The marker here is the hyphen and its blank, so the box is looked for from offset 2. The
        // range {2, 3} is a start and a length, covering both brackets and the state between them.
        const auto box = MarkdownStyler::taskBox(bulletSpan(c.text, 2), c.text);
        EXPECT_EQ(box ? std::optional(box->state) : std::nullopt, c.state) << std::string(c.text.begin(), c.text.end());
        if (box) {
            EXPECT_EQ(box->range, (Utf16Range{2, 3}));
        }
    }
}

TEST_F(StylerTest, FoldedTaskItemDrawsABox) {
    const std::u16string text = u"intro\n- [ ] buy milk\n";
    load(text);
    const int64_t dash = at(u"- ");
    // The caret is in the intro line, away from the task, so the item is folded.
    style(text, 0);
    // The hyphen stays in the text and is only made clear and tiny, so offsets in the storage
    // still match the note.
    EXPECT_TRUE(foreground(dash) == ui::ColorValue(ui::Color::clear()));
    EXPECT_DOUBLE_EQ(font(dash).pointSize(), 0.1);
    EXPECT_EQ(*value(keys::markdownCheckbox(), dash + 2)->get<std::string>(), "open");
    // "[ ] " at 16 points: 8 + 4 + 8 + 4.
    EXPECT_DOUBLE_EQ(paragraph(dash).headIndent, 14 + 24);
    EXPECT_DOUBLE_EQ(paragraph(dash).paragraphSpacingBefore, 1.2);
    EXPECT_FALSE(value(keys::markdownBullet(), dash));

    // Both ends count as touching: dash + 5 is the position just after the closing bracket. The
    // raw marker then shows, and the indent shrinks from 38 to 26 because the box is no longer
    // drawn.
    for (int64_t caret : {dash, dash + 5}) {  // from the hyphen through the closing bracket
        style(text, caret);
        EXPECT_FALSE(value(keys::markdownCheckbox(), dash + 2)) << caret;
        EXPECT_EQ(foreground(dash), ui::ColorValue(ui::SystemColors::secondaryLabel()));
        EXPECT_DOUBLE_EQ(paragraph(dash).headIndent, 14 + 8 + 4) << caret;  // "•" and its blank
    }
}

TEST_F(StylerTest, ClosedTasksAreStruckAndTheirStateTakesASpacesWidth) {
    const std::u16string text = u"- [x] done thing  \n";
    load(text);
    // The caret goes after the final line break, outside the item, so the task is styled as
    // folded.
    style(text, text.size());
    const int64_t x = at(u"x");
    EXPECT_DOUBLE_EQ(*value(ui::AttributeKey::kern(), x)->number(), MarkdownStyler::stateKern(u'x', system(16)));
    // The kern is a blank's width less the character's, 4 - 8 = -4. The x then advances 4 points
    // like the blank of an open box, so the text after it doesn't move when the state changes.
    EXPECT_DOUBLE_EQ(MarkdownStyler::stateKern(u'x', system(16)), 4 - 8);
    EXPECT_EQ(*value(ui::AttributeKey::strikethroughStyle(), at(u"done"))->get<int64_t>(), 1);
    EXPECT_EQ(foreground(at(u"thing")), ui::ColorValue(ui::SystemColors::secondaryLabel()));
    EXPECT_FALSE(value(ui::AttributeKey::strikethroughStyle(), at(u"thing") + 5));  // trailing blanks
}

TEST_F(StylerTest, PlainBulletsAndOrderedItems) {
    load(u"- [?] not a box\n3. third\n");
    // The text has 25 units, so 40 puts the caret beyond both items.
    style(u"- [?] not a box\n3. third\n", 40);
    EXPECT_EQ(value(keys::markdownBullet(), 0), ui::AttributeValue(true));
    // A question mark is no task state, so the line remains a plain bullet and its brackets are
    // ordinary text.
    EXPECT_FALSE(value(keys::markdownCheckbox(), 2));
    const int64_t three = at(u"3.");
    EXPECT_FALSE(value(keys::markdownBullet(), three));
    EXPECT_DOUBLE_EQ(paragraph(three).headIndent, 14 + 8 + 8 + 4);  // "3. "
}

TEST_F(StylerTest, CalloutDeclarationFoldsItsSyntax) {
    const std::u16string titled = u"intro\n\n> [!warning] Mind the gap\n> body line\n";
    load(titled);
    style(titled, 0);
    // The search includes the bracket because the body line also starts with a quote marker.
    const int64_t quote = at(u"> [!");
    EXPECT_EQ(foreground(quote), ui::ColorValue(ui::Color::clear()));
    EXPECT_DOUBLE_EQ(font(at(u"[!")).pointSize(), 0.1);
    EXPECT_DOUBLE_EQ(font(at(u"warning")).pointSize(), 0.1);
    EXPECT_EQ(font(at(u"Mind")), system(16, ui::FontWeight::semibold));
    EXPECT_EQ(foreground(at(u"Mind")), ui::ColorValue(ui::SystemColors::systemOrange()));
    // The icon's name sits on the title text, since the declaration before it is folded away.
    EXPECT_EQ(*value(keys::markdownCalloutIcon(), at(u"Mind"))->get<std::string>(), "exclamationmark.triangle.fill");
    EXPECT_EQ(*value(keys::markdownCallout(), at(u"body"))->get<ui::ColorValue>(),
              ui::ColorValue(ui::SystemColors::systemOrange()));
    // The block's outer spacing is split between its ends: 16 before the first line and 16 - 8 = 8
    // after the last.
    EXPECT_DOUBLE_EQ(paragraph(quote).paragraphSpacingBefore, 16);
    EXPECT_DOUBLE_EQ(paragraph(at(u"body")).headIndent, 16);
    EXPECT_DOUBLE_EQ(paragraph(at(u"body")).paragraphSpacing, 16 - 8);

    style(titled, at(u"body"));  // the caret on a line shows that line's marker only
    EXPECT_EQ(foreground(at(u"> body")), ui::ColorValue(ui::SystemColors::tertiaryLabel()));
    // Revealing goes line by line, so the declaration stays folded while the body line shows its
    // marker.
    EXPECT_EQ(foreground(quote), ui::ColorValue(ui::Color::clear()));
    style(titled, at(u"Mind"));  // on the declaration line the raw declaration shows
    EXPECT_FALSE(value(keys::markdownCalloutIcon(), at(u"Mind")));
    EXPECT_EQ(foreground(quote), ui::ColorValue(ui::SystemColors::tertiaryLabel()));
    EXPECT_EQ(font(at(u"warning")), system(16, ui::FontWeight::semibold));

    // Without a title only the brackets and the exclamation mark shrink; folding the kind as well
    // would leave the callout with no heading.
    const std::u16string bare = u"x\n\n> [!tip]\n";
    load(bare);
    style(bare, 0);
    EXPECT_DOUBLE_EQ(font(at(u"[!")).pointSize(), 0.1);
    EXPECT_EQ(font(at(u"tip")), system(16, ui::FontWeight::semibold));  // the kind stands as the title
    EXPECT_DOUBLE_EQ(font(at(u"]")).pointSize(), 0.1);
}

TEST(MarkdownStylerCallouts, TintsAndSymbolsAreSeparateTables) {
    const struct {
        const char* kind;
        ui::DynamicColor tint;
        const char* symbol;
    } cases[] = {
        {"todo", ui::SystemColors::systemBlue(), "checkmark.circle"},
        {"important", ui::SystemColors::systemGreen(), "star.fill"},
        {"bug", ui::SystemColors::systemRed(), "ladybug"},
        {"example", ui::SystemColors::systemTeal(), "list.bullet"},
        {"cite", ui::SystemColors::systemGray(), "quote.opening"},
        {"faq", ui::SystemColors::systemPurple(), "questionmark.circle"},
        {"tldr", ui::SystemColors::systemBlue(), "text.alignleft"},
        {"something", ui::SystemColors::systemBlue(), "square.and.pencil"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MarkdownStyler::calloutTint(c.kind), c.tint) << c.kind;
        EXPECT_EQ(MarkdownStyler::calloutSymbol(c.kind), c.symbol) << c.kind;
    }
}

TEST(MarkdownStylerHTML, CSSColours) {
    const ui::Appearance light(Name::light), dark(Name::dark);
    const auto yellowFill = MarkdownStyler::htmlColor(MarkdownHTMLColor::named("yellow"), true);
    // A named colour used as a fill is thinned to 0.28 alpha, whereas the rgba colour below keeps
    // its own 0.5.
    EXPECT_EQ(yellowFill.resolved(light), ui::SystemColors::systemYellow().resolved(light).withAlpha(0.28));
    EXPECT_EQ(yellowFill, MarkdownStyler::htmlColor(MarkdownHTMLColor::named("yellow"), true));  // made once
    EXPECT_EQ(MarkdownStyler::htmlColor(MarkdownHTMLColor::rgba(1, 0, 0, 0.5), true).resolved(light),
              (ui::Color{1, 0, 0, 0.5}));
    // As text colours, white and black map to the system's background and label colours and so
    // follow the appearance: white resolves in dark to the dark text background.
    const auto white = MarkdownStyler::htmlColor(MarkdownHTMLColor::named("white"), false);
    EXPECT_EQ(white.resolved(dark), ui::SystemColors::textBackground().resolved(dark));
    EXPECT_EQ(MarkdownStyler::htmlColor(MarkdownHTMLColor::named("black"), false),
              ui::ColorValue(ui::SystemColors::label()));
    EXPECT_EQ(MarkdownStyler::htmlColor(MarkdownHTMLColor::named("crimson"), false),
              ui::ColorValue(ui::SystemColors::systemRed()));
}

TEST_F(StylerTest, HTMLElements) {
    const std::u16string text =
        u"# Big <sup>up</sup>\n<u>under</u> <kbd>K</kbd> <a href=\"https://x.org/\">site</a> <a href=\"nope\">bad</a> "
        u"<span style=\"color: red\">red</span> <small>s</small>\n";
    load(text);
    style(text, 0);
    // The superscript is inside a level one heading, so its size and raise are taken from 16 *
    // 1.618 = 25.888 and not from the body size: about 19.4 points, raised by about 7.2.
    const double heading = 16 * 1.618;
    // The search text includes the bracket that follows, because the letters up also occur inside
    // the sup tag's name.
    EXPECT_DOUBLE_EQ(font(at(u"up<")).pointSize(), heading * 0.75);
    EXPECT_DOUBLE_EQ(*value(ui::AttributeKey::baselineOffset(), at(u"up<"))->number(), heading * 0.28);
    EXPECT_EQ(*value(ui::AttributeKey::underlineStyle(), at(u"under"))->get<int64_t>(), 1);
    EXPECT_EQ(value(keys::markdownInlineCode(), at(u"K<")), ui::AttributeValue(true));
    const auto link = value(ui::AttributeKey::link(), at(u"site"));
    // Stops the test here if the link is absent, since the next check dereferences it.
    ASSERT_TRUE(link);
    EXPECT_EQ(link->object<MarkdownLinkURL>()->url(), "https://x.org/");
    // An address that isn't a usable URL leaves the text without a link attribute.
    EXPECT_FALSE(value(ui::AttributeKey::link(), at(u"bad")));
    // The word red also occurs in the style attribute, so the following bracket is needed to reach
    // the element's content.
    EXPECT_EQ(foreground(at(u"red<")), ui::ColorValue(ui::SystemColors::systemRed()));
    EXPECT_DOUBLE_EQ(font(at(u"s</small")).pointSize(), 16 * 0.85);
}

}  // namespace
}  // namespace tovu
