/*
 * Checks footnote scanning on small literal documents: which markers become entries, how entries
 * are numbered, what text a definition supplies, and how a kept result is shifted and compared
 * after edits. The helpers turn UTF-8 input into UTF-16, find the code blocks and hand both to the
 * footnote scan, so the expected locations count UTF-16 units. Numbering is compared through a
 * flattened string form, the other cases read the entries directly.
 */
#include "TovuMarkdown/Document/MarkdownDocumentParser.h"
#include "TovuMarkdown/Document/MarkdownFootnotes.h"

#include "TovuPlatform/text/Utf.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using Kind = MarkdownFootnotes::Kind;

MarkdownFootnotes scan(std::string_view utf8) {
    const std::u16string text = platform::toUTF16(utf8);
    return MarkdownFootnotes::scan(text, MarkdownDocumentParser::codeBlocks(text));
}

std::vector<std::string> describe(const MarkdownFootnotes& footnotes) {
    std::vector<std::string> out;
    for (const auto& entry : footnotes.entries) {
        static constexpr const char* kinds[] = {"ref", "def", "inline"};
        out.push_back(std::to_string(entry.location) + " " + kinds[static_cast<int>(entry.kind.kind)] + ":" +
                      entry.kind.label + " #" + std::to_string(entry.number) + (entry.text ? " " + *entry.text : ""));
    }
    return out;
}

TEST(MarkdownFootnotes, Numbering) {
    EXPECT_TRUE(scan("x").isEmpty());
    EXPECT_TRUE(scan("no markers here").isEmpty());
    EXPECT_TRUE(scan("a[^x] b").isEmpty());  // never defined: no entry, no number
    // Numbers follow first appearance and are shared by inline notes and references: the second
    // [^n] reuses 2, and the inline note between them takes 3.
    EXPECT_EQ(describe(scan("a^[one] b[^n] c^[two] [^n]\n\n[^n]: Def")),
              (std::vector<std::string>{"1 inline: #1 one", "9 ref:n #2 Def", "15 inline: #3 two", "22 ref:n #2 Def",
                                        "28 def:n #2"}));
    // A definition before its first reference carries the reference's number; unreferenced ones get none.
    EXPECT_EQ(describe(scan("[^a]: A\n\n[^b]: B\n\nx[^a]")), (std::vector<std::string>{"0 def:a #1", "19 ref:a #1 A"}));
}

TEST(MarkdownFootnotes, SkippedPlacesAndDefinitionTexts) {
    // The definition stands outside the fence, but its one reference is inside, so it counts as
    // unreferenced and yields nothing.
    EXPECT_TRUE(scan("```\n[^a] ^[x]\n```\n\n[^a]: t").isEmpty());
    EXPECT_TRUE(scan("$$\n^[x]\n$$\n").isEmpty());
    EXPECT_TRUE(scan("---\nk: ^[x]\n---\n").isEmpty());
    EXPECT_FALSE(scan("%%\n^[x]\n%%\n").isEmpty());
    // Indented lines and the blank line between them continue the definition, with their indent
    // removed; the unindented "end" closes it.
    const auto notes = scan("x[^a]\n\n[^a]: first\n  second\n\n\tthird\nend");
    ASSERT_EQ(notes.entries.size(), 2u);
    EXPECT_EQ(notes.entries[0].text, "first\nsecond\n\nthird");
    const auto longDefinition = scan("x[^a]\n\n[^a]: " + std::string(1200, 'e'));
    EXPECT_EQ(longDefinition.entries[0].text, std::string(1000, 'e') + "\u2026");
    // The cut never splits a character: family emoji are one character of several units.
    std::string family;
    // One family is three surrogate pairs and two joiners, 8 UTF-16 units.
    for (int i = 0; i < 300; ++i) family += "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    const auto emoji = scan("x[^a]\n\n[^a]: " + family);
    const auto text = platform::toUTF16(*emoji.entries[0].text);
    EXPECT_EQ(text.size(), 300u * 8 + 1);
}

TEST(MarkdownFootnotes, ShiftLookupAndChanges) {
    auto notes = scan("a^[one] b^[two] c^[three]");
    // A lookup has to match both the exact location and the kind.
    EXPECT_TRUE(notes.entry(1, Kind::inlineNote()));
    EXPECT_FALSE(notes.entry(1, Kind::reference("x")));
    EXPECT_FALSE(notes.entry(2, Kind::inlineNote()));
    const auto old = notes;
    notes.shift({9, 0}, 2);  // an insertion at an entry's location moves it
    EXPECT_EQ(notes.entries[1].location, 11);
    notes.shift({0, 3}, -1);  // a replaced range drops what starts in it
    EXPECT_EQ(notes.entries.size(), 2u);
    EXPECT_EQ(notes.entries[0].location, 10);
    // The old entries start at 1, 9 and 17 and the shifted ones at 10 and 18, so the result is the
    // sorted union of both.
    EXPECT_EQ(notes.changedLocations(old), (std::vector<int64_t>{1, 9, 10, 17, 18}));
    EXPECT_TRUE(old.changedLocations(old).empty());
}

}  // namespace
}  // namespace tovu
