/*
 * Feeds short UTF-16 lines to MarkdownInlineScanner and compares the spans it finds with expected
 * ones written as text. Most tests are tables: expectRows passes each line through scanLine, which
 * scans the whole line and prints each span as its kind, its details in brackets and the source it
 * covers. Where exact positions matter, a test calls spanTexts instead, which prints ranges as
 * location+length, with c before the content and m before the markers. All positions count UTF-16
 * units, so an emoji outside the basic plane takes two.
 */
#include "TovuMarkdown/Document/MarkdownInlineScanner.h"

#include "../Support/SpanText.h"

#include "TovuPlatform/text/Utf.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using testing::spanSummaries;
using testing::spanTexts;
using Strings = std::vector<std::string>;

// The text goes to spanSummaries as well, because a span holds only ranges and the summary quotes
// the source behind them.
Strings scanLine(std::u16string_view text) {
    return spanSummaries(MarkdownInlineScanner::spans(text, platform::wholeRange(text)), text);
}

// An empty spans list means the line must stay plain. The order of the list counts, and it is the
// scanner's order, not always the order in the text.
struct Row {
    std::u16string line;
    Strings spans;
};

void expectRows(const std::vector<Row>& rows) {
    for (const auto& row : rows) {
        // The expectation below has the same source position for every row, so the trace is what
        // tells which line failed.
        SCOPED_TRACE(platform::toUTF8(row.line));
        EXPECT_EQ(scanLine(row.line), row.spans);
    }
}

// A dollar pair fails when the opener is followed by a space or the closer by a digit, as in
// "$x$1". An escaped dollar does not close: "$a\$b$" is one span over all six units. A backtick
// run needs a closer of its own length, so in "``a `b`" the double run stays text and the single
// pair still matches. A backslash before a letter is no escape.
TEST(MarkdownInlineScanner, CodeMathAndEscapes) {
    expectRows({
        {u"$x$1", {}},
        {u"$ x$", {}},
        {u"\\$", {"escape \"\\$\""}},
        {u"$$x$$", {"inlineMath(display) \"$$x$$\""}},
        {u"$$ $$", {}},
        {u"$$$x$$$", {}},
        {u"$5 and $6", {}},
        {u"a $x^2$ b", {"inlineMath \"$x^2$\""}},
        {u"$a\\$b$", {"inlineMath \"$a\\$b$\""}},
        {u"``a`b``", {"inlineCode \"``a`b``\""}},
        {u"``a `b`", {"inlineCode \"`b`\""}},
        {u"`a*b` *c*", {"inlineCode \"`a*b`\"", "emphasis \"*c*\""}},
        {u"\\q \\*", {"escape \"\\*\""}},
    });
}

// Link text must not be empty, but an image may have an empty alt text. A link binds tighter than
// emphasis: in "*[a*](b)" the star inside the brackets cannot pair with the one before them.
// Targets may hold balanced parentheses, as in "x(y)z", and a whole link pasted as a target gives
// its inner target.
TEST(MarkdownInlineScanner, LinksImagesEmbedsAndWikilinks) {
    expectRows({
        {u"[text](<a b>)", {"link(a b) \"[text](<a b>)\""}},
        {u"[text]([label](target))", {"link(target) \"[text]([label](target))\""}},
        {u"[](x)", {}},
        {u"![](x)", {"image(x|) \"![](x)\""}},
        {u"![alt](<my pic.png>)", {"image(my pic.png|alt) \"![alt](<my pic.png>)\""}},
        {u"![a](my%20pic.png)", {"image(my pic.png|a) \"![a](my%20pic.png)\""}},
        {u"[a *b*](x(y)z)", {"link(x(y)z) \"[a *b*](x(y)z)\"", "emphasis \"*b*\""}},
        {u"*[a*](b)", {"link(b) \"[a*](b)\""}},
        {u"[a](b", {}},
        {u"![[photo.png|300]]", {"image(photo.png|300) \"![[photo.png|300]]\""}},
        {u"![[ ]]", {}},
        {u"[[Note|Shown]]", {"wikilink(Note|Shown) \"[[Note|Shown]]\""}},
        {u"[[Note|]]", {"wikilink(Note) \"[[Note|]]\""}},
        {u"[[ ]]x", {}},
        {u"see [[Note#Part]] and [[a]]", {"wikilink(Note#Part) \"[[Note#Part]]\"", "wikilink(a) \"[[a]]\""}},
    });
    // With an alias, everything before it is marker: "[[Note|" is 0+7, the shown text is 7+5 and
    // "]]" is 12+2.
    const std::u16string text = u"[[Note|Shown]]";
    EXPECT_EQ(spanTexts(MarkdownInlineScanner::spans(text, platform::wholeRange(text))),
              Strings{"wikilink(Note|Shown) 0+14 c7+5 m0+7,12+2"});
    // An empty alias falls back to the target as content, so the bar joins the closing marker:
    // "|]]" is 6+3.
    const std::u16string unaliased = u"[[Note|]]";
    EXPECT_EQ(spanTexts(MarkdownInlineScanner::spans(unaliased, platform::wholeRange(unaliased))),
              Strings{"wikilink(Note) 0+9 c2+4 m0+2,6+3"});
}

