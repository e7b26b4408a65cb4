#include "TovuMarkdown/Document/MarkdownDocumentParser.h"
#include "TovuMarkdown/Document/MarkdownDocumentStructure.h"

#include "../Support/SpanText.h"

#include "TovuMarkdown/Model/MarkdownEmbedKind.h"
#include "TovuMarkdown/Model/MarkdownLinkDestination.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/PeakResident.h"

#include <gtest/gtest.h>

#include <time.h>

#include <functional>
#include <set>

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
        {"> [!note] Title\n> body",
         {"callout(note|Title|opening) \"> [!note] Title\n\"", "callout(note|Title|closing) \"> body\""}},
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
    EXPECT_EQ(parsed("%%\n# h *a*\n%%\n"),
              (Strings{"comment \"%%\n# h *a*\n%%\n\"", "heading(1) \"# h *a*\n\"", "emphasis \"*a*\""}));
    EXPECT_EQ(parsed("```\n# h *a*\n```\n"), Strings{"codeBlock \"```\n# h *a*\n```\n\""});
    EXPECT_EQ(parsed("```Swift\nx\n```"), Strings{"codeBlock(Swift) \"```Swift\nx\n```\""});
    EXPECT_EQ(parsed("```RichLink\nnot a card\n```\n"),
              Strings{"codeBlock(RichLink) \"```RichLink\nnot a card\n```\n\""});
    EXPECT_EQ(parsed("```richlink\nurl: \"https://a.example\"\ntitle: \"A\"\n```\n"),
              Strings{"richLink(https://a.example) \"```richlink\nurl: \"https://a.example\"\ntitle: \"A\"\n```\n\""});
    EXPECT_EQ(parsed("$$\nx\n$$\n"), Strings{"mathBlock \"$$\nx\n$$\n\""});
    EXPECT_EQ(parsed("---\na: #b\n---\n#c"), (Strings{"frontMatter \"---\na: #b\n---\n\"", "tag(c) \"#c\""}));
}

TEST(MarkdownDocumentParser, TablesParagraphsAndRanges) {
    const std::u16string table = u"| a | *b* |\n|---|:-:|\n| 1 | 2 |\n";
    EXPECT_EQ(
        spanTexts(P::parse(table)),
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

TEST(MarkdownDocumentParser, TablesEndBeforeCodeAndMathsBlocks) {
    // Rows of a table's run that lie in a fenced block are code, not rows, and a block's closing
    // line is no header for a delimiter row after it.
    EXPECT_EQ(parsed("| a | b |\n|---|---|\n| 1 | 2 |\n```sh | x\necho | y\n```\n"),
              (Strings{"tableRow(header) \"| a | b |\n\"", "tableRow(delimiter) \"|---|---|\n\"",
                       "tableRow(body) \"| 1 | 2 |\n\"", "codeBlock(sh | x) \"```sh | x\necho | y\n```\n\""}));
    EXPECT_EQ(parsed("$$\na\n| b $$\n|---|\n"), Strings{"mathBlock \"$$\na\n| b $$\n\""});
    // The table after a block still reads as one.
    EXPECT_EQ(parsed("```\n| x |\n```\n| a |\n|---|\n"),
              (Strings{"codeBlock \"```\n| x |\n```\n\"", "tableRow(header) \"| a |\n\"",
                       "tableRow(delimiter) \"|---|\n\""}));
}

// The spans of the whole parse that meet the range.
Strings restricted(const std::u16string& text, Utf16Range range) {
    std::vector<MarkdownSpan> spans;
    for (auto& span : P::parse(text)) {
        if (span.range.meets(range)) spans.push_back(std::move(span));
    }
    return spanTexts(spans);
}

// The parse of each paragraph with the blocks the document structure hands out for it, as the
// styler restyles what an edit touched.
void expectParagraphParsesEqualTheWholeParse(const std::u16string& text) {
    MarkdownDocumentStructure structure;
    structure.reset(text);
    for (int64_t p = 0; p < static_cast<int64_t>(text.size());) {
        const Utf16Range paragraph = platform::paragraphRange(text, {p, 0});
        const MarkdownBlocks blocks = structure.blocks(paragraph);
        EXPECT_EQ(spanTexts(P::parse(text, paragraph, &blocks)), restricted(text, paragraph)) << "paragraph at " << p;
        p = paragraph.end();
    }
}

TEST(MarkdownDocumentParser, RangeParsesWithTheBlocksOfTheRangeEqualTheWholeParse) {
    const char* const texts[] = {
        // A paragraph walk that leaves the range must not take a maths block's lines above it...
        "$$\na*b\nc $$\nd* e\n",
        "```\na*b\n```\nd* e\n",
        // ... nor those of a block below it, also one opened by indented dollars.
        "a *b\n    $$\nc* d\n$$\n",
        "a *b\n$$\nc* d\n$$\n",
        // A table whose header would lie in a block above the range.
        "$$\n| a | b $$\n|---|---|\n| 1 | 2 |\n",
        "x\n| a |\n```sh | y\n|---|\n```\n",
    };
    for (const char* utf8 : texts) {
        SCOPED_TRACE(utf8);
        expectParagraphParsesEqualTheWholeParse(platform::toUTF16(utf8));
    }
    EXPECT_EQ(parsed("$$\na*b\nc $$\nd* e\n"), Strings{"mathBlock \"$$\na*b\nc $$\n\""});
}

TEST(MarkdownDocumentParser, LineSeparatorsStayInsideTheirLine) {
    // Shift+Return puts a line separator inside a paragraph: tables, blocks and quotes read lines
    // as the parser walks them, so the separator never starts a row, a fence or a quote line.
    const std::u16string afterSeparator = u"p\u2028| a | b |\n|---|---|\n";
    EXPECT_EQ(spanSummaries(P::parse(afterSeparator), afterSeparator), Strings{});
    expectParagraphParsesEqualTheWholeParse(afterSeparator);
    const std::u16string row = u"| a | b |\n|---|---|\n| 1\u20282 | 3 |\n";
    EXPECT_EQ(spanSummaries(P::parse(row), row),
              (Strings{"tableRow(header) \"| a | b |\n\"", "tableRow(delimiter) \"|---|---|\n\"",
                       "tableRow(body) \"| 1\u20282 | 3 |\n\""}));
    const std::u16string fence = u"a\u2028```\n*b*\n";
    EXPECT_TRUE(P::blocks(fence).isEmpty());
    EXPECT_EQ(spanSummaries(P::parse(fence), fence), Strings{"emphasis \"*b*\""});
    const std::u16string callout = u"> [!note] T\u2028more\n> b\n";
    EXPECT_EQ(spanSummaries(P::parse(callout), callout),
              (Strings{"callout(note|T\u2028more|opening) \"> [!note] T\u2028more\n\"",
                       "callout(note|T\u2028more|closing) \"> b\n\""}));
    for (const auto& text : {afterSeparator, row, fence, callout}) expectParagraphParsesEqualTheWholeParse(text);
}

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The best of three CPU times of a whole parse.
double parseSeconds(const std::u16string& text) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const double start = cpuSeconds();
        const auto spans = P::parse(text);
        best = std::min(best, cpuSeconds() - start);
        EXPECT_FALSE(spans.empty());
    }
    return best;
}

