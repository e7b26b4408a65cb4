// The model against outside renderers: cmark-gfm (Debian's command, the CommonMark 0.29 flavour)
// and the examples of the CommonMark spec of the same version (npm commonmark-spec).
#include "TovuMarkdown/Document/MarkdownDocumentParser.h"
#include "TovuMarkdown/Document/MarkdownInlineScanner.h"
#include "TovuMarkdown/Document/MarkdownInlineText.h"
#include "TovuMarkdown/Document/MarkdownTableModel.h"
#include "TovuMarkdown/Tables/MarkdownTableGrid.h"

#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>

namespace tovu {
namespace {

using platform::Utf16Range;
using Case = MarkdownSpanKind::Case;

// One example of the spec. The section is what a test filters by, and the number serves to name
// the example in a failure message.
struct Example {
    std::string markdown, html, section;
    int number = 0;
};

// Node loads the installed package and prints its tests as JSON. With -e there is no script name,
// so process.argv[1] is the first argument after the code, here the module path.
std::vector<Example> specExamples() {
    const auto module = testing::sourceRoot() / "third_party" / "node_modules" / "commonmark-spec";
    const auto result = testing::runCommand(
        "node -e 'process.stdout.write(JSON.stringify(require(process.argv[1]).tests))' '" + module.string() + "'");
    // A fatal assertion cannot stand in a function that returns a value, so a failure is recorded
    // here and an empty list returned. The callers then fail their minimum counts too instead of
    // passing with nothing compared.
    EXPECT_TRUE(result.succeeded) << "commonmark-spec is missing: run npm ci in third_party";
    std::vector<Example> examples;
    if (!result.succeeded) return examples;
    // The spec shows tabs as arrows.
    const auto tabs = [](std::string text) {
        // The arrow takes three bytes in UTF-8, hence the 3 in the replacement. The next search
        // starts at the tab just written, which cannot match again, so the loop ends.
        for (auto at = text.find("\u2192"); at != std::string::npos; at = text.find("\u2192", at))
            text.replace(at, 3, "\t");
        return text;
    };
    for (const auto& test : nlohmann::json::parse(result.output)) {
        examples.push_back({tabs(test["markdown"]), tabs(test["html"]), test["section"], test["number"]});
    }
    return examples;
}

// Writes the input to a file in a temporary folder, which has to live until the command has run. A
// failed command is recorded as a test failure, but its output is still returned, so the caller's
// comparison goes on with whatever was printed.
std::string cmark(const std::string& arguments, const std::string& input) {
    testing::TemporaryDirectory folder;
    const auto file = folder.path() / "input.md";
    platform::writeFileAtomically(file, input);
    const auto result = testing::runCommand("cmark-gfm " + arguments + " '" + file.string() + "'");
    EXPECT_TRUE(result.succeeded) << "cmark-gfm " << arguments;
    return result.output;
}

// Our strict emphasis and strong spans of a text as HTML: tags where their markers stand.
std::string emphasisHTML(const std::string& markdown) {
    // Works on UTF-16 because the scanner's ranges count UTF-16 units. For "*a*" the content is
    // {1, 1} and the markers stand at 0 and 2, so the result is "<em>a</em>": the opening tag goes
    // in before unit 1, the closing one before unit 2, and both markers are left out.
    const std::u16string text = platform::toUTF16(markdown);
    std::vector<Utf16Range> lines;
    for (int64_t p = 0; p < static_cast<int64_t>(text.size());) {
        // Each step jumps to the end of the line found, so the ranges lie end to end and cover the
        // whole text.
        const Utf16Range line = platform::paragraphRange(text, {p, 0});
        lines.push_back(line);
        p = line.end();
    }
    std::set<int64_t> hidden;
    auto spans = MarkdownInlineScanner::paragraphSpans(text, lines);
    // The order matters for the tags below: where two spans meet at one position, the one visited
    // earlier becomes the outer one.
    sortSpans(spans);
    std::map<int64_t, std::string> before;
    std::map<int64_t, std::vector<std::string>> after;
    for (const auto& span : spans) {
        // Tentative spans are skipped because the reference HTML knows finished emphasis only;
        // other kinds have no tag here and their characters stay as written.
        if (span.isTentative || (span.kind.kind != Case::emphasis && span.kind.kind != Case::strong)) continue;
        const std::string tag = span.kind.kind == Case::emphasis ? "em" : "strong";
        before[span.contentRange.location] += "<" + tag + ">";
        // Closing tags go to the front of the list while opening tags are appended, so tags at a
        // shared position nest properly: "<em><strong>" at the start and "</strong></em>" at the
        // end.
        after[span.contentRange.end()].insert(after[span.contentRange.end()].begin(), "</" + tag + ">");
        for (const auto marker : span.markerRanges) {
            for (int64_t k = marker.location; k < marker.end(); ++k) hidden.insert(k);
        }
    }
    std::string html;
    // Runs one step past the last unit so that a span ending with the text still gets its closing
    // tag. At each position closings come before openings, which keeps a span that ends there from
    // swallowing the next one.
    for (int64_t k = 0; k <= static_cast<int64_t>(text.size()); ++k) {
        for (const auto& tag : after[k]) html += tag;
        html += before[k];
        // Converts one UTF-16 unit at a time and escapes nothing. That is enough for the ASCII
        // letters, blanks and runs the test lets through, but a surrogate pair would be split and
        // "&" or "<" would come out raw.
        if (k < static_cast<int64_t>(text.size()) && !hidden.contains(k))
            html += platform::toUTF8(std::u16string_view(text).substr(static_cast<std::size_t>(k), 1));
    }
    while (!html.empty() && html.back() == '\n') html.pop_back();
    return html;
}

// Takes off the paragraph wrapper that our side does not write: "<p>x</p>\n" becomes "x", the 5
// being the length of "</p>\n". Each end is checked by itself, so HTML without the wrapper comes
// back unchanged.
std::string paragraphContent(std::string html) {
    if (html.starts_with("<p>")) html.erase(0, 3);
    if (html.ends_with("</p>\n")) html.erase(html.size() - 5);
    return html;
}

// Compares our emphasis with the HTML printed in the spec, for the examples that consist of one
// paragraph and hold nothing but words and runs of markers.
TEST(MarkdownReferenceRenderers, EmphasisExamplesOfTheCommonMarkSpec) {
    const std::regex onlyRuns(R"(^[A-Za-z0-9 *_\n]+$)");
    // Our blanks and punctuation are ASCII-only, so a run next to a non-ASCII space or punctuation
    // mark flanks as one next to a letter would; the examples made of ASCII letters, spaces and
    // runs (the ones compared here) show no difference.
    int compared = 0;
    for (const auto& example : specExamples()) {
        if (example.section != "Emphasis and strong emphasis" || !std::regex_match(example.markdown, onlyRuns))
            continue;
        // emphasisHTML writes no block tags, so examples that turn into lists, rules or several
        // paragraphs have no counterpart to compare with.
        if (!example.html.starts_with("<p>") || example.html.find("</p>\n<p>") != std::string::npos) continue;
        ++compared;
        EXPECT_EQ(emphasisHTML(example.markdown), paragraphContent(example.html))
            << "example " << example.number << ": " << example.markdown;
    }
    // Guards against a test that passes by comparing nothing, for instance when the section is
    // renamed or a filter grows too strict.
    EXPECT_GT(compared, 60);
}

// Feeds single lines to the inline text model and compares its whole HTML, including links, code
// and escapes, with the spec. The filters first narrow the examples to one source line that gives
// one paragraph.
TEST(MarkdownReferenceRenderers, InlineTextOfOneLineExamples) {
    int compared = 0;
    for (const auto& example : specExamples()) {
        const std::string& markdown = example.markdown;
        // Exactly one line feed, and it stands at the end: the model is given one line, so soft
        // breaks between lines are out of scope.
        if (std::count(markdown.begin(), markdown.end(), '\n') != 1 || !markdown.ends_with('\n')) continue;
        if (!example.html.starts_with("<p>") || !example.html.ends_with("</p>\n")) continue;
        if (std::count(example.html.begin(), example.html.end(), '\n') != 1) continue;
        if (markdown.find('<') != std::string::npos || example.html.find("<img") != std::string::npos ||
            example.html.find("title=") != std::string::npos) {
            continue;  // raw HTML, autolinks, images and link titles are not kept
        }
        // The line feed belongs to the file, not to the line, and the expected HTML has none
        // inside the paragraph.
        const std::string line = markdown.substr(0, markdown.size() - 1);
        if (line.empty() || line.front() == ' ' || line.back() == ' ' || line.front() == '\t' || line.back() == '\t') {
            continue;  // blanks around a line are kept on purpose
        }
        // The note dialect reads these on its own: comments, highlights, wiki links.
        if (line.find("%%") != std::string::npos || line.find("==") != std::string::npos ||
            line.find("[[") != std::string::npos)
            continue;
        ++compared;
        EXPECT_EQ(MarkdownInlineText::attributed(line).html(), paragraphContent(example.html))
            << "example " << example.number << ": " << line;
    }
    EXPECT_GT(compared, 150);
}

// Generated notes without container blocks: lines of text, fences of both kinds with info
// strings, rules and headings.
std::string generatedFences(std::mt19937& random) {
    // Real fences are mixed with near misses. "``" and "~~" are too short, "a ``` b" does not
    // start its line, and "```x`y" opens nothing because a backtick fence may not have a backtick
    // in its info string, while "~~~ a`b" may.
    static const std::vector<std::string> lines{
        "text *a*",  "```", "````", "~~~",       "~~~~", "```js", "``` two words", "~~~ a`b", "  ```",  "   ~~~ x",
        "# Heading", "---", "",     "code line", "``",   "~~",    "```x`y",        "===",     "a ``` b"};
    std::string text;
    // Gives 1 to 25 lines. The remainder is taken directly from the generator, whose sequence the
    // standard fixes for a seed, so a failing note comes back on each run; the library's
    // distributions promise no such thing across platforms.
    const int count = 1 + static_cast<int>(random() % 25);
    for (int i = 0; i < count; ++i) text += lines[random() % lines.size()] + "\n";
    return text;
}

// Reduces the code blocks of both readers to strings of the form "first-last info", such as "1-3
// js", and compares the lists in document order.
TEST(MarkdownReferenceRenderers, FencedCodeBlocksAsCmarkReadsThem) {
    std::mt19937 random(4);
    // Captures the first line, the last line and the info string. An info attribute that is absent
    // gives an empty group, matching the empty string our side uses for a block without language.
    const std::regex codeBlock(R"re(<code_block sourcepos="(\d+):\d+-(\d+):\d+"(?: info="([^"]*)")?)re");
    for (int round = 0; round < 60; ++round) {
        const std::string markdown = generatedFences(random);
        const std::u16string text = platform::toUTF16(markdown);
        // Lines count from 1. A line feed at the position itself is not counted, so it belongs to
        // the line it ends.
        const auto lineOf = [&](int64_t position) {
            return 1 + std::count(text.begin(), text.begin() + position, u'\n');
        };
        std::vector<std::string> ours, theirs;
        for (const auto& block : MarkdownDocumentParser::blocks(text).code) {
            // The range's end is exclusive and may lie past the line feed, on the next line, so
            // the last unit inside it is used. An unclosed fence without content is reported as
            // ending on its opening line.
            const int64_t last = block.contentRange.length == 0 && !block.closingFence ? block.openingFence.location
                                                                                       : block.range.end() - 1;
            ours.push_back(std::to_string(lineOf(block.range.location)) + "-" + std::to_string(lineOf(last)) + " " +
                           block.language.value_or(""));
        }
        const std::string xml = cmark("-t xml --sourcepos", markdown);
        for (std::sregex_iterator it(xml.begin(), xml.end(), codeBlock), end; it != end; ++it) {
            theirs.push_back((*it)[1].str() + "-" + (*it)[2].str() + " " + (*it)[3].str());
        }
        EXPECT_EQ(ours, theirs) << markdown;
    }
}

// Builds random small tables and flattens both readings to "alignment:value" strings, cell by
// cell. A header cell "a" under ":-:" gives "center:a", the same word in a body row ":a".
TEST(MarkdownReferenceRenderers, TablesAsCmarkReadsThem) {
    std::mt19937 random(5);
    // The fourth word is x\|y in the note: the escaped pipe must stay inside its cell and be read
    // as a plain "|".
    static const std::vector<std::string> words{"a", "bc", "d e", "x\\|y", "1", "`c`"};
    static const std::vector<std::string> delimiters{"---", ":--", "--:", ":-:"};
    // Captures a cell's alignment and its first text or code node. A new word that cmark splits
    // into several nodes would be compared by its first piece alone.
    const std::regex cell(R"re(<table_cell(?: align="(\w+)")?>\s*(?:<(?:text|code)[^>]*>([^<]*)</(?:text|code)>)?)re");
    for (int round = 0; round < 40; ++round) {
        const std::size_t columns = 1 + random() % 4;
        // One column always gets outer pipes: a bare "a" over "---" would be a heading, not a
        // table.
        const bool outer = columns == 1 || random() % 2 == 0;
        const auto row = [&](const std::vector<std::string>& cells) {
            std::string line = outer ? "| " : "";
            for (std::size_t i = 0; i < cells.size(); ++i) line += (i ? " | " : "") + cells[i];
            return line + (outer ? " |" : "") + "\n";
        };
        // The first row is the header, so there is always at least one; up to two body rows
        // follow.
        std::vector<std::vector<std::string>> rows(1 + random() % 3, std::vector<std::string>(columns));
        std::vector<std::string> delimiter(columns);
        for (auto& cells : rows)
            for (auto& value : cells) value = words[random() % words.size()];
        for (auto& value : delimiter) value = delimiters[random() % delimiters.size()];
        // The delimiter line goes through the same lambda as the cells, so it has the header's
        // column count, without which neither reader would see a table.
        std::string markdown = row(rows[0]) + row(delimiter);
        for (std::size_t r = 1; r < rows.size(); ++r) markdown += row(rows[r]);

        const std::u16string text = platform::toUTF16(markdown);
        const auto table = MarkdownTableScanner::table(0, text);
        ASSERT_TRUE(table) << markdown;
        const auto grid = MarkdownTableGrid::grid(*table, text);
        std::vector<std::string> ours, theirs;
        // Indexed by the numeric value of the alignment, so the order here has to follow that
        // enum. The words are the ones cmark writes in its align attribute, the empty one standing
        // for no attribute.
        static const char* names[] = {"", "left", "center", "right"};
        // cmark-gfm writes the alignment on the header's cells only.
        for (std::size_t r = 0; r < grid->cells.size(); ++r) {
            for (std::size_t c = 0; c < grid->cells[r].size(); ++c) {
                std::string value = grid->cells[r][c];
                // The grid keeps the source of a code span, cmark's code node holds just its
                // content, so "`c`" is cut down to "c".
                if (value.size() > 1 && value.front() == '`') value = value.substr(1, value.size() - 2);
                ours.push_back(std::string(r == 0 ? names[static_cast<int>(grid->alignments[c])] : "") + ":" + value);
            }
        }
        const std::string xml = cmark("-e table -t xml", markdown);
        for (std::sregex_iterator it(xml.begin(), xml.end(), cell), end; it != end; ++it) {
            theirs.push_back((*it)[1].str() + ":" + (*it)[2].str());
        }
        EXPECT_EQ(ours, theirs) << markdown;
    }
}

// The opposite direction: grids are written as Markdown, rendered by cmark-gfm, and the cells read
// out of its HTML must equal the ones the grids started from. All tables go into one file so that
// the outside commands run once.
TEST(MarkdownReferenceRenderers, WrittenGridsReadBackThroughCmark) {
    std::mt19937 random(6);
    // Pipes, backslashes and line breaks, alone and combined, are what the writer has to escape
    // for a cell to survive.
    static const std::vector<std::string> tokens{"a", "word", "|", "\\|", "x\\|", "\\a", "\n", "1", "q r"};
    testing::TemporaryDirectory folder;
    const auto reader = folder.path() / "cells.py";
    // The reader prints tables as nested lists of rows and cells. It turns a br tag back into a
    // line feed and drops text outside cells, such as the line feeds between tags.
    platform::writeFileAtomically(reader, R"(
import html.parser, json, sys
class Cells(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(); self.tables = []; self.cell = None
    def handle_starttag(self, tag, attrs):
        if tag == "table": self.tables.append([])
        elif tag == "tr": self.tables[-1].append([])
        elif tag in ("td", "th"): self.cell = ""
        elif tag == "br" and self.cell is not None: self.cell += "\n"
    def handle_endtag(self, tag):
        if tag in ("td", "th"): self.tables[-1][-1].append(self.cell); self.cell = None
    def handle_data(self, data):
        if self.cell is not None: self.cell += data
parser = Cells(); parser.feed(sys.stdin.read()); print(json.dumps(parser.tables))
)");
    std::vector<MarkdownTableGrid> grids;
    std::string markdown;
    for (int round = 0; round < 40; ++round) {
        const std::size_t columns = 1 + random() % 3;
        std::vector<std::vector<std::string>> cells(1 + random() % 3, std::vector<std::string>(columns));
        for (auto& row : cells) {
            for (auto& value : row) {
                // Starts with "a" or "word", so no cell is empty or begins with a blank or a
                // special character.
                value = tokens[random() % 2];
                const int more = static_cast<int>(random() % 4);
                for (int i = 0; i < more; ++i) {
                    const std::string token = tokens[random() % tokens.size()];
                    // A break token adds two line feeds and an "a", so "word" becomes "word\n\na":
                    // a cell can hold an empty line but never ends in a break. Other tokens follow
                    // a single space, as in "word |".
                    value += (token == "\n" ? "\n" : " ") + token + (token == "\n" ? "a" : "");
                }
            }
        }
        grids.emplace_back(std::vector<MarkdownTable::Alignment>{}, cells);
        // The blank line ends the table; without it the next table's lines would be read as
        // further rows of this one.
        markdown += grids.back().markdown() + "\n\n";
    }
    const auto file = folder.path() / "tables.md";
    platform::writeFileAtomically(file, markdown);
    // A pipe table's row is a single line, so breaks inside a cell can come back as br tags only,
    // and cmark-gfm leaves raw HTML out unless --unsafe is given.
    const auto result =
        testing::runCommand("cmark-gfm --unsafe -e table '" + file.string() + "' | python3 '" + reader.string() + "'");
    ASSERT_TRUE(result.succeeded);
    const auto tables = nlohmann::json::parse(result.output).get<std::vector<std::vector<std::vector<std::string>>>>();
    // Has to stop the test, since the loop indexes both lists together. It also catches a grid
    // that was not recognised as a table or fell apart into two.
    ASSERT_EQ(tables.size(), grids.size());
    for (std::size_t i = 0; i < grids.size(); ++i) EXPECT_EQ(tables[i], grids[i].cells) << grids[i].markdown();
}

}  // namespace
}  // namespace tovu
