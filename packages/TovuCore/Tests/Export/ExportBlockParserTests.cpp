/*
 * Parses short Markdown bodies into block trees and compares each tree's written form with an
 * expected string. A case runs from expectParses into parsed, which splits the body into lines,
 * removes comments, parses the blocks, checks the tree's invariants and writes it out. A new
 * parser is built for each body, so no case sees state left by another. The last test feeds
 * extreme nesting and looks only for fragments of the output.
 */
#include "TovuCore/Export/ExportMarkdownParser.h"

#include "ExportTreeText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovu {
namespace {

// Keeps empty pieces, so there is one more line than there are newlines: "a\n\nb" gives "a", ""
// and "b", and an empty text gives one empty line. Blank lines have to survive because they split
// paragraphs and loosen lists.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = text.find('\n', from);
        lines.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
        if (end == std::string::npos) return lines;
        from = end + 1;
    }
}

std::string parsed(const std::string& body) {
    // The resolver finds no file for any name, so the cases do not depend on the disk.
    ExportMarkdownParser parser([](std::string_view) { return std::nullopt; });
    const auto blocks = parser.blocks(ExportMarkdownParser::removingComments(linesOf(body)));
    // Checked apart from the written form, so a malformed tree fails even where its text would
    // match.
    testing::expectInvariants(blocks);
    return testing::text(blocks);
}

struct Case {
    std::string body, expected;
};

void expectParses(const std::vector<Case>& cases) {
    // EXPECT_EQ lets the remaining cases run after a mismatch; the streamed body tells which one
    // failed.
    for (const auto& c : cases) EXPECT_EQ(parsed(c.body), c.expected) << c.body;
}

