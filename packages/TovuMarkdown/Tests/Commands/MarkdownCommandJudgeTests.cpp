/*
 * Has cmark-gfm, a separate Markdown parser, judge the notes that the commands write. CommonMark
 * examples are put in front of a fixed generated text, the commands edit words and lines of that
 * text, and the parser's XML is searched for the structure each command means. judged writes a
 * note to a temporary file and runs the tool on it, while text and item build the fragments to
 * look for. The run needs cmark-gfm on the path and TOVU_SOURCE_DIR in the environment.
 */
#include "TovuMarkdown/Commands/MarkdownCommandEngine.h"
#include "TovuPlatform/text/Utf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using Case = MarkdownCommand::Case;

// The Markdown of every CommonMark example (the npm package commonmark-spec; tabs are written "→" there).
std::vector<std::string> commonMarkExamples() {
    // getenv gives null for an unset variable, and a path cannot be built from null, so the test
    // checks the variable before calling this.
    std::ifstream in(fs::path(std::getenv("TOVU_SOURCE_DIR")) / "third_party/node_modules/commonmark-spec/spec.txt");
    std::stringstream s;
    s << in.rdbuf();
    const std::string commonmark = s.str();
    const std::string open = "```````````````````````````````` example\n";
    std::vector<std::string> examples;
    for (auto at = commonmark.find(open); at != std::string::npos; at = commonmark.find(open, at + 1)) {
        const auto start = at + open.size();
        // The search starts at the line break that ends the opening line. An example with empty
        // Markdown has its "." right there, and the length dot + 1 - start is then 0; otherwise
        // that length keeps the last line break.
        const auto dot = commonmark.find("\n.\n", start - 1);
        if (dot == std::string::npos) break;
        std::string markdown = commonmark.substr(start, dot + 1 - start);
        for (auto tab = markdown.find("→"); tab != std::string::npos; tab = markdown.find("→"))
            markdown.replace(tab, std::string("→").size(), "\t");
        examples.push_back(markdown);
    }
    return examples;
}

// cmark-gfm's XML of a note with the blanks between tags removed, so that patterns read on one line.
std::string judged(const std::u16string& note) {
    // The process id keeps test processes that run side by side from sharing a file. Within one
    // process each call overwrites the same file.
    static const auto file = fs::temp_directory_path() / ("tovu-judge-" + std::to_string(::getpid()) + ".md");
    // The unnamed stream is destroyed at the end of this statement, which writes out and closes
    // the file before cmark-gfm opens it. Binary mode keeps the line ends as they are in the note.
    std::ofstream(file, std::ios::binary) << platform::toUTF8(note);
    const std::string command = "cmark-gfm -e strikethrough -e tasklist -e table -t xml '" + file.string() + "'";
    // The pipe is closed on every way out. If popen fails the pointer is null, the loop does not
    // run and the result is an empty string, in which no pattern is found.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string xml;
    char buffer[4096];
    while (pipe && fgets(buffer, sizeof buffer, pipe.get())) {
        std::string line(buffer);
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        xml += line.substr(first);
    }
    return xml;
}

// The words go in as they are, so they must not contain characters that XML escapes, such as & or
// <.
std::string text(const std::string& words) { return "<text xml:space=\"preserve\">" + words + "</text>"; }
std::string item(const std::string& words) { return "<item><paragraph>" + text(words) + "</paragraph></item>"; }

