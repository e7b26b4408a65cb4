/*
 * Pins down the value types behind Markdown styling: equality and predicates of spans, highlight
 * colours read from emoji, and the reading of CSS colours, HTML element names and link
 * destinations. The tests share no state and work mostly from tables of inputs with expected
 * values, where an empty optional means that the input is not accepted.
 */
#include "TovuMarkdown/Document/MarkdownHTMLStyle.h"
#include "TovuMarkdown/Document/MarkdownSpan.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tovu {
namespace {

using Case = MarkdownSpanKind::Case;

// Starts from one emphasis span over three units and changes a single property at a time, so an
// equality that skipped the flag or the order of the markers would be noticed.
TEST(MarkdownSpan, EqualityCoversFlagsAndMarkerOrder) {
    const MarkdownSpan a{MarkdownSpanKind::plain(Case::emphasis), {0, 3}, {1, 1}, {{0, 1}, {2, 1}}, false};
    MarkdownSpan tentative = a;
    tentative.isTentative = true;
    MarkdownSpan swapped = a;
    swapped.markerRanges = {a.markerRanges[1], a.markerRanges[0]};
    EXPECT_NE(a, tentative);
    EXPECT_NE(a, swapped);
    // The extra parentheses keep the macro from splitting the braced initialiser at its commas.
    EXPECT_EQ(a, (MarkdownSpan{MarkdownSpanKind::plain(Case::emphasis), {0, 3}, {1, 1}, {{0, 1}, {2, 1}}, false}));
    EXPECT_NE(MarkdownSpanKind::heading(1), MarkdownSpanKind::heading(2));
    EXPECT_NE(MarkdownSpanKind::codeBlock(std::nullopt), MarkdownSpanKind::codeBlock("swift"));
}

// An emphasis span and a highlight without a colour both answer with an empty optional, so that
// answer alone does not tell whether a span is a highlight.
TEST(MarkdownSpan, HighlightColorAndPredicates) {
    const auto span = [](MarkdownSpanKind kind) { return MarkdownSpan{std::move(kind), {}, {}, {}, false}; };
    EXPECT_EQ(span(MarkdownSpanKind::highlight(std::nullopt)).highlightColor(), std::nullopt);
    EXPECT_EQ(span(MarkdownSpanKind::highlight(MarkdownHighlightColor::red)).highlightColor(),
              MarkdownHighlightColor::red);
    EXPECT_EQ(span(MarkdownSpanKind::plain(Case::emphasis)).highlightColor(), std::nullopt);

    // The sets name the kinds for which a predicate holds; a kind left out of a set is expected to
    // answer false.
    const std::set<Case> blockLevel{Case::heading,        Case::codeBlock,  Case::richLink, Case::tableRow,
                                    Case::callout,        Case::mathBlock,  Case::bullet,   Case::blockquote,
                                    Case::horizontalRule, Case::frontMatter};
    const std::set<Case> ownMarkers{
        Case::inlineMath,    Case::image,    Case::codeBlock, Case::richLink,          Case::tag,
        Case::reminder,      Case::tableRow, Case::callout,   Case::footnoteReference, Case::footnoteDefinition,
        Case::mathBlock,     Case::bullet,   Case::comment,   Case::horizontalRule,    Case::frontMatter,
        Case::inlineFootnote};
    // Walks the enum by number, which relies on its values being contiguous from 0 and on
    // inlineFootnote being the last. A kind added after it would not be visited until this bound
    // moves.
    for (int i = 0; i <= static_cast<int>(Case::inlineFootnote); ++i) {
        const auto kind = MarkdownSpanKind::plain(static_cast<Case>(i));
        SCOPED_TRACE(caseName(kind.kind));
        EXPECT_EQ(kind.isBlockLevel(), blockLevel.contains(kind.kind));
        EXPECT_EQ(kind.drawsOwnMarkers(), ownMarkers.contains(kind.kind));
        // Checked against the other predicate instead of a third set: the two must agree for each
        // kind.
        EXPECT_EQ(kind.stylesWhenEmpty(), kind.drawsOwnMarkers());
        EXPECT_EQ(kind.isLinePrefix(), kind.kind == Case::heading || kind.kind == Case::blockquote);
    }
}

// The emoji accepted for red include the square U+1F7E5 and the circle U+1F534, while the brown
// circle U+1F7E4 and the hollow circle U+2B55 give no colour. Raw values are matched with their
// case, unlike the capitalised titles meant for display.
TEST(MarkdownHighlightColor, CodePointsAndLeadingEmoji) {
    EXPECT_EQ(MarkdownHighlightColors::fromCodePoint(0x1F7E5), MarkdownHighlightColor::red);
    EXPECT_EQ(MarkdownHighlightColors::fromCodePoint(0x1F7E4), std::nullopt);
    EXPECT_EQ(MarkdownHighlightColors::fromCodePoint(0x2B55), std::nullopt);
    EXPECT_EQ(MarkdownHighlightColors::fromRawValue("Red"), std::nullopt);
    EXPECT_EQ(MarkdownHighlightColors::allCases.size(), 6u);
    EXPECT_EQ(MarkdownHighlightColors::title(MarkdownHighlightColor::purple), "Purple");
    // The emoji is a surrogate pair, so the line has three units. A limit of 1 cuts the pair in
    // half and must give nothing, and so must a high surrogate followed by "x".
    const std::u16string line = u"\U0001F534x";
    EXPECT_EQ(MarkdownHighlightColors::leading(line, 0, 3), MarkdownHighlightColor::red);
    EXPECT_EQ(MarkdownHighlightColors::leading(line, 0, 1), std::nullopt);
    EXPECT_EQ(MarkdownHighlightColors::leading(u"\xD83Dx", 0, 2), std::nullopt);
}

TEST(MarkdownHTMLColor, ReadsHexFunctionalAndNamedForms) {
    const auto rgba = [](double r, double g, double b, double a) { return MarkdownHTMLColor::rgba(r, g, b, a); };
    struct Row {
        const char* css;
        std::optional<MarkdownHTMLColor> color;
    };
    // Short hex doubles its digits, so "#f008" has alpha 0x88, 136 of 255. Channels are clamped:
    // 300 counts as 255 and -5 as 0. An unreadable channel rejects the whole colour, whereas an
    // unreadable alpha falls back to 1. The row "rgb)1,2,3(" has both brackets in the wrong order,
    // so finding them is not enough, and 1e400 is beyond the range of a double.
    const Row rows[] = {
        {"#F00", rgba(1, 0, 0, 1)},
        {"#ff0000", rgba(1, 0, 0, 1)},
        {"#ff000080", rgba(1, 0, 0, 128 / 255.0)},
        {"#f008", rgba(1, 0, 0, 136 / 255.0)},
        {"#ff000", std::nullopt},
        {"#", std::nullopt},
        {"#ggg", std::nullopt},
        {" Red ", MarkdownHTMLColor::named("red")},
        {"rebeccapurple", std::nullopt},
        {"transparent", std::nullopt},
        {"rgb(255, 0, 0)", rgba(1, 0, 0, 1)},
        {"rgb(100%, 50%, 0%)", rgba(1, 0.5, 0, 1)},
        {"rgba(255,0,0,0.5)", rgba(1, 0, 0, 0.5)},
        {"rgb(255 0 0 / 50%)", rgba(1, 0, 0, 0.5)},
        {"rgb(300, -5, 0)", rgba(1, 0, 0, 1)},
        {"rgba(0, 0, 0, 2)", rgba(0, 0, 0, 1)},
        {"rgb(255, 0)", std::nullopt},
        {"rgb(a, b, c)", std::nullopt},
        {"rgba(0, 0, 0, x)", rgba(0, 0, 0, 1)},
        {"rgb", std::nullopt},
        {"rgb)1,2,3(", std::nullopt},
        // Not finite or locale-shaped numbers are unreadable.
        {"rgb(nan, 0, 0)", std::nullopt},
        {"rgb(inf, 0, 0)", std::nullopt},
        {"rgba(0, 0, 0, nan)", rgba(0, 0, 0, 1)},
        {"rgb(1e400, 0, 0)", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.css);
        EXPECT_EQ(MarkdownHTMLColor::css(row.css), row.color);
    }
}

// Element names are looked up in lower case, so "U" finds nothing, and "font" shares the span
// element. A destination is trimmed and its scheme compared without regard to case, yet the text
// returned keeps its own capitals. Other schemes, relative paths, blank text and an absent value
// all give nothing.
TEST(MarkdownHTMLStyle, ElementsAndSafeDestinations) {
    EXPECT_EQ(MarkdownHTMLStyle::elementNamed("U"), std::nullopt);
    EXPECT_EQ(MarkdownHTMLStyle::elementNamed("br"), std::nullopt);
    EXPECT_EQ(MarkdownHTMLStyle::elementNamed("font"), MarkdownHTMLStyle::Element::span);
    EXPECT_EQ(MarkdownHTMLStyle::elementFromRawValue("keyboard"), MarkdownHTMLStyle::Element::keyboard);
    EXPECT_EQ(MarkdownHTMLStyle::safeDestination(std::string(" HTTPS://Example.com/A ")), "HTTPS://Example.com/A");
    EXPECT_EQ(MarkdownHTMLStyle::safeDestination(std::string("mailto:a@b.c")), "mailto:a@b.c");
    EXPECT_EQ(MarkdownHTMLStyle::safeDestination(std::string("ftp://x")), std::nullopt);
    EXPECT_EQ(MarkdownHTMLStyle::safeDestination(std::string("javascript:alert(1)")), std::nullopt);
    EXPECT_EQ(MarkdownHTMLStyle::safeDestination(std::string("notes/a.md")), std::nullopt);
    EXPECT_EQ(MarkdownHTMLStyle::safeDestination(std::string("   ")), std::nullopt);
    EXPECT_EQ(MarkdownHTMLStyle::safeDestination(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tovu
