#include "TovuMarkdown/Document/MarkdownInlineText.h"

#include "TovuTestSupport/Slowdown.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tovu {
namespace {

using platform::Utf16Range;

using IntentKind = MarkdownAttributedText::Intent::Kind;

TEST(MarkdownInlineText, RewritesAndParses) {
    struct Row {
        const char* text;
        const char* plain;
    };
    const Row rows[] = {
        {"Plain title", "Plain title"},
        {"A **bold** title", "A bold title"},
        {"[[Note|Shown]] later", "Shown later"},
        {"![[photo.png]]", "photo.png"},
        {"[[a_b]]", "a_b"},
        {"Title %% hidden %%", "Title"},
        {"a %%x%% b", "a b"},
        {"Title %% a\nb %%", "Title %% a\nb %%"},
        {"<u>x</u>", "x"},
        {"a<br>b", "a b"},
        {"a<BR/>b", "a b"},
        {"<div>x</div>", "<div>x</div>"},
        {"==\U0001F534x==", "x"},
        {"==\U0001F534 x==", "\U0001F534 x"},
        {"%% only %%", "%% only %%"},
        {"`code` and *em*", "code and em"},
        {"  # not a heading  ", "  # not a heading  "},
        {"1. not a list", "1. not a list"},
        {"> not a quote", "> not a quote"},
        {"a  \nb", "a  \nb"},
        {"&amp; \\*x\\*", "& *x*"},
    };
    for (const auto& row : rows) EXPECT_EQ(MarkdownInlineText::plain(row.text), row.plain) << row.text;

    const auto bold = MarkdownInlineText::attributed("A **bold** title");
    ASSERT_EQ(bold.runs.size(), 1u);
    EXPECT_EQ(bold.runs[0].range, (Utf16Range{2, 4}));
    EXPECT_TRUE(bold.runs[0].has(IntentKind::strong));
    EXPECT_EQ(MarkdownInlineText::attributed("~~gone~~ [a](https://x.org)").html(),
              "<del>gone</del> <a href=\"https://x.org\">a</a>");
    EXPECT_EQ(MarkdownInlineText::attributed("***a***").html(), "<em><strong>a</strong></em>");
    EXPECT_EQ(MarkdownInlineText::attributed("*a\nb*").html(), "<em>a\nb</em>");
}

// Every unclosed "<!--" sends the comment expression to the end of the text and back, so on this
// text it runs out of time: that step is skipped and the text keeps its comment, while the steps
// after it still rewrite, on a busy machine too (the limits count processor time). Nothing waits
// longer than the expressions' time limits, or their wall-clock backstop on a busy machine.
TEST(MarkdownInlineText, ARewriteThatRunsOutOfTimeIsSkipped) {
    std::string openers;
    for (int i = 0; i < 100000; ++i) openers += "<!--";
    const auto start = std::chrono::steady_clock::now();
    const std::string rewritten = MarkdownInlineText::replacingObsidianSyntax(openers + "%%x%% a<br>b ==c==");
    EXPECT_LT(std::chrono::steady_clock::now() - start, testing::scaled(std::chrono::seconds(10)));
    EXPECT_EQ(rewritten, openers + "%%x%% a b c");
    // The same comment without the hostile openers is removed.
    EXPECT_EQ(MarkdownInlineText::replacingObsidianSyntax("%%x%% a<br>b ==c=="), "a b c");
}

}  // namespace
}  // namespace tovu