// Every CommonMark example is followed by generated paragraphs and lists; the commands act on words and
// lines of the generated part, and cmark-gfm must see exactly the formatting they mean.
TEST(MarkdownCommandJudge, CmarkGfmSeesWhatTheCommandsWrite) {
    if (!std::getenv("TOVU_SOURCE_DIR")) GTEST_SKIP() << "needs TOVU_SOURCE_DIR (ctest sets it)";
    const auto examples = commonMarkExamples();
    // A spec that could not be opened gives no examples at all, and without this check the loop
    // would have nothing to test.
    ASSERT_GE(examples.size(), 600u);
    // The HTML comments keep neighbouring lists apart. Without them, a numbered list made from the
    // three narwhal lines would run on into "1. alpha", since blank lines alone do not end a list.
    const std::string generated =
        "lorem quokka ipsum\n\nfirst narwhal\nsecond narwhal\nthird narwhal\n\n<!-- apart -->\n\n1. alpha\n2. beta\n3. "
        "gamma\n\n<!-- apart -->\n\n- left\n- right\n";
    int judgedExamples = 0;
    // A judged example costs 13 runs of cmark-gfm: 1 for the base, 4 for inline toggles, 6 for
    // block toggles and 2 for the list edits. The loop takes every fourth example.
    for (std::size_t index = 0; index < examples.size(); index += 4) {
        SCOPED_TRACE("CommonMark example " + std::to_string(index + 1));
        const auto note = platform::toUTF16(examples[index] + "\n\n<!-- apart -->\n\n" + generated);
        const auto base = judged(note);
        // Examples that leave a block open (a fence, raw HTML) swallow what follows: not judged.
        if (base.find("<paragraph>" + text("lorem quokka ipsum") + "</paragraph>") == std::string::npos ||
            base.find(item("right")) == std::string::npos) {
            continue;
        }
        ++judgedExamples;
        // Searching from the end finds the generated text even when the example in front contains
        // the same words.
        const auto at = [&](std::u16string_view needle) { return static_cast<int64_t>(note.rfind(needle)); };

        // Inline toggles around a word, and back.
        const std::vector<std::pair<Case, std::string>> inline_{
            {Case::toggleStrong, "<strong>" + text("quokka") + "</strong>"},
            {Case::toggleEmphasis, "<emph>" + text("quokka") + "</emph>"},
            {Case::toggleInlineCode, "<code xml:space=\"preserve\">quokka</code>"},
            {Case::toggleStrikethrough, "<strikethrough>" + text("quokka") + "</strikethrough>"}};
        for (const auto& [command, expected] : inline_) {
            // Two units in, the caret is inside the word, "qu‸okka", so the command has to find
            // the word's bounds itself.
            const auto edit = MarkdownCommandEngine::edit(command, note, {at(u"quokka") + 2, 0});
            ASSERT_TRUE(edit) << caseName(command);
            const auto toggled = edit->applied(note);
            EXPECT_NE(judged(toggled).find("<paragraph>" + text("lorem ") + expected + text(" ipsum") + "</paragraph>"),
                      std::string::npos)
                << caseName(command) << " gives\n"
                << platform::toUTF8(toggled);
            // The second toggle starts from the selection the first one left, so a misplaced
            // selection shows up here as a note that is not restored.
            const auto back = MarkdownCommandEngine::edit(command, toggled, edit->selectedRange);
            ASSERT_TRUE(back) << caseName(command);
            EXPECT_EQ(back->applied(toggled), note) << caseName(command) << " twice";
        }

        // Block toggles over the three lines.
        const Utf16Range lines{
            at(u"first narwhal"),
            static_cast<int64_t>(std::u16string_view(u"first narwhal\nsecond narwhal\nthird narwhal").size())};
        const std::string three = item("first narwhal") + item("second narwhal") + item("third narwhal");
        // The two task patterns end after the first item; the others cover all three lines. A
        // quote keeps the lines in one paragraph, hence the soft breaks, while headings give one
        // element per line.
        const std::vector<std::pair<MarkdownCommand, std::string>> blocks{
            {Case::toggleBullet, "<list type=\"bullet\" tight=\"true\">" + three + "</list>"},
            {Case::toggleNumberedList,
             "<list type=\"ordered\" start=\"1\" delim=\"period\" tight=\"true\">" + three + "</list>"},
            {Case::toggleTaskList, "<list type=\"bullet\" tight=\"true\"><tasklist completed=\"false\"><paragraph>" +
                                       text("first narwhal") + "</paragraph></tasklist>"},
            {Case::toggleTask, "<list type=\"bullet\" tight=\"true\"><tasklist completed=\"false\"><paragraph>" +
                                   text("first narwhal") + "</paragraph></tasklist>"},
            {Case::toggleBlockquote, "<block_quote><paragraph>" + text("first narwhal") + "<softbreak />" +
                                         text("second narwhal") + "<softbreak />" + text("third narwhal") +
                                         "</paragraph></block_quote>"},
            {MarkdownCommand::setHeading(3),
             "<heading level=\"3\">" + text("first narwhal") + "</heading><heading level=\"3\">" +
                 text("second narwhal") + "</heading><heading level=\"3\">" + text("third narwhal") + "</heading>"},
        };
        for (const auto& [command, expected] : blocks) {
            // Every command starts from the unedited note, so the rows do not depend on their
            // order.
            const auto edit = MarkdownCommandEngine::edit(command, note, lines);
            ASSERT_TRUE(edit) << caseName(command.kind);
            auto toggled = edit->applied(note);
            if (command.kind == Case::toggleTask) {
                // The first toggle makes open tasks, a second one ticks them all.
                const auto ticked = MarkdownCommandEngine::edit(command, toggled, edit->selectedRange);
                ASSERT_TRUE(ticked);
                toggled = ticked->applied(toggled);
                EXPECT_NE(judged(toggled).find("<tasklist completed=\"true\"><paragraph>" + text("third narwhal")),
                          std::string::npos)
                    << platform::toUTF8(toggled);
                continue;
            }
            EXPECT_NE(judged(toggled).find(expected), std::string::npos) << caseName(command.kind) << " gives\n"
                                                                         << platform::toUTF8(toggled);
        }

        // Return in an ordered list numbers on without gaps; Tab nests an item.
        const auto newline = MarkdownCommandEngine::edit(Case::newline, note, {at(u"2. beta") + 7, 0});
        ASSERT_TRUE(newline);
        auto continued = newline->applied(note);
        // A word typed at the reported caret gives the new item something to be found by, and it
        // ends up in the wrong place if the caret is not behind the new number.
        continued.insert(static_cast<std::size_t>(newline->selectedRange.location), u"delta");
        EXPECT_NE(judged(continued).find("<list type=\"ordered\" start=\"1\" delim=\"period\" tight=\"true\">" +
                                         item("alpha") + item("beta") + item("delta") + item("gamma") + "</list>"),
                  std::string::npos)
            << platform::toUTF8(continued);
        // The XML names just the start number of a list, and Markdown ignores the numbers of later
        // items, so gaps can be seen only in the text.
        EXPECT_NE(continued.find(u"1. alpha\n2. beta\n3. delta\n4. gamma\n"), std::u16string::npos);

        // The caret is inside the word, "- r‸ight", and the whole item must still move below
        // "left" as a nested list.
        const auto tab = MarkdownCommandEngine::edit(Case::indent, note, {at(u"- right") + 3, 0});
        ASSERT_TRUE(tab);
        EXPECT_NE(judged(tab->applied(note))
                      .find("<item><paragraph>" + text("left") + "</paragraph><list type=\"bullet\" tight=\"true\">" +
                            item("right") + "</list></item>"),
                  std::string::npos)
            << platform::toUTF8(tab->applied(note));
    }
    // Examples are skipped without a message, so this floor makes the test fail when cmark-gfm
    // cannot be run or too many examples drop out.
    EXPECT_GE(judgedExamples, 110);
}

}  // namespace
}  // namespace tovu
