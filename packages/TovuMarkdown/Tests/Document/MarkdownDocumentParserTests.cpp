#include "TovuMarkdown/Document/MarkdownDocumentParser.h"

#include "../Support/SpanText.h"

#include "TovuPlatform/text/Utf.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using P = MarkdownDocumentParser;
using Strings = std::vector<std::string>;
using testing::spanSummaries;
using testing::spanTexts;

Strings parsed(std::string_view utf8, std::optional<Utf16Range> range = std::nullopt) {
    const std::u16string text = platform::toUTF16(utf8);
    return spanSummaries(P::parse(text, range), text);
}

TEST(MarkdownDocumentParser, EmptyRangesGiveNothing) {
    EXPECT_TRUE(P::parse(u"").empty());
    EXPECT_TRUE(P::parse(u"# a", Utf16Range{1, 0}).empty());
    EXPECT_TRUE(P::parse(u"# a", Utf16Range{10, 5}).empty());
}

TEST(MarkdownDocumentParser, LineConstructs) {
    struct Row {
        const char* text;
        Strings spans;
    };
    const Row rows[] = {
        {"####### a", {}},
        {"#word", {"tag(word) \"#word\""}},
        {"# \n", {"heading(1) \"# \n\""}},
        {" # a", {}},
        {"  - item", {"bullet \"  - item\""}},
        {"1) item", {}},
        {"12. item", {"bullet \"12. item\""}},
        {"- - -", {"horizontalRule \"- - -\""}},
        {" ***", {"horizontalRule \" ***\""}},
        {"    ---", {}},
        {"-*-", {}},
        {"--", {}},
        {"> quote *a*", {"blockquote \"> quote *a*\"", "emphasis \"*a*\""}},
        {"> [!note] Title\n> body", {"callout(note|Title|opening) \"> [!note] Title\n\"", "callout(note|Title|closing) \"> body\""}},
        {"> [!tip]", {"callout(tip|-|opening|closing) \"> [!tip]\""}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parsed(row.text), row.spans);
    }
    const std::u16string heading = u"## Title\n";
    EXPECT_EQ(spanTexts(P::parse(heading)), Strings{"heading(2) 0+9 c3+6 m0+3"});
    const std::u16string rule = u"* * *  \n";
    EXPECT_EQ(spanTexts(P::parse(rule)), Strings{"horizontalRule 0+8 c5+0 m0+5"});
}

TEST(MarkdownDocumentParser, BlocksAndWhatTheyHide) {
    EXPECT_EQ(parsed("%%\n# h *a*\n%%\n"), (Strings{"comment \"%%\n# h *a*\n%%\n\"", "heading(1) \"# h *a*\n\"",
                                                   "emphasis \"*a*\""}));
    EXPECT_EQ(parsed("```\n# h *a*\n```\n"), Strings{"codeBlock \"```\n# h *a*\n```\n\""});
    EXPECT_EQ(parsed("```Swift\nx\n```"), Strings{"codeBlock(Swift) \"```Swift\nx\n```\""});
    EXPECT_EQ(parsed("```RichLink\nnot a card\n```\n"), Strings{"codeBlock(RichLink) \"```RichLink\nnot a card\n```\n\""});
    EXPECT_EQ(parsed("```richlink\nurl: \"https://a.example\"\ntitle: \"A\"\n```\n"),
              Strings{"richLink(https://a.example) \"```richlink\nurl: \"https://a.example\"\ntitle: \"A\"\n```\n\""});
    EXPECT_EQ(parsed("$$\nx\n$$\n"), Strings{"mathBlock \"$$\nx\n$$\n\""});
    EXPECT_EQ(parsed("---\na: #b\n---\n#c"), (Strings{"frontMatter \"---\na: #b\n---\n\"", "tag(c) \"#c\""}));
}

