/*
 * Checks which completion, if any, the text around the caret asks for. Each case is a string with
 * its selection drawn in as ‸ or ⟨⟩; marked() splits it into text and selection, the parser finds
 * the code blocks in that same text, and describe() flattens the match to its kind, query and
 * range. Completion items are checked apart from this, by title, subtitle and equality.
 */
#include "CommandText.h"

#include "TovuMarkdown/Commands/MarkdownCompletionContext.h"
#include "TovuMarkdown/Commands/MarkdownCompletionItem.h"
#include "TovuMarkdown/Document/MarkdownDocumentParser.h"
#include "TovuPlatform/text/Utf.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovu {
namespace {

using testing::marked;

std::string describe(const std::optional<MarkdownCompletionContext::Match>& match) {
    if (!match) return "none";
    // Indexed by the numeric value of the kind, so the order here must stay that of the enum.
    static constexpr const char* names[] = {"wikilink", "tag", "fenceLanguage", "reminder", "reminderStep"};
    return std::string(names[static_cast<int>(match->kind)]) + " \"" + platform::toUTF8(match->query) + "\" " +
           std::to_string(match->range.location) + "+" + std::to_string(match->range.length);
}

TEST(MarkdownCompletionContext, Triggers) {
    // What the range covers depends on the kind. Wikilink, tag and fence ranges hold the query
    // alone, a reminder's takes in its "@", and a reminder step's also the parentheses:
    // "(@2026-10-01 14:30)" is 19 units from 3, though the query has 16.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"see [[‸", "wikilink \"\" 6+0"},
        {"see [[No‸", "wikilink \"No\" 6+2"},
        {"[[a]] b‸", "none"},
        {"[[a [b‸", "none"},
        {"see [[No⟨t⟩", "none"},
        {"#‸", "none"},
        {"#t‸", "tag \"t\" 1+1"},
        {"a #tag/sub-1‸", "tag \"tag/sub-1\" 3+9"},
        {"##ab‸", "none"},
        {"a#b‸", "none"},
        {"# b‸", "none"},
        {"(#ok‸", "tag \"ok\" 2+2"},
        {"[#ok‸", "tag \"ok\" 2+2"},
        {"> #ok‸", "tag \"ok\" 3+2"},
        {"#日本‸", "tag \"日本\" 1+2"},
        {"word‸", "none"},
        {"@‸", "reminder \"\" 0+1"},
        {"call @‸", "reminder \"\" 5+1"},
        {"mail a@b‸", "none"},
        {"x @ b‸", "none"},
        {"x @fri 9‸", "reminder \"fri 9\" 2+6"},
        {"x @fri  9‸", "none"},
        {"x @fri.‸", "none"},
        {"@aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa‸", "none"},
        {"@aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa‸", "reminder \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\" 0+41"},
        {"(@fri‸", "none"},
        {"do (@2026-10-01 14:30‸)", "reminderStep \"2026-10-01 14:30\" 3+19"},
        {"do (@2026-02-30‸)", "none"},
        {"do (@‸)", "none"},
        {"do (@2026-10-01)‸", "none"},
        {"```sw‸\ncode\n```", "fenceLanguage \"sw\" 3+2"},
        {"```s‸w\ncode\n```", "none"},
        {"```[[x‸\n```", "fenceLanguage \"[[x\" 3+3"},
        {"```a b‸\n```", "none"},
        {"text [[x‸ ```", "wikilink \"x\" 7+1"},
    };
    for (const auto& [written, expected] : cases) {
        const auto input = marked(written);
        const auto blocks = MarkdownDocumentParser::codeBlocks(input.text);
        EXPECT_EQ(describe(MarkdownCompletionContext::match(input.text, input.selection, blocks)), expected) << written;
    }
    // A caret at 3 lies past the end of a text of two units and gives no match.
    EXPECT_EQ(MarkdownCompletionContext::match(u"ab", {3, 0}, {}), std::nullopt);
}

TEST(MarkdownCompletionItem, TitleDefaultsToTheText) {
    const MarkdownCompletionItem plain("Note");
    EXPECT_EQ(plain.title, "Note");
    EXPECT_FALSE(plain.hasSubtitle());
    // An empty subtitle, as here, counts as having none.
    const MarkdownCompletionItem step("", "Done", "", MarkdownCompletionItem::Action::finish);
    EXPECT_EQ(step.title, "Done");
    EXPECT_FALSE(step.hasSubtitle());
    EXPECT_NE(step, MarkdownCompletionItem("", "Done"));
    EXPECT_TRUE(MarkdownCompletionItem("a", std::nullopt, "b").hasSubtitle());
}

}  // namespace
}  // namespace tovu
