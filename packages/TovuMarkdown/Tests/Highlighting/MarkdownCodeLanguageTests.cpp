/*
 * Pins the language menu to literal tables: its order, highlight flags, titles and search ranking.
 * The flags are also compared with MarkdownCodeHighlighter::canHighlight, so a language added to
 * the menu without a grammar, or the reverse, fails here. The tests use static functions with no
 * set-up and can run in any order.
 */
#include "TovuMarkdown/Highlighting/MarkdownCodeHighlighter.h"
#include "TovuMarkdown/Highlighting/MarkdownCodeLanguage.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

std::vector<std::string> names(const std::vector<MarkdownCodeLanguage::Entry>& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries) out.push_back(entry.name);
    return out;
}

TEST(MarkdownCodeLanguageTests, listsTheLanguagesInMenuOrderWithTheirHighlightFlags) {
    // "html" is not among these although the lexer has no grammar for it: tree-sitter parses it,
    // and either route counts as highlighted.
    const std::vector<std::string> plain{"diff", "makefile", "markdown", "php", "xml"};
    const auto& all = MarkdownCodeLanguage::all();
    EXPECT_EQ(names(all),
              (std::vector<std::string>{"bash",  "c",    "cpp",        "csharp", "css",    "diff",     "go",
                                        "html",  "java", "javascript", "json",   "kotlin", "makefile", "markdown",
                                        "objc",  "php",  "python",     "ruby",   "rust",   "shell",    "sql",
                                        "swift", "toml", "typescript", "xml",    "yaml"}));
    for (const auto& entry : all) {
        const bool expected = std::find(plain.begin(), plain.end(), entry.name) == plain.end();
        EXPECT_EQ(entry.isHighlighted, expected) << entry.name;
        EXPECT_EQ(entry.isHighlighted, MarkdownCodeHighlighter::canHighlight(entry.name)) << entry.name;
    }
    EXPECT_EQ(MarkdownCodeLanguage::title("cpp"), "C++");
    EXPECT_EQ(MarkdownCodeLanguage::title("objc"), "Objective-C");
}

TEST(MarkdownCodeLanguageTests, matchesNamesThenTitlePrefixesThenTitleParts) {
    // Expected lists follow rank, not the alphabet. "j" gives the three names that start with it
    // and then objc, whose title "Objective-C" merely contains it; "sh" puts shell before bash. "
    // c" finds nothing because the query is not trimmed.
    const std::pair<std::string_view, std::vector<std::string>> cases[] = {
        {"j", {"java", "javascript", "json", "objc"}},
        {"J", {"java", "javascript", "json", "objc"}},
        {"script", {"javascript", "typescript"}},
        {"c+", {"cpp"}},
        {"c#", {"csharp"}},
        {"sh", {"shell", "bash"}},
        {"zz", {}},
        {" c", {}},
    };
    for (const auto& [query, expected] : cases)
        EXPECT_EQ(names(MarkdownCodeLanguage::matching(query)), expected) << query;
    EXPECT_EQ(MarkdownCodeLanguage::matching(""), MarkdownCodeLanguage::all());
}

TEST(MarkdownCodeLanguageTests, titlesIgnoreCaseButNotAliases) {
    // An unknown name comes back with its own letter case, and so does "js", which the highlighter
    // knows as an alias but the menu does not.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"CPP", "C++"}, {"haskell", "haskell"},       {"Haskell", "Haskell"},
        {"js", "js"},   {"TypeScript", "TypeScript"}, {"", ""},
    };
    for (const auto& [name, title] : cases) EXPECT_EQ(MarkdownCodeLanguage::title(name), title) << name;
    EXPECT_TRUE(MarkdownCodeHighlighter::canHighlight("html"));
    EXPECT_TRUE(MarkdownCodeHighlighter::canHighlight("TSX"));
    EXPECT_FALSE(MarkdownCodeHighlighter::canHighlight("diff"));
    EXPECT_FALSE(MarkdownCodeHighlighter::canHighlight(std::nullopt));
}

}  // namespace
}  // namespace tovu