TEST(MarkdownDocumentParser, LongRunsOfOneKindParseInLinearTime) {
    // Ten times the text may take well under a hundred times the time: every run of quote lines,
    // callout lines and plain lines is walked once, not once per line.
    const auto repeated = [](std::u16string_view head, std::u16string_view line, std::size_t size) {
        std::u16string text(head);
        while (text.size() < size) text += line;
        return text;
    };
    struct Pattern {
        const char* name;
        std::u16string_view head, line;
    };
    const Pattern patterns[] = {
        {"quotes", u"", u"> a *b*\n"},
        {"callout", u"> [!note] Title\n", u"> line *b*\n"},
        {"plain lines", u"", u"<!-- a *b* #t\n"},
    };
    for (const auto& pattern : patterns) {
        SCOPED_TRACE(pattern.name);
        const double small = parseSeconds(repeated(pattern.head, pattern.line, 10'000));
        const double large = parseSeconds(repeated(pattern.head, pattern.line, 100'000));
        EXPECT_LT(large, 30 * std::max(small, 1e-4)) << small << " s for 10 KB, " << large << " s for 100 KB";
    }
}

TEST(MarkdownDocumentParser, SortingKeepsAppendOrderForEqualRanges) {
    std::vector<MarkdownSpan> spans{
        {MarkdownSpanKind::plain(MarkdownSpanKind::Case::emphasis), {2, 3}, {}, {}, false},
        {MarkdownSpanKind::plain(MarkdownSpanKind::Case::strong), {2, 5}, {}, {}, false},
        {MarkdownSpanKind::plain(MarkdownSpanKind::Case::comment), {2, 3}, {}, {}, false},
        {MarkdownSpanKind::plain(MarkdownSpanKind::Case::escape), {0, 1}, {}, {}, false},
    };
    sortSpans(spans);
    EXPECT_EQ(spanTexts(spans),
              (Strings{"escape 0+1 c0+0 m", "strong 2+5 c0+0 m", "emphasis 2+3 c0+0 m", "comment 2+3 c0+0 m"}));
}

TEST(MarkdownDocumentParser, MathBlockTeX) {
    const std::u16string text = u"$$ a\nb\nc $$\n";
    const auto spans = P::parse(text);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(P::mathBlockTeX(spans[0], text), "a\nb\nc");
    EXPECT_EQ(P::mathBlockTeX(
                  MarkdownSpan{MarkdownSpanKind::plain(MarkdownSpanKind::Case::mathBlock), {}, {}, {}, false}, text),
              "");
}

TEST(MarkdownDocumentParser, References) {
    const auto refs = P::references(
        u"[[Note]] and [[note]] #Tag #tag [same](#Heading) [other](Other%20Note.md#Part) [site](https://x.org)\n"
        u"![[photo.png]] ![[Idea]] ![](https://x.org/page) ![[Sub/Topic#Section]]");
    EXPECT_EQ(refs.links, (Strings{"Note", "Other Note#Part", "Idea", "Sub/Topic#Section"}));
    EXPECT_EQ(refs.tags, Strings{"Tag"});
    EXPECT_EQ(refs.embeds, (Strings{"photo.png", "Idea", "https://x.org/page", "Sub/Topic#Section"}));
}

// A long note's references, read a stretch of lines at a time, are those of its whole parse, in
// the same order, with code, maths and comment blocks that run across stretches still left out;
// and reading them holds less than the text at any moment.
TEST(MarkdownDocumentParser, ReferencesOfALongNoteAreThoseOfItsWholeParse) {
    std::string note = "---\ntags: [front]\n---\n";
    // A block of many lines between two delimiter lines, long enough that some run across a stretch.
    const auto block = [&](const std::string& delimiter, const std::string& line, int lines) {
        note += delimiter + "\n";
        for (int each = 0; each < lines; ++each) note += line + "\n";
        note += delimiter + "\n\n";
    };
    for (int i = 0; note.size() < 3'000'000; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 7) {
            case 0:
                note += "Prose with [[Note " + n + "]] and #tag" + n + " and [a link](Other%20" + n + ".md).\n\n";
                break;
            case 1:
                block("```", "[[Inside " + n + "]] #inside" + n, 300);
                break;
            case 2:
                note += "| a | b |\n|---|---|\n| ![[photo" + n + ".png]] | [[Cell " + n + "]] |\n\n";
                break;
            case 3:
                block("%%", "[[Hidden " + n + "]] #hidden" + n + " words", 120);
                break;
            case 4:
                block("$$", "x_" + n + " + [[Maths " + n + "]]", 120);
                break;
            case 5:
                note += "> [!note] A callout with ![[Embedded " + n + "]]\n> and #quoted" + n + "\n\n";
                break;
            default:
                note += "- [[note " + std::to_string(i - 6) + "]] again, #TAG" + std::to_string(i - 6) + "\n";
        }
    }
    const std::u16string text = platform::toUTF16(note);
    // First, while the heap holds nothing freed that the reading could take again unseen.
    const long before = testing::peakResidentKiB(true);
    const auto read = P::references(text);
    const double held = static_cast<double>(testing::peakResidentKiB(false) - before) * 1024 /
                        static_cast<double>(text.size() * sizeof(char16_t));
    MarkdownNoteReferences whole;
    std::set<std::string> links, tags, embeds;
    const auto add = [](Strings& list, std::set<std::string>& seen, const std::string& value) {
        if (seen.insert(platform::lowercased(value)).second) list.push_back(value);
    };
    for (const auto& span : P::parse(text)) {
        using Case = MarkdownSpanKind::Case;
        if (const auto* link = span.kind.as<MarkdownSpanKind::Link>(); link && span.kind.kind == Case::link) {
            const auto target = MarkdownLinkDestination::noteLink(link->destination);
            if (target && !target->starts_with('#')) add(whole.links, links, *target);
        } else if (const auto* image = span.kind.as<MarkdownSpanKind::Image>()) {
            add(whole.embeds, embeds, image->source);
            if (MarkdownEmbedKinds::of(image->source) == MarkdownEmbedKind::note)
                add(whole.links, links, image->source);
        } else if (const auto* wikilink = span.kind.as<MarkdownSpanKind::Wikilink>()) {
            add(whole.links, links, wikilink->target);
        } else if (const auto* tag = span.kind.as<MarkdownSpanKind::Tag>()) {
            add(whole.tags, tags, tag->name);
        }
    }
    ASSERT_GT(whole.links.size(), 1000u);
    ASSERT_GT(whole.tags.size(), 300u);
    ASSERT_GT(whole.embeds.size(), 300u);

    EXPECT_EQ(read.links, whole.links);
    EXPECT_EQ(read.tags, whole.tags);
    EXPECT_EQ(read.embeds, whole.embeds);
    for (const auto& link : read.links) EXPECT_EQ(link.find("Inside"), std::string::npos) << link;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The whole text's spans held at once came to more than the text here (ten times it in prose).
    EXPECT_LT(held, 0.6) << "texts' worth held at once while reading the references";
#else
    (void)held;
#endif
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