// Three leading spaces still allow a footnote definition, whose span starts at the bracket; with
// four it is only a reference. Inline footnotes balance inner brackets and ignore a bracket inside
// code. A tag needs at least one character that is not a digit, so "#123" is plain and "#1a" is a
// tag. A reminder with month 13 is still a span, marked invalid. A bare address drops a closing
// parenthesis that has no partner in it, but keeps a balanced one.
TEST(MarkdownInlineScanner, FootnotesCommentsTagsRemindersAndAddresses) {
    expectRows({
        {u"[^1]", {"footnoteReference(1) \"[^1]\""}},
        {u"[^1]: text *x*", {"footnoteDefinition(1) \"[^1]: text *x*\"", "emphasis \"*x*\""}},
        {u"   [^1]: text", {"footnoteDefinition(1) \"[^1]: text\""}},
        {u"    [^1]: text", {"footnoteReference(1) \"[^1]\""}},
        {u"[^a b]", {}},
        {u"[^1](x)", {"link(x) \"[^1](x)\""}},
        {u"x^[note *a*] y", {"inlineFootnote \"^[note *a*]\"", "emphasis \"*a*\""}},
        {u"^[a [b] `]` c]", {"inlineFootnote \"^[a [b] `]` c]\"", "inlineCode \"`]`\""}},
        {u"^[]", {}},
        {u"a %%hidden *x*%% b", {"comment \"%%hidden *x*%%\"", "emphasis \"*x*\""}},
        {u"%%%%", {"comment \"%%%%\""}},
        {u"#tag/sub-1 #123 a#b ##x #1a", {"tag(tag/sub-1) \"#tag/sub-1\"", "tag(1a) \"#1a\""}},
        {u"(#inner) #end.", {"tag(inner) \"#inner\"", "tag(end) \"#end\""}},
        {u"#日本 #😀x", {"tag(日本) \"#日本\"", "tag(😀x) \"#😀x\""}},
        {u"(@2026-10-01) (@2026-13-01) (@word here)",
         {"reminder(valid) \"(@2026-10-01)\"", "reminder(invalid) \"(@2026-13-01)\""}},
        {u"(@2026-10-01 (x))", {}},
        {u"(see https://a.com/x_(y)).", {"link(https://a.com/x_(y)) \"https://a.com/x_(y)\""}},
        {u"[https://a.com]", {"link(https://a.com]) \"https://a.com]\""}},
        {u"go www.example.com now", {"link(https://www.example.com) \"www.example.com\""}},
        {u"xhttps://a.com HTTPS://B.com", {"link(HTTPS://B.com) \"HTTPS://B.com\""}},
        {u"www.", {}},
    });
}

