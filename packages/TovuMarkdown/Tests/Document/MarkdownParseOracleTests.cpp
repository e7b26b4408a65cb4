/*
 * Compares parses of part of a note with a parse of the whole note, which serves as the reference.
 * One test parses random line-aligned ranges of generated notes from scratch. The others keep one
 * MarkdownDocumentStructure through thousands of random edits and check its blocks, and the range
 * parses that use them, after each edit. Every random choice in a run comes from one seeded
 * generator, so the seed and the round or step in a failure message are enough to find the case
 * again.
 */
#include "TovuMarkdown/Document/MarkdownDocumentParser.h"
#include "TovuMarkdown/Document/MarkdownDocumentStructure.h"

#include "../Support/SpanText.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>

namespace tovu {
namespace {

// Generated notes mixing every block and inline construct, line endings of each kind.
std::u16string generatedNote(std::mt19937& random) {
    // Many of these lines mean something only next to others: a lone fence, "$$" or "%%" opens or
    // closes a block depending on what came before, and "*emphasis" pairs only if "continued*"
    // follows in the same paragraph.
    static const std::vector<std::u16string> lines{u"# Heading *a*",
                                                   u"- item **b** [[Link|x]]",
                                                   u"> quote #tag",
                                                   u"> [!note] Title",
                                                   u"> body",
                                                   u"| a | b |",
                                                   u"|---|---|",
                                                   u"| 1 | *2* |",
                                                   u"```js",
                                                   u"code *x*",
                                                   u"```",
                                                   u"$$",
                                                   u"x^2",
                                                   u"%%",
                                                   u"hidden *y*",
                                                   u"plain *emphasis",
                                                   u"continued* text",
                                                   u"",
                                                   u"   ",
                                                   u"---",
                                                   u"a [^1] and ^[inline]",
                                                   u"[^1]: definition",
                                                   u"text with $x$ and `code`",
                                                   u"<b>bold</b> <!-- c -->",
                                                   u"***",
                                                   u"1. first",
                                                   u"==mark== ~~gone~~"};
    // The line feed is listed three times so that half of the line ends are plain ones.
    static const std::vector<std::u16string> endings{u"\n", u"\n", u"\n", u"\r\n", u"\r", u"\u2029"};
    std::u16string text;
    // About one note in five starts with front matter, which counts only at the very top.
    if (random() % 5 == 0) text += u"---\nkey: value\n---\n";
    // Zero to 39 lines, so a note can be empty and callers must expect that.
    const int count = static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) text += lines[random() % lines.size()] + endings[random() % endings.size()];
    return text;
}

TEST(MarkdownParseOracle, LineAlignedRangesEqualTheWholeParseRestricted) {
    std::mt19937 random(9);
    for (int round = 0; round < 2000; ++round) {
        const std::u16string text = generatedNote(random);
        // An empty text has no position to pick, and the remainder by its length below would
        // divide by zero.
        if (text.empty()) continue;
        const auto whole = MarkdownDocumentParser::parse(text);
        const auto length = static_cast<int64_t>(text.size());
        const int64_t a = platform::paragraphRange(text, {static_cast<int64_t>(random() % length), 0}).location;
        const int64_t b = platform::paragraphRange(text, {static_cast<int64_t>(random() % length), 0}).end();
        // The two paragraphs are picked independently, so the end of one may lie before the start
        // of the other. Either way both bounds fall on paragraph borders. With "x\ny\n", picking
        // the second start and the first end gives 2 and 2, an empty range, which is skipped.
        const Utf16Range range = platform::rangeFromBounds(std::min(a, b), std::max(a, b));
        if (range.length == 0) continue;
        std::vector<MarkdownSpan> restricted;
        for (const auto& span : whole) {
            // A span that only partly overlaps the range is kept at its full length. The range
            // parse must therefore also report constructs that begin before the range or end after
            // it, with their true bounds.
            if (span.range.meets(range)) restricted.push_back(span);
        }
        const auto part = MarkdownDocumentParser::parse(text, range);
        ASSERT_EQ(testing::spanTexts(part), testing::spanTexts(restricted)) << "round " << round;
    }
}

// The text with every unit outside printable ASCII written as \\uXXXX, for a failure message.
std::string escaped(std::u16string_view text) {
    std::string out;
    for (const char16_t unit : text) {
        if (unit >= 0x20 && unit < 0x7F && unit != u'\\')
            out.push_back(static_cast<char>(unit));
        else
            out += fmt::format("\\u{:04X}", static_cast<unsigned>(unit));
    }
    return out;
}

// The reference for a range: spans of the whole parse that meet it, uncut, in the order of the
// whole parse.
std::vector<std::string> restrictedTo(const std::vector<MarkdownSpan>& whole, Utf16Range range) {
    std::vector<MarkdownSpan> restricted;
    for (const auto& span : whole) {
        if (span.range.meets(range)) restricted.push_back(span);
    }
    return testing::spanTexts(restricted);
}

// What typing does to a note: pieces of syntax, line ends of every kind (CR LF split or joined),
// line and paragraph separators, lone surrogates, fences of code and maths blocks next to table
// rows, inserted, deleted and replaced at random places (between the halves of a pair too).
std::u16string randomPiece(std::mt19937& random) {
    // The two surrogate halves are listed apart as well as joined, so separate edits can break a
    // pair or complete one. Repeated entries, such as the line feed, are simply picked more often.
    static const std::vector<std::u16string> pieces{u"\n",          u"\n",
                                                    u"\n",          u"\r\n",
                                                    u"\r",          u"\u2028",
                                                    u"\u2029",      u"\xD83D",
                                                    u"\xDE00",      u"\xD83D\xDE00",
                                                    u"```",         u"```sh | x\n",
                                                    u"~~~\n",       u"$$\n",
                                                    u"$$",          u" $$\n",
                                                    u"    $$\n",    u"a*b\n",
                                                    u"c $$",        u"%%\n",
                                                    u"| a | b |\n", u"|---|---|\n",
                                                    u"| 1 | 2 |",   u"|",
                                                    u"> ",          u"> [!note] T\n",
                                                    u"*",           u"_",
                                                    u"**",          u"`",
                                                    u"[",           u"]",
                                                    u"(",           u")",
                                                    u"[[",          u"]]",
                                                    u"^[",          u"[^1]",
                                                    u"[^1]: d\n",   u"<!--",
                                                    u"-->",         u"<b>",
                                                    u"</b>",        u" #t",
                                                    u"---\n",       u"# ",
                                                    u"- ",          u"1. ",
                                                    u"x",           u"word ",
                                                    u"==",          u"~~",
                                                    u"\\",          u"$x$"};
    return pieces[random() % pieces.size()];
}

// Edits a note at random through the document structure, as the text view does, and after each
// edit parses the paragraphs the edit touched with the blocks the structure hands out for them,
// the way the styler restyles; that must equal the whole parse restricted to those paragraphs,
// and the structure's blocks must equal a fresh scan.
void checkIncrementalParses(unsigned seed, int edits) {
    std::mt19937 random(seed);
    std::u16string text = generatedNote(random);
    MarkdownDocumentStructure structure;
    // The structure must start from the same text as the local copy, since from here on it learns
    // of changes only through apply.
    structure.reset(text);
    for (int step = 0; step < edits; ++step) {
        const auto length = static_cast<int64_t>(text.size());
        // One more than the size, so an edit can fall at the very end, and an empty text still
        // gives a valid divisor.
        const auto at = static_cast<int64_t>(random() % (text.size() + 1));
        const int64_t removable = length - at;
        int64_t removed = 0;
        std::u16string inserted;
        const auto kind = random() % 8;
        // Half of the edits only insert, and a text under 40 units always grows, so the run does
        // not spend its time on nearly empty notes.
        if (kind < 4 || length < 40) {
            inserted = randomPiece(random);
        } else if (kind < 6) {
            // Deletions take 1 to 6 units, or up to 200 once the text is longer than 600, which
            // keeps its size in check. The limit by removable matters near the end: at the end
            // itself nothing is removed.
            removed = std::min<int64_t>(removable, 1 + static_cast<int64_t>(random() % (length > 600 ? 200 : 6)));
        } else {
            removed = std::min<int64_t>(removable, static_cast<int64_t>(random() % 4));
            inserted = randomPiece(random) + randomPiece(random);
        }
        // Now and then a larger paste, up to 199 units of a new note, cut anywhere, even in the
        // middle of a construct or a CR LF.
        if (kind == 7 && length < 400) inserted += generatedNote(random).substr(0, random() % 200);
        const std::u16string before = text;
        text.replace(static_cast<std::size_t>(at), static_cast<std::size_t>(removed), inserted);
        // The edited range is in the text after the edit, and the second argument is the change in
        // length: putting 3 units in place of 5 gives a range of length 3 and a change of -2. The
        // text passed must already contain the edit.
        const Utf16Range edited{at, static_cast<int64_t>(inserted.size())};
        structure.apply(edited, edited.length - removed, text);
        // A scan from the start knows nothing of earlier edits, so it shows any error the
        // structure has carried along from them.
        const auto fresh = MarkdownDocumentParser::scanBlocks(text, 0).blocks;
        ASSERT_EQ(structure.blocks().code, fresh.code) << "seed " << seed << " step " << step;
        ASSERT_EQ(structure.blocks().comments, fresh.comments) << "seed " << seed << " step " << step;
        // Comes after the block checks, so these still run on an empty text; the paragraph checks
        // below need at least one unit.
        if (text.empty()) continue;
        const auto whole = MarkdownDocumentParser::parse(text);
        const Utf16Range touched = platform::paragraphRange(text, platform::clampedRange(edited, text));
        // A failed ASSERT returns only from this lambda, which must return void for that reason.
        // The caller has to ask for the failure afterwards.
        const auto around = [&](Utf16Range range) {
            // Held in a local because the parser takes it by pointer, so it has to live through
            // the call.
            const MarkdownBlocks blocks = structure.blocks(range);
            ASSERT_EQ(testing::spanTexts(MarkdownDocumentParser::parse(text, range, &blocks)),
                      restrictedTo(whole, range))
                << "seed " << seed << " step " << step << " range " << range.location << "+" << range.length;
        };
        around(touched);
        // And one paragraph anywhere, which the styler restyles when it comes into view.
        around(platform::paragraphRange(text, {static_cast<int64_t>(random() % text.size()), 0}));
        // Stops at the first wrong step. Later edits would build on a structure that has already
        // gone astray and bury the cause; the text from both sides of the edit is printed to
        // replay it.
        if (::testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << "before the edit: " << escaped(before) << "\nafter: " << escaped(text);
            return;
        }
    }
}

// 100,000 edits in four seeded shards, which the suite runs side by side.
TEST(MarkdownParseOracle, IncrementalRangeParsesEqualTheWholeParseA) { checkIncrementalParses(101, 25000); }
// Each shard has its own seed, note and structure and shares nothing that changes with the others,
// so they can run in any order or at once.
TEST(MarkdownParseOracle, IncrementalRangeParsesEqualTheWholeParseB) { checkIncrementalParses(202, 25000); }
TEST(MarkdownParseOracle, IncrementalRangeParsesEqualTheWholeParseC) { checkIncrementalParses(303, 25000); }
TEST(MarkdownParseOracle, IncrementalRangeParsesEqualTheWholeParseD) { checkIncrementalParses(404, 25000); }

}  // namespace
}  // namespace tovu
