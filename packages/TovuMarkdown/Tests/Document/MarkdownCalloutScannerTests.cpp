/*
 * Checks how a quote's first line declares a callout, how far the callout reaches, and which
 * brackets count as task checkboxes. The callout scanner takes any offset in the text and works
 * out the surrounding quote block itself, so callers need not know where it starts. The checkbox
 * test is given the bracket's offset and judges it by what precedes it on the line.
 */
#include "TovuMarkdown/Document/MarkdownCalloutScanner.h"

#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/Utf16Text.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using tovu::testing::u;

TEST(MarkdownCalloutScanner, Declarations) {
    struct Row {
        const char* text;
        std::optional<std::string> kind;
        std::optional<std::string> title;
    };
    // The kind is lowercased and may hold accents or a hyphen, but not be empty or contain a
    // space. Several spaces may follow the quote sign, a tab may not. A declaration on the quote's
    // second line does not count, and a missing title is an empty optional, not an empty string.
    const Row rows[] = {
        {"> [!NOTE] Read this", "note", "Read this"},  {"> [!tip]", "tip", std::nullopt},
        {"> [!warning]- Hidden", "warning", "Hidden"}, {">[!note]", "note", std::nullopt},
        {">    [!note]", "note", std::nullopt},        {"> \t[!note]", std::nullopt, std::nullopt},
        {"> [!]", std::nullopt, std::nullopt},         {"> [!a b]", std::nullopt, std::nullopt},
        {"> [!note", std::nullopt, std::nullopt},      {"> [!\u00e9t\u00e9]", "\u00e9t\u00e9", std::nullopt},
        {"> [!my-kind]", "my-kind", std::nullopt},     {"> plain\n> [!note]", std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const auto callout = MarkdownCalloutScanner::callout(0, u(row.text));
        // Stops here on a mismatch, since the row's kind is read below.
        ASSERT_EQ(callout.has_value(), row.kind.has_value());
        if (callout) {
            EXPECT_EQ(callout->kind, *row.kind);
            EXPECT_EQ(callout->title, row.title);
        }
    }
    const auto folded = MarkdownCalloutScanner::callout(0, u("> [!warning]- Hidden"));
    // The closing part holds the bracket, the fold sign and the space after it, 11 to 14, so the
    // title starts right where the marker range ends.
    EXPECT_EQ(folded->bracketRanges, (std::vector<Utf16Range>{{2, 2}, {11, 3}}));
    EXPECT_EQ(folded->markerRange, (Utf16Range{2, 12}));
}

TEST(MarkdownCalloutScanner, BlocksFromAnyLine) {
    const std::u16string text = u("x\n> [!note]\n> a\n> b\n> c\n\n> d\n");
    const auto first = MarkdownCalloutScanner::callout(2, text);
    // Offset 16 is the start of the "> b" line. The scanner goes back to the declaration, and the
    // result equals the one found from the first line, ending at 24 before the blank line.
    const auto third = MarkdownCalloutScanner::callout(16, text);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, third);
    EXPECT_EQ(first->range, (Utf16Range{2, 22}));
    EXPECT_EQ(first->declarationRange, (Utf16Range{2, 10}));
    EXPECT_FALSE(MarkdownCalloutScanner::callout(26, text));  // after a blank line
    EXPECT_FALSE(MarkdownCalloutScanner::callout(0, u""));
}

TEST(MarkdownCheckboxHitTest, TaskTokens) {
    struct Row {
        const char* line;
        bool isTask;
    };
    // Only indentation, quote signs and one list marker with a space may stand before the bracket.
    // A number counts as a marker with a full stop or a parenthesis, a letter does not.
    const Row rows[] = {
        {"- [ ]", true},     {"* [ ]", true},    {"+ [ ]", true},     {"12. [ ]", true},
        {"3) [ ]", true},    {"   - [ ]", true}, {"> > - [ ]", true}, {"-[ ]", false},
        {"word [ ]", false}, {"a. [ ]", false},  {"- x [ ]", false},
    };
    for (const auto& row : rows) {
        const std::u16string text = u(row.line);
        const auto token = static_cast<int64_t>(text.find(u'['));
        EXPECT_EQ(MarkdownCheckboxHitTest::isTaskToken(token, 0, text), row.isTask) << row.line;
    }
}

}  // namespace
}  // namespace tovu