// Tag names match in either case, and a pair with nothing between its tags gives no span. When
// tags cross, as in "<b><i>x</b></i>", the first element to close wins and the other stays text. A
// ">" inside a quoted attribute does not end the tag.
TEST(MarkdownInlineScanner, InlineHTML) {
    expectRows({
        {u"<b>x</b>", {"html(strong) \"<b>x</b>\""}},
        {u"<B>x</b>", {"html(strong) \"<B>x</b>\""}},
        {u"<b></b>", {}},
        {u"<b>x", {}},
        {u"<b><i>x</b></i>", {"html(strong) \"<b><i>x</b>\""}},
        {u"<b/>x</b>", {"html(strong) \"<b/>x</b>\""}},
        {u"<br> <br/> <BR >", {"lineBreak(tag) \"<br>\"", "lineBreak(tag) \"<br/>\"", "lineBreak(tag) \"<BR >\""}},
        {u"</br>", {}},
        {u"<div>x</div>", {}},
        {u"a < b and a <3", {}},
        {u"<!-- note -->", {"comment \"<!-- note -->\""}},
        {u"<!--> <!--->", {"comment \"<!-->\"", "comment \"<!--->\""}},
        {u"<!-- open", {}},
        {u"<a title=\"a>b\">x</a>", {"html(link) \"<a title=\"a>b\">x</a>\""}},
        {u"<b/a>x</b>", {}},
    });
    // In the font element the style attribute wins over the color attribute, giving green rather
    // than blue, and "!important" is not part of the colour name.
    const std::u16string text =
        u"<span style=\"color: red; background-color: #ff0\">x</span><font color=blue style='color:green "
        u"!important'>y</font><a href=\"javascript:x\">z</a>";
    const auto spans = MarkdownInlineScanner::spans(text, platform::wholeRange(text));
    // Fatal on a mismatch, because the lines below index the spans.
    ASSERT_EQ(spans.size(), 3u);
    const auto* span = spans[0].kind.as<MarkdownHTMLStyle>();
    ASSERT_TRUE(span);
    EXPECT_EQ(span->foreground, MarkdownHTMLColor::named("red"));
    // Three-digit colours are widened and scaled to the range 0 to 1, so "#ff0" becomes 1, 1, 0
    // with full opacity.
    EXPECT_EQ(span->background, MarkdownHTMLColor::rgba(1, 1, 0, 1));
    EXPECT_EQ(spans[1].kind.as<MarkdownHTMLStyle>()->foreground, MarkdownHTMLColor::named("green"));
    EXPECT_EQ(spans[2].kind.as<MarkdownHTMLStyle>()->destination, std::nullopt);
    const std::u16string comment = u"<!-- note -->";
    // The spaces inside the comment belong to its content: 4+6 covers " note ".
    EXPECT_EQ(spanTexts(MarkdownInlineScanner::spans(comment, platform::wholeRange(comment))),
              Strings{"comment 0+13 c4+6 m0+4,10+3"});
}

// Pairs come out as they close, so in "***a***" the inner strong comes before the outer emphasis.
// A "~" after the quotes marks a tentative pair, one with a space on the inner side of a marker.
// Strikethrough and highlight need two characters: "~a~" stays plain, and "~~~a~~~" uses only the
// inner two on each side. In "*foo**bar*" the middle run cannot pair with a single star, so it
// stays text inside the emphasis.
TEST(MarkdownInlineScanner, EmphasisPairing) {
    expectRows({
        {u"*a*", {"emphasis \"*a*\""}},
        {u"**a**", {"strong \"**a**\""}},
        {u"***a***", {"strong \"**a**\"", "emphasis \"***a***\""}},
        {u"* a *", {}},
        {u"*a *", {"emphasis \"*a *\" ~"}},
        {u"a*b*c", {"emphasis \"*b*\""}},
        {u"foo_bar_", {}},
        {u"~a~ =a=", {}},
        {u"~~a~~", {"strikethrough \"~~a~~\""}},
        {u"~~~a~~~", {"strikethrough \"~~a~~\""}},
        {u"*foo**bar*", {"emphasis \"*foo**bar*\""}},
        {u"**foo*bar*baz**", {"emphasis \"*bar*\"", "strong \"**foo*bar*baz**\""}},
        {u"*foo**bar**baz*", {"strong \"**bar**\"", "emphasis \"*foo**bar**baz*\""}},
        {u"foo***bar***baz", {"strong \"**bar**\"", "emphasis \"***bar***\""}},
        {u"**a* b*", {"emphasis \"*a*\"", "emphasis \"**a* b*\""}},
        {u"_a_ __a__", {"emphasis \"_a_\"", "strong \"__a__\""}},
        {u"_a__b__c_", {"emphasis \"_a__b__c_\""}},
        {u"==== ****", {}},
        {u"==a==", {"highlight \"==a==\""}},
        {u"== a==", {"highlight \"== a==\" ~"}},
        {u"* item *b*", {"emphasis \"*b*\""}},
    });
    // A colour emoji right after the opener is a marker of its own, 2+2, because it is a surrogate
    // pair. The content, 4+2, then starts with the space.
    const std::u16string colored = u"==\U0001F534 x==";
    const auto spans = MarkdownInlineScanner::spans(colored, platform::wholeRange(colored));
    EXPECT_EQ(spanTexts(spans), Strings{"highlight(red) 0+8 c4+2 m0+2,2+2,6+2"});
    EXPECT_EQ(spans[0].highlightColor(), MarkdownHighlightColor::red);
    // With nothing after it, the emoji is the content itself and sets no colour, so the highlight
    // is never left empty.
    const std::u16string onlyEmoji = u"==\U0001F534==";
    EXPECT_EQ(spanTexts(MarkdownInlineScanner::spans(onlyEmoji, platform::wholeRange(onlyEmoji))),
              Strings{"highlight 0+6 c2+2 m0+2,4+2"});
    // A list marker can still pair tentatively with a run that closes strictly.
    const std::u16string marker = u"* a*";
    EXPECT_EQ(scanLine(marker), Strings{"emphasis \"* a*\" ~"});
}

