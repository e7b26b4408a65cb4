/*
 * Checks the edits that turn a pasted address or an existing link into a card block and back, and
 * the search for links and cards in a note. The edit tests compare ranges and selections in UTF-16
 * units, building the expected card through the same placeholder and markdown calls. The last two
 * tests use generated input: one compares the blocks found with those cmark-gfm reports, the other
 * writes cards with awkward field values and reads them back. Both use fixed seeds, so a failure
 * can be repeated.
 */
#include "TovuMarkdown/Model/MarkdownRichLink.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tovu {
namespace {

using platform::toUTF16;
using platform::toUTF8;
using platform::Utf16Range;

// The url must parse, since the result is used unchecked.
std::u16string block(std::string_view url) {
    return toUTF16(MarkdownRichLink::placeholder(*platform::URL::parse(url)).markdown());
}

int64_t units(std::u16string_view text) { return static_cast<int64_t>(text.size()); }

TEST(MarkdownRichLinkEditsTests, pastingMakesACardOnlyOnAnEmptyLine) {
    const std::u16string card = block("https://example.com/a");
    struct Case {
        std::u16string text;
        Utf16Range selection;
        std::u16string pasted;
        std::optional<Utf16Range> replaced;  // none: no edit
    };
    // A card takes the place of the whole line including its line feed: in `one`, three spaces,
    // `two` the line starts at 4 and holds four units, giving {4, 4}. The pasted text is trimmed
    // first and must then be a single web address. A line with text, a selection that is not empty
    // or a location past the end gives no edit, which leaves the paste an ordinary one.
    const Case cases[] = {
        {u"", {0, 0}, u"https://example.com/a", Utf16Range{0, 0}},
        {u"one\n\ntwo", {4, 0}, u"  https://example.com/a\n", Utf16Range{4, 1}},
        // The empty last line without a line break.
        {u"one\n", {4, 0}, u"https://example.com/a", Utf16Range{4, 0}},
        {u"one\n   \ntwo", {5, 0}, u"https://example.com/a", Utf16Range{4, 4}},
        {u"one\n", {2, 0}, u"https://example.com/a", std::nullopt},
        {u"one\n\n", {4, 1}, u"https://example.com/a", std::nullopt},
        {u"\n", {0, 0}, u"see https://example.com/a", std::nullopt},
        {u"\n", {0, 0}, u"mailto:me@example.com", std::nullopt},
        {u"\n", {5, 0}, u"https://example.com/a", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toUTF8(c.text) + " @" + std::to_string(c.selection.location));
        const auto edit = MarkdownRichLink::editPasting(c.pasted, c.text, c.selection);
        ASSERT_EQ(edit.has_value(), c.replaced.has_value());
        if (!edit) continue;
        EXPECT_EQ(edit->range, *c.replaced);
        EXPECT_EQ(edit->replacement, card);
        // The expected caret follows from the start of the replaced range and the card's length
        // alone; how much text was replaced does not matter.
        EXPECT_EQ(edit->selectedRange, (Utf16Range{c.replaced->location + units(card), 0}));
        // The caret lands right after the block's final line feed.
        EXPECT_EQ(edit->applied(c.text)[static_cast<std::size_t>(edit->selectedRange.location - 1)], u'\n');
    }
}

TEST(MarkdownRichLinkEditsTests, convertingReplacesALoneLinkAndInsertsAboveASentence) {
    const auto url = *platform::URL::parse("https://example.com/a");
    const std::u16string card = block("https://example.com/a");
    // The card's length in UTF-16 units, which is how far an insertion pushes the text after it.
    const int64_t r = units(card);
    struct Case {
        std::u16string text;
        Utf16Range link;
        Utf16Range selection;
        Utf16Range replaced;
        Utf16Range selectedAfter;
    };
    const std::u16string alone = u"top\n  https://example.com/a \nend";
    const std::u16string sentence = u"top\nsee [it](https://example.com/a) now\nend";
    // A lone link's line runs from 4 through its line feed at 28, hence {4, 25}, and text below it
    // moves by r - 25. In the sentence nothing is replaced, so the shift is the full r, and a
    // caret exactly at the insertion point, 4, moves down with the sentence.
    const Case cases[] = {
        // Alone on its line: the line goes; a caret in it goes after the card.
        {alone, {6, 21}, {10, 0}, {4, 25}, {4 + r, 0}},
        {alone, {6, 21}, {1, 2}, {4, 25}, {1, 2}},
        {alone, {6, 21}, {30, 2}, {4, 25}, {30 + r - 25, 2}},
        // Inside a sentence: inserted above, the sentence and a selection on it move down.
        {sentence, {8, 27}, {10, 3}, {4, 0}, {10 + r, 3}},
        {sentence, {8, 27}, {4, 0}, {4, 0}, {4 + r, 0}},
        {sentence, {8, 27}, {0, 1}, {4, 0}, {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toUTF8(c.text) + " sel " + std::to_string(c.selection.location));
        const auto edit = MarkdownRichLink::editConverting({url, c.link}, c.text, c.selection);
        ASSERT_TRUE(edit);
        EXPECT_EQ(edit->range, c.replaced);
        EXPECT_EQ(edit->replacement, card);
        EXPECT_EQ(edit->selectedRange, c.selectedAfter);
    }
    // The text has 43 units and this range would end at 50. Ranges that do not fit the text, like
    // the negative one below, give no edit.
    EXPECT_EQ(MarkdownRichLink::editConverting({url, {40, 10}}, sentence, {0, 0}), std::nullopt);
    EXPECT_EQ(MarkdownRichLink::editConverting({url, {-1, 3}}, sentence, {0, 0}), std::nullopt);
}

TEST(MarkdownRichLinkEditsTests, removingACardLeavesItsAddressAndMovesTheSelection) {
    MarkdownRichLink link = MarkdownRichLink::placeholder(*platform::URL::parse("https://example.com/é"));
    const std::u16string text = u"top\n" + toUTF16(link.markdown()) + u"end";
    // Seven units are the surrounding `top`, its line feed and `end`, so what remains is exactly
    // the card block.
    const Utf16Range blockRange{4, units(text) - 7};
    // What is left in the block's place: the address and one line feed.
    const int64_t r = units(toUTF16(link.url)) + 1;
    struct Case {
        Utf16Range selection;
        Utf16Range after;
    };
    // Selections behind the block move by the change in length, r - blockRange.length, and a caret
    // right at its end therefore lands at 4 + r. The others, even the one above the block at 1,
    // become a caret after the address line.
    const Case cases[] = {
        {{10, 0}, {4 + r, 0}},
        {{4, 5}, {4 + r, 0}},
        {{1, 1}, {4 + r, 0}},
        {{blockRange.end() + 1, 2}, {blockRange.end() + 1 + r - blockRange.length, 2}},
        {{blockRange.end(), 0}, {4 + r, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selection.location);
        const auto edit = link.removingCard(blockRange, c.selection);
        EXPECT_EQ(edit.range, blockRange);
        // The address keeps a line of its own, so `end` does not run into it.
        EXPECT_EQ(edit.applied(text), u"top\n" + toUTF16(link.url) + u"\nend");
        EXPECT_EQ(edit.selectedRange, c.after);
    }
}

TEST(MarkdownRichLinkEditsTests, findsThePlainWebLinkUnderTheLocation) {
    const std::u16string text =
        u"Read [the page](https://example.com/a) or https://example.org now\n"
        u"[mail](mailto:me@example.com) [local](notes/a.md)\n`https://example.net`";
    struct Case {
        int64_t location;
        std::optional<std::string> url;
        Utf16Range range;
    };
    // The first link covers 5 to 37, and 38 is already outside. At 70 lies a mail link and at 96 a
    // relative path, neither of them a web address, and the third unit from the end is inside a
    // code span. The end of the text and a negative location find nothing rather than fail.
    const Case cases[] = {
        {5, "https://example.com/a", {5, 33}},
        {37, "https://example.com/a", {5, 33}},
        {38, std::nullopt, {}},
        {45, "https://example.org", {42, 19}},
        {0, std::nullopt, {}},
        {70, std::nullopt, {}},
        {96, std::nullopt, {}},
        {units(text) - 3, std::nullopt, {}},
        {units(text), std::nullopt, {}},
        {-1, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        const auto link = MarkdownRichLink::webLink(c.location, text);
        ASSERT_EQ(link.has_value(), c.url.has_value());
        if (!link) continue;
        EXPECT_EQ(link->url.absoluteString(), *c.url);
        EXPECT_EQ(link->range, c.range);
    }
}

// Notes made of paragraphs, headings and fenced blocks of every kind, card blocks among them
// (some with fields that do not read), compared with what cmark-gfm calls fenced blocks.
std::string generatedNote(std::mt19937& random, std::vector<MarkdownRichLink>& written) {
    // Picks one of the given texts with equal chance, drawing from the shared generator so that
    // the seed decides the whole note.
    const auto pick = [&](auto&&... items) {
        const std::string_view options[] = {items...};
        return std::string(options[std::uniform_int_distribution<std::size_t>(0, std::size(options) - 1)(random)]);
    };
    std::string note;
    const int blocks = std::uniform_int_distribution<int>(0, 12)(random);
    for (int index = 0; index < blocks; ++index) {
        const int kind = std::uniform_int_distribution<int>(0, 5)(random);
        // About one block in six is ordinary Markdown. One of these lines has three backticks in
        // mid-line, which must not be taken for the start of a fence.
        if (kind == 0) {
            note += pick("Some text with `code` and a [link](https://x.org).", "# Heading", "- a list item",
                         "Paragraph ```richlink inline", "> quoted line") +
                    "\n\n";
            continue;
        }
        const std::string fence = pick("```", "````", "~~~");
        // Letter case and a leading space make no difference to whether a block is a card, but a
        // second word does: `richlink extra` is some other block.
        const std::string info =
            pick("richlink", "RichLink", "cardlink", "CARDLINK", "swift", "", "richlink extra", " richlink");
        MarkdownRichLink card;
        card.url =
            pick("https://example.com/a", "http://Ex.org/p?q=1&r=\"2\"", "ftp://example.com", "https://ünï.example/ü");
        card.title = pick("Title", "A \"quoted\" \\ title", "Ünïcödé · “curly”", "");
        if (random() % 2) card.description = pick("Described.", "two\nlines");
        if (random() % 2) card.accent = pick("#aabbcc", "#ABC", "red");
        if (random() % 3 == 0)
            card.size = pick("small", "large") == "small" ? MarkdownRichLinkSize::small : MarkdownRichLinkSize::large;
        std::string body = card.markdown();
        // Only the field lines: the fences are the generator's own.
        body = body.substr(body.find('\n') + 1);
        // The last four characters are the closing fence and its line feed. Together with the cut
        // above this leaves the fields alone, so they can be wrapped in longer or tilde fences.
        body = body.substr(0, body.size() - 4);
        if (random() % 4 == 0) body += "junk line without colon\nunknown: \"key\"\n";
        note += fence + info + "\n" + body + fence + "\n\n";
        written.push_back(card);
    }
    // By the CommonMark rules an unclosed fence runs to the end of the document, so this still
    // counts as a block.
    if (random() % 3 == 0) note += "```richlink\nurl: \"https://unclosed.example\"\n";
    return note;
}

TEST(MarkdownRichLinkEditsTests, allFindsTheFencedCardBlocksCmarkFinds) {
    // Needs outside programs, so the test is skipped where they are missing instead of failing.
    if (!testing::runCommand("command -v cmark-gfm && command -v python3").succeeded)
        GTEST_SKIP() << "cmark-gfm or python3 is missing";
    testing::TemporaryDirectory temporary;
    const auto script = temporary / "blocks.py";
    // The script prints one list per file, in argument order, with the contents of the blocks
    // whose info string is a card name in any letter case. The comparison is with the whole info
    // string as cmark-gfm reports it, so further words rule a block out.
    testing::writeFile(script, R"(import json, subprocess, sys
import xml.etree.ElementTree as ET
out = []
for path in sys.argv[1:]:
    xml = subprocess.run(["cmark-gfm", "-t", "xml", path], capture_output=True, check=True).stdout
    root = ET.fromstring(xml)
    out.append([b.text or "" for b in root.iter("{http://commonmark.org/xml/1.0}code_block")
                if b.get("info", "").lower() in ("richlink", "cardlink")])
print(json.dumps(out))
)");
    std::mt19937 random(45);
    std::vector<std::string> notes;
    std::string paths;
    for (int index = 0; index < 150; ++index) {
        std::vector<MarkdownRichLink> written;
        notes.push_back(generatedNote(random, written));
        const auto path = temporary / ("note" + std::to_string(index) + ".md");
        testing::writeFile(path, notes.back());
        paths += " " + path.string();
    }
    // One Python run handles all the notes, and its results are matched to them by position.
    const auto output = testing::runCommand("python3 " + script.string() + paths);
    ASSERT_TRUE(output.succeeded);
    const auto expected = nlohmann::json::parse(output.output);
    ASSERT_EQ(expected.size(), notes.size());
    std::size_t cards = 0;
    for (std::size_t index = 0; index < notes.size(); ++index) {
        SCOPED_TRACE(notes[index]);
        std::vector<MarkdownRichLink> reference;
        for (const auto& content : expected[index]) {
            // The reference takes the block boundaries from cmark-gfm but reads the fields with
            // the same parser as the code under test. So the comparison is about finding blocks,
            // and contents that do not parse are left out of the reference.
            if (auto card = MarkdownRichLink::parse(content.get<std::string>())) reference.push_back(std::move(*card));
        }
        EXPECT_EQ(MarkdownRichLink::all(notes[index]), reference);
        // The UTF-16 overload has to find the same cards as the UTF-8 one.
        EXPECT_EQ(MarkdownRichLink::all(toUTF16(notes[index])), reference);
        cards += reference.size();
    }
    // Guards against a hollow pass: if the generator produced almost no readable cards, comparing
    // empty lists would prove nothing.
    EXPECT_GT(cards, 100u);
}

TEST(MarkdownRichLinkEditsTests, randomCardsWrittenInANoteReadBackEqual) {
    std::mt19937 random(4545);
    // Made of characters that could upset quoting or the line structure: quotes, backslashes,
    // colons, tabs, line feeds and braces, along with letters of several byte lengths.
    const std::u16string alphabet = u"ab \"\\/\t:é“”·😀#%&=+\n{}";
    const auto text = [&](int most) {
        std::u16string out;
        const int size = std::uniform_int_distribution<int>(1, most)(random);
        for (int index = 0; index < size; ++index) out.push_back(alphabet[random() % alphabet.size()]);
        // Keep surrogate pairs whole: drop a lone half at the end.
        if (!out.empty() && out.back() >= 0xD800 && out.back() <= 0xDBFF) out.pop_back();
        return toUTF8(out);
    };
    for (int round = 0; round < 300; ++round) {
        MarkdownRichLink card;
        card.url = "https://example.com/" + std::to_string(round);
        // The fixed first letter keeps the value from being empty or starting with white space,
        // even when the random part shrinks to nothing.
        card.title = "t" + text(20);
        card.host = "h" + text(8);
        if (random() % 2) card.description = "d" + text(40);
        if (random() % 2) card.favicon = "https://example.com/icon" + text(4);
        if (random() % 2) card.image = "https://example.com/image" + text(4);
        if (random() % 2) card.accent = "#0a1b2c";
        if (random() % 2) card.at = "2026-06-01T14:30:00+02:00";
        if (random() % 2) card.preview = std::string(MarkdownRichLink::linkPreview);
        if (random() % 2) card.size = MarkdownRichLinkSize::small;
        SCOPED_TRACE(card.markdown());
        // Text before and after the card makes sure that the block is found inside a note and ends
        // where it should.
        const auto cards = MarkdownRichLink::all("before\n\n" + card.markdown() + "\nafter\n");
        // Exactly one card must come back, so a line feed or quote in a value may neither break
        // the block nor start another.
        ASSERT_EQ(cards.size(), 1u);
        EXPECT_EQ(cards[0], card);
    }
}

}  // namespace
}  // namespace tovu