// A closing run of "#" goes only after a space, so "C#" keeps its mark. Text above "---" stays a
// paragraph followed by a rule, and four spaces or a tab of indentation give plain text, not code.
TEST(ExportBlockParserTests, headingsRulesAndParagraphs) {
    expectParses({
        {"Line\n---", R"(p["Line"] hr)"},
        {"#Tag line", R"(p["#Tag line"])"},
        {"####### seven", R"(p["####### seven"])"},
        {"#", "h1[]"},
        {"## Title ##", R"(h2["Title"])"},
        {"### C#", R"(h3["C#"])"},
        {"  # Indented #  ", R"(h1["Indented"])"},
        {"    # four spaces", R"(p["# four spaces"])"},
        {"\t> tab quote", R"(p["> tab quote"])"},
        {"    ---", R"(p["---"])"},
        {"- - -\n***\n_ _ _", "hr hr hr"},
        {"one\n  two  \n\nthree", R"(p["one"|"two"] p["three"])"},
        {"text\n# heading", R"(p["text"] h1["heading"])"},
        {"text\n> quote", R"(p["text"] quote{p["quote"]})"},
        {"text\n12. item", R"(p["text"] ol12{li{p~["item"]}})"},
    });
}

// A shorter run of ticks does not close a fence, and an unclosed fence runs to the end. A card
// needs a web address, otherwise the fence stays code. A missing title falls back to the host
// given, "Site", and without one to the host in the address.
TEST(ExportBlockParserTests, fencesAndLinkCards) {
    expectParses({
        {"```swift extra\nlet a = 1\n  indented\n```", R"(code:swift "let a = 1\n  indented")"},
        {"````\n```\nstill code\n````\nafter", R"(code: "```\nstill code" p["after"])"},
        {"~~~\nunclosed\n\nrest", R"(code: "unclosed\n\nrest")"},
        {"    ```\nnot code", R"(p["```"|"not code"])"},
        {"```richlink\ntitle: \"No address\"\n```", R"(code:richlink "title: "No address"")"},
        {"```richlink\nurl: \"ftp://example.com\"\n```", R"(code:richlink "url: "ftp://example.com"")"},
        {"```richlink\nurl: \"https://example.com/a\"\ntitle: \"Example\"\ndescription: \"  \"\n```",
         "card<https://example.com/a|Example|-|example.com|->"},
        {"```CardLink\nurl: \"https://www.ex%41mple.com\"\nhost: \"Site\"\ndescription: \"About\"\nimage: "
         "\"https://example.com/p.png\"\n```",
         "card<https://www.ex%41mple.com|Site|About|Site|img<remote:https://example.com/p.png>>"},
        {"```richlink\nurl: \"https://xn--caf-dma.example/%41\"\n```",
         "card<https://xn--caf-dma.example/%41|xn--caf-dma.example|-|xn--caf-dma.example|->"},
    });
}

// The delimiter row sets the column count: with four columns, a row of two cells gets two empty
// ones, written as bare commas, and a fifth cell is dropped.
TEST(ExportBlockParserTests, tables) {
    expectParses({
        {"| a | b | c | d |\n|:--|:-:|--:|---|\n| 1 | 2 |\n| 1 | 2 | 3 | 4 | 5 |",
         R"(table<left,center,right,->["a","b","c","d"|"1","2",,|"1","2","3","4"])"},
        {"a | b\n--- | ---", R"(table<-,->["a","b"])"},
        {"| a | b |\n| --- |", R"(p["| a | b |"|"| --- |"])"},
        {"| `a|b` | c\\|d |\n| - | - |\nx | y\n\nafter", R"(table<-,->[code "a|b","c|d"|"x","y"] p["after"])"},
        {"| a |\n| - |\n| b |\nno bar", R"(table<->["a"|"b"] p["no bar"])"},
        {"| a |\n| :-: x |", R"(p["| a |"|"| :-: x |"])"},
    });
}

// Without a title, the callout shows its kind with the first letter raised. A kind that is empty
// or holds a space leaves an ordinary quote.
TEST(ExportBlockParserTests, quotesAndCallouts) {
    expectParses({
        {"> [!NOTE]\n> body", R"(callout:note["Note"]{p["body"]})"},
        {"> [!tip]- Folded *title*\n> body", R"(callout:tip["Folded " em["title"]]{p["body"]})"},
        {"> [!my-kind_2]+", R"(callout:my-kind_2["My-kind_2"]{})"},
        {"> [!two words] x", R"(quote{p["[!two words] x"]})"},
        {"> [!]", R"(quote{p["[!]"]})"},
        {"> a\n>\n> b\nc", R"(quote{p["a"] p["b"]} p["c"])"},
        {"> a\n\n> b", R"(quote{p["a"]} quote{p["b"]})"},
        {">> nested\n> > twice", R"(quote{quote{p["nested"|"twice"]}})"},
        {"> - item\n>   more", R"(quote{ul{li{p~["item"|"more"]}}})"},
    });
}

// A blank line between items, or between an item's paragraphs, loosens the whole list: p~ turns
// into p in both items. One before a nested list or after the last item does not. A changed marker
// starts a new list.
TEST(ExportBlockParserTests, listsAndTasks) {
    expectParses({
        {"- a\n* b", R"(ul{li{p~["a"]}} ul{li{p~["b"]}})"},
        {"1. a\n2) b", R"(ol1{li{p~["a"]}} ol2{li{p~["b"]}})"},
        {"5. five\n6. six", R"(ol5{li{p~["five"]} li{p~["six"]}})"},
        {"- a\n\n- b", R"(ul{li{p["a"]} li{p["b"]}})"},
        {"- a\n\n  para\n- b", R"(ul{li{p["a"] p["para"]} li{p["b"]}})"},
        {"- a\n\n  - nested\n- b", R"(ul{li{p~["a"] ul{li{p~["nested"]}}} li{p~["b"]}})"},
        {"- a\nlazy line", R"(ul{li{p~["a"|"lazy line"]}})"},
        {"- a\n\nafter", R"(ul{li{p~["a"]}} p["after"])"},
        {"- [x] done", R"(ul{li:done{p~["done"]}})"},
        {"- [ ]", "ul{li:open{}}"},
        {"- [/] going\n- [-] dropped\n- [X] Done",
         R"(ul{li:inProgress{p~["going"]} li:cancelled{p~["dropped"]} li:done{p~["Done"]}})"},
        {"- [x]done", R"(ul{li{p~["[x]done"]}})"},
        {"- [?] unknown", R"(ul{li{p~["[?] unknown"]}})"},
        {"-[x] no item", R"(p["-[x] no item"])"},
        {"-", "ul{li{}}"},
        {"          - deep", R"(ul{li{p~["deep"]}})"},
        {"1234567890. ten digits", R"(p["1234567890. ten digits"])"},
        {"- a\n  ```\n  code\n  ```", R"(ul{li{p~["a"] code: "code"}})"},
        {"- a\n# heading", R"(ul{li{p~["a"]}} h1["heading"])"},
        {"1.\tTab", R"(ol1{li{p~["Tab"]}})"},
    });
}

// Nesting past the depth bound stays text instead of recursing, however deep the input goes.
TEST(ExportBlockParserTests, deepNestingStaysFlat) {
    const std::string quotes(100000, '>');
    const std::string parsedQuotes = parsed(quotes + " deep");
    // Position 0 means the outermost block is still a quote; the search for "deep" shows that text
    // past the bound is kept.
    EXPECT_EQ(parsedQuotes.find("quote{"), 0u);
    EXPECT_NE(parsedQuotes.find("deep"), std::string::npos);
    std::string items;
    // Each level is indented by two more spaces, the width of "- ", so each item nests in the one
    // before.
    for (int level = 0; level < 1000; ++level) items += std::string(static_cast<std::size_t>(level) * 2, ' ') + "- x\n";
    EXPECT_NE(parsed(items).find("ul{"), std::string::npos);
}

}  // namespace
}  // namespace tovu