TEST(MarkdownInlineScanner, ParagraphsPairAcrossLinesOnly) {
    const std::u16string text = u"a *b\nc* `d\ne`";
    const std::vector<Utf16Range> lines{{0, 5}, {5, 6}, {11, 2}};
    // Each range includes its line break. Scanned alone, no line holds both ends of a pair.
    for (const auto line : lines) EXPECT_EQ(spanSummaries(MarkdownInlineScanner::spans(text, line), text), Strings{});
    // Scanned together, the stars pair across the break, but the backticks on the second and third
    // lines do not: a code span stays within one line.
    EXPECT_EQ(spanSummaries(MarkdownInlineScanner::paragraphSpans(text, lines), text), Strings{"emphasis \"*b\nc*\""});
}

TEST(MarkdownInlineScanner, BackslashLineBreaks) {
    const std::u16string text = u"a\\\nb\nc\\\n\nd\\";
    // The break's marker is the backslash at 1, and its content is empty at 2, just before the
    // line feed.
    EXPECT_EQ(spanTexts(MarkdownInlineScanner::spans(text, {0, 3})), Strings{"lineBreak 1+1 c2+0 m1+1"});
    // The scanner looks past the range it is given: the backslash at 6 ends its line, but the next
    // line is empty, so there is nothing to break to.
    EXPECT_EQ(spanTexts(MarkdownInlineScanner::spans(text, {5, 3})), Strings{});  // a blank line follows
    EXPECT_EQ(spanTexts(MarkdownInlineScanner::spans(text, {9, 2})), Strings{});  // end of text
    EXPECT_TRUE(MarkdownInlineScanner::spans(text, {3, 0}).empty());
}

TEST(MarkdownInlineScanner, RangesAreInTheWholeText) {
    const std::u16string text = u"first\nsee *x* [a](b)";
    // Positions count from the start of the text, not of the range. The link at 14 comes before
    // the emphasis at 10, since links are settled before emphasis is paired.
    EXPECT_EQ(spanTexts(MarkdownInlineScanner::spans(text, {6, 14})),
              (Strings{"link(b) 14+6 c15+1 m14+1,16+4", "emphasis 10+3 c11+1 m10+1,12+1"}));
}

TEST(MarkdownInlineScanner, DeepNestingStaysPlainAndFinishes) {
    std::u16string deep;
    // None of these openers is ever closed, so the result must be empty, and the scan must cope
    // with 100,000 of them without running out of stack or time.
    for (int i = 0; i < 100000; ++i) deep += u"^[";
    EXPECT_TRUE(scanLine(deep).empty());
    std::u16string closed;
    // Forty levels must be no fewer than maximumNesting, or the count below could not reach it.
    // Raise this number if the limit ever goes beyond it.
    for (int i = 0; i < 40; ++i) closed += u"^[";
    closed += u"x";
    for (int i = 0; i < 40; ++i) closed += u"]";
    const auto spans = MarkdownInlineScanner::spans(closed, platform::wholeRange(closed));
    EXPECT_EQ(spans.size(), static_cast<std::size_t>(MarkdownInlineScanner::maximumNesting));
}

TEST(MarkdownInlineScanner, UnescapeAndImagePath) {
    // A backslash at the very end has nothing to escape and is dropped.
    EXPECT_EQ(MarkdownInlineScanner::unescape("a\\\\b\\(c\\"), "a\\b(c");
    EXPECT_EQ(MarkdownInlineScanner::unescape("plain"), "plain");
    EXPECT_EQ(MarkdownInlineScanner::imagePath("< a b >"), "a b");
    EXPECT_EQ(MarkdownInlineScanner::imagePath("a%20b"), "a b");
    // Percent escapes are decoded in local paths only; a web address keeps them as written. A "%"
    // without two hex digits after it, as in "100%", is left alone.
    EXPECT_EQ(MarkdownInlineScanner::imagePath("https://x/a%20b"), "https://x/a%20b");
    EXPECT_EQ(MarkdownInlineScanner::imagePath("100%"), "100%");
}

}  // namespace
}  // namespace tovu