TEST(MarkdownDocumentParser, TablesParagraphsAndRanges) {
    const std::u16string table = u"| a | *b* |\n|---|:-:|\n| 1 | 2 |\n";
    EXPECT_EQ(spanTexts(P::parse(table)),
              (Strings{"tableRow(header) 0+12 c0+12 m0+1,4+1,10+1", "emphasis 6+3 c7+1 m6+1,8+1",
                       "tableRow(delimiter) 12+10 c12+10 m12+1,16+1,20+1", "tableRow(body) 22+10 c22+10 m22+1,26+1,30+1"}));
    // Emphasis pairs across the lines of a plain paragraph.
    EXPECT_EQ(parsed("a *b\nc* d\n\ne"), Strings{"emphasis \"*b\nc*\""});
    // A parse range that starts inside a line sees only that part of it.
    EXPECT_EQ(parsed("# a\n", Utf16Range{1, 3}), Strings{});
    EXPECT_EQ(parsed("x *a* *b*", Utf16Range{5, 4}), Strings{"emphasis \"*b*\""});

    std::string paragraph;
    for (int i = 0; i < 33; ++i) paragraph += i % 2 ? "c* d\n" : "a *b\n";
    // 33 lines are parsed one by one: no pair crosses a line.
    EXPECT_TRUE(parsed(paragraph).empty());
    std::string shorter;
    for (int i = 0; i < 32; ++i) shorter += i % 2 ? "c* d\n" : "a *b\n";
    EXPECT_EQ(parsed(shorter).size(), 16u);
}

TEST(MarkdownDocumentParser, SortingKeepsAppendOrderForEqualRanges) {
    std::vector<MarkdownSpan> spans{
        {MarkdownSpanKind::plain(MarkdownSpanKind::Case::emphasis), {2, 3}, {}, {}, false},
        {MarkdownSpanKind::plain(MarkdownSpanKind::Case::strong), {2, 5}, {}, {}, false},
        {MarkdownSpanKind::plain(MarkdownSpanKind::Case::comment), {2, 3}, {}, {}, false},
        {MarkdownSpanKind::plain(MarkdownSpanKind::Case::escape), {0, 1}, {}, {}, false},
    };
    sortSpans(spans);
    EXPECT_EQ(spanTexts(spans), (Strings{"escape 0+1 c0+0 m", "strong 2+5 c0+0 m", "emphasis 2+3 c0+0 m", "comment 2+3 c0+0 m"}));
}

TEST(MarkdownDocumentParser, MathBlockTeX) {
    const std::u16string text = u"$$ a\nb\nc $$\n";
    const auto spans = P::parse(text);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(P::mathBlockTeX(spans[0], text), "a\nb\nc");
    EXPECT_EQ(P::mathBlockTeX(MarkdownSpan{MarkdownSpanKind::plain(MarkdownSpanKind::Case::mathBlock), {}, {}, {}, false}, text), "");
}

TEST(MarkdownDocumentParser, References) {
    const auto refs = P::references(
        u"[[Note]] and [[note]] #Tag #tag [same](#Heading) [other](Other%20Note.md#Part) [site](https://x.org)\n"
        u"![[photo.png]] ![[Idea]] ![](https://x.org/page) ![[Sub/Topic#Section]]");
    EXPECT_EQ(refs.links, (Strings{"Note", "Other Note#Part", "Idea", "Sub/Topic#Section"}));
    EXPECT_EQ(refs.tags, Strings{"Tag"});
    EXPECT_EQ(refs.embeds, (Strings{"photo.png", "Idea", "https://x.org/page", "Sub/Topic#Section"}));
}

TEST(MarkdownDocumentParser, PlainParagraph) {
    const std::u16string text = u"# h\na\nb\n\nc";
    const auto lines = P::plainParagraph({4, 2}, text, {}, std::nullopt, false);
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines, (std::vector<Utf16Range>{{4, 2}, {6, 2}}));
    EXPECT_FALSE(P::plainParagraph({0, 4}, text, {}, std::nullopt, false));
}

}  // namespace
}  // namespace tovu
