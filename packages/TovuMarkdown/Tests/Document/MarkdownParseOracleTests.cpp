#include "TovuMarkdown/Document/MarkdownDocumentParser.h"

#include "../Support/SpanText.h"

#include <gtest/gtest.h>

#include <random>

namespace tovu {
namespace {

// Generated notes mixing every block and inline construct, line endings of each kind.
std::u16string generatedNote(std::mt19937& random) {
    static const std::vector<std::u16string> lines{
        u"# Heading *a*", u"- item **b** [[Link|x]]", u"> quote #tag", u"> [!note] Title", u"> body", u"| a | b |", u"|---|---|",
        u"| 1 | *2* |", u"```js", u"code *x*", u"```", u"$$", u"x^2", u"%%", u"hidden *y*", u"plain *emphasis", u"continued* text",
        u"", u"   ", u"---", u"a [^1] and ^[inline]", u"[^1]: definition", u"text with $x$ and `code`", u"<b>bold</b> <!-- c -->",
        u"***", u"1. first", u"==mark== ~~gone~~"};
    static const std::vector<std::u16string> endings{u"\n", u"\n", u"\n", u"\r\n", u"\r", u"\u2029"};
    std::u16string text;
    if (random() % 5 == 0) text += u"---\nkey: value\n---\n";
    const int count = static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) text += lines[random() % lines.size()] + endings[random() % endings.size()];
    return text;
}

TEST(MarkdownParseOracle, LineAlignedRangesEqualTheWholeParseRestricted) {
    std::mt19937 random(9);
    for (int round = 0; round < 2000; ++round) {
        const std::u16string text = generatedNote(random);
        if (text.empty()) continue;
        const auto whole = MarkdownDocumentParser::parse(text);
        const auto length = static_cast<int64_t>(text.size());
        const int64_t a = platform::paragraphRange(text, {static_cast<int64_t>(random() % length), 0}).location;
        const int64_t b = platform::paragraphRange(text, {static_cast<int64_t>(random() % length), 0}).end();
        const Utf16Range range = platform::rangeFromBounds(std::min(a, b), std::max(a, b));
        if (range.length == 0) continue;
        std::vector<MarkdownSpan> restricted;
        for (const auto& span : whole) {
            if (span.range.meets(range)) restricted.push_back(span);
        }
        const auto part = MarkdownDocumentParser::parse(text, range);
        ASSERT_EQ(testing::spanTexts(part), testing::spanTexts(restricted)) << "round " << round;
    }
}

}  // namespace
}  // namespace tovu
