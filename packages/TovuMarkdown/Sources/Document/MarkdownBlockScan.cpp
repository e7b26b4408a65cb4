/*
 * Finds the parts of a note that span lines: fenced code, "$$" maths, "%%" comments and front
 * matter. scanBlocks walks the text line by line; a line that opens a block starts a forward
 * search for its closing line, and the walk resumes behind that, so openers inside a block count
 * as content. One pair of tests, fence and closesFence, serves code and maths, passing "$" lines
 * on to the maths rules. Ranges are offsets into the text passed in, counted in UTF-16 units.
 */
#include "TovuMarkdown/Document/MarkdownDocumentParser.h"

#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/FrontMatterBlock.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuPlatform/text/Utf16Text.h"

#include <algorithm>

namespace tovu {
namespace {

using platform::CharacterClass;

// Does not check the index, so callers compare with the line's end or start before reading.
char16_t at(std::u16string_view text, int64_t index) { return text[static_cast<std::size_t>(index)]; }
int64_t length(std::u16string_view text) { return static_cast<int64_t>(text.size()); }

// A line ends at a line feed, a carriage return (with the line feed after it) or a paragraph
// separator, as the span parser and the table scanner read lines: a line
// separator (U+2028, Shift+Return) stays inside its line, so a block never starts or ends inside
// a line the parser walks.
Utf16Range lineAt(std::u16string_view text, int64_t position) { return platform::paragraphRange(text, {position, 0}); }

// A cheap test that may say yes too often but not no wrongly: each opener holds one of these four
// sequences, while a hit in the middle of a line merely lets the full scan run.
bool containsBlockOpener(std::u16string_view text) {
    // Byte searches: a unit-by-unit search of a long note costs more than everything else it does.
    constexpr auto npos = std::u16string_view::npos;
    return platform::findUnits(text, u"```") != npos || platform::findUnits(text, u"~~~") != npos ||
           platform::findUnits(text, u"%%") != npos || platform::findUnits(text, u"$$") != npos;
}

// The last line of a "$" block: its trailing "$" run, after line breaks and spaces, is at least as
// long as the opening run and no other "$" stands before it.
bool closesMath(std::u16string_view text, Utf16Range line, int64_t openingLength) {
    // Other text may stand before the closing run: "x = 1 $$" closes a block opened by "$$", while
    // "a $ b $$" does not because of the earlier "$".
    int64_t end = line.end();
    while (end > line.location &&
           (at(text, end - 1) == u'\r' || at(text, end - 1) == u'\n' || at(text, end - 1) == u' '))
        --end;
    int64_t runStart = end;
    while (runStart > line.location && at(text, runStart - 1) == u'$') --runStart;
    // A blank line ends here with a run of 0, since an opening run has at least two "$".
    if (end - runStart < openingLength) return false;
    for (int64_t k = line.location; k < runStart; ++k) {
        if (at(text, k) == u'$') return false;
    }
    return true;
}

// The first line after `line` that passes the test.
template <typename Test>
std::optional<Utf16Range> firstLineAfter(std::u16string_view text, Utf16Range line, Test test) {
    // Lines are tested in order and the search stops at the first that passes, so a test may
    // record what it found in that line.
    for (int64_t q = line.end(); q < length(text);) {
        const Utf16Range candidate = lineAt(text, q);
        if (test(candidate)) return candidate;
        // Steps on by at least one unit, so the loop ends even if a candidate did not reach past
        // q.
        q = std::max(candidate.end(), q + 1);
    }
    return std::nullopt;
}

}  // namespace

// Moves every range by the same distance, for a block whose own text is unchanged while text
// before it grew or shrank. Language and kind are copied, and absent ranges stay absent.
MarkdownCodeBlock MarkdownCodeBlock::shifted(int64_t delta) const {
    MarkdownCodeBlock block = *this;
    block.range = range.shifted(delta);
    block.contentRange = contentRange.shifted(delta);
    block.openingFence = openingFence.shifted(delta);
    if (closingFence) block.closingFence = closingFence->shifted(delta);
    if (languageRange) block.languageRange = languageRange->shifted(delta);
    return block;
}

MarkdownCommentBlock MarkdownCommentBlock::shifted(int64_t delta) const {
    MarkdownCommentBlock block = *this;
    block.range = range.shifted(delta);
    block.contentRange = contentRange.shifted(delta);
    block.openingMarker = openingMarker.shifted(delta);
    if (closingMarker) block.closingMarker = closingMarker->shifted(delta);
    return block;
}

// Reads a line as the opening of a maths block: any number of leading spaces, two or more "$", and
// no further "$" in the line. Text may follow the run, as in "$$ x", but "$$x$$" on one line opens
// nothing.
std::optional<MarkdownDocumentParser::Fence> MarkdownDocumentParser::mathOpening(std::u16string_view text,
                                                                                 Utf16Range line) {
    line = platform::clampedRange(line, text);
    if (line.length == 0) return std::nullopt;
    int64_t k = line.location;
    const int64_t end = line.end();
    while (k < end && at(text, k) == u' ') ++k;
    const int64_t runStart = k;
    while (k < end && at(text, k) == u'$') ++k;
    const int64_t run = k - runStart;
    // The line feed is required, so "$$" at the very end of the text does not open a block.
    if (run < 2 || at(text, end - 1) != u'\n') return std::nullopt;
    for (int64_t m = k; m < end; ++m) {
        if (at(text, m) == u'$') return std::nullopt;
    }
    // Maths has no info string; the empty range marks the position right behind the run.
    return Fence{u'$', run, {}, {k, 0}};
}

std::optional<MarkdownDocumentParser::Fence> MarkdownDocumentParser::fence(std::u16string_view text, Utf16Range line) {
    line = platform::clampedRange(line, text);
    if (line.length == 0) return std::nullopt;
    const int64_t end = line.end();
    // Up to three spaces of indentation are skipped.
    int64_t k = line.location;
    while (k < end && k - line.location < 3 && at(text, k) == u' ') ++k;
    if (k >= end) return std::nullopt;
    const char16_t c = at(text, k);
    // A fourth space rules out a code fence but not maths, whose indentation has no limit, so such
    // lines are still given to mathOpening.
    if (c == u'$' || c == u' ') return mathOpening(text, line);
    if (c != u'`' && c != u'~') return std::nullopt;
    const int64_t runStart = k;
    while (k < end && at(text, k) == c) ++k;
    const int64_t run = k - runStart;
    if (run < 3) return std::nullopt;
    const std::u16string_view rest = text.substr(static_cast<std::size_t>(k), static_cast<std::size_t>(end - k));
    const std::u16string_view info = platform::trimming(rest, CharacterClass::whitespaceAndNewlines);
    // A backtick after the run means inline code such as "```a```", not a fence. Tilde fences have
    // no such limit.
    if (c == u'`' && info.find(u'`') != std::u16string_view::npos) return std::nullopt;
    // Finds where the trimmed info string begins in the text. In "``` swift" the run ends at 3,
    // the info starts at 4 and its range is {4, 5}.
    int64_t infoStart = k;
    while (infoStart < end && (at(text, infoStart) == u' ' || at(text, infoStart) == u'\t')) ++infoStart;
    return Fence{c, run, platform::toUTF8(info), {infoStart, static_cast<int64_t>(info.size())}};
}

// Opening and closing lines of a comment pass the same test: exactly two "%" with nothing but
// blanks around them. "%%%" and "%% note" both fail. The range returned covers the two signs only,
// without the indentation.
std::optional<Utf16Range> MarkdownDocumentParser::commentMarker(std::u16string_view text, Utf16Range line) {
    line = platform::clampedRange(line, text);
    const int64_t end = line.end();
    int64_t k = line.location;
    while (k < end && (at(text, k) == u' ' || at(text, k) == u'\t')) ++k;
    const int64_t start = k;
    while (k < end && at(text, k) == u'%') ++k;
    if (k - start != 2) return std::nullopt;
    for (int64_t m = k; m < end; ++m) {
        const char16_t u = at(text, m);
        if (u != u' ' && u != u'\t' && u != u'\n' && u != u'\r') return std::nullopt;
    }
    return Utf16Range{start, 2};
}

bool MarkdownDocumentParser::closesFence(std::u16string_view text, Utf16Range line, const Fence& opening) {
    if (opening.character == u'$') return closesMath(text, line, opening.length);
    // A closing line has to be a valid fence itself, so the same indentation limit holds. It may
    // be longer than the opening run, and "```swift" inside a "```" block stays content because
    // its info is not empty.
    const auto candidate = fence(text, line);
    return candidate && candidate->character == opening.character && candidate->length >= opening.length &&
           candidate->info.empty();
}

// Collects blocks from `from` on, which should be the start of a line: from a position inside one,
// that whole line is read. The end reported is where the scan stopped, either the place the
// callback chose or the end of the text.
MarkdownDocumentParser::ScanResult MarkdownDocumentParser::scanBlocks(std::u16string_view text, int64_t from,
                                                                      const std::function<bool(int64_t)>& stoppingAt) {
    ScanResult result;
    const int64_t textLength = length(text);
    int64_t p = std::max<int64_t>(from, 0);
    while (p < textLength) {
        // The callback is asked only at positions between blocks and not at the start position, so
        // a scan handles at least one line before it can stop.
        if (stoppingAt && p > from && stoppingAt(p)) {
            result.end = p;
            return result;
        }
        const Utf16Range line = lineAt(text, p);
        if (const auto opening = fence(text, line)) {
            const auto closing = firstLineAfter(
                text, line, [&](Utf16Range candidate) { return closesFence(text, candidate, *opening); });
            MarkdownCodeBlock block;
            const int64_t blockEnd = closing ? closing->end() : textLength;
            block.range = platform::rangeFromBounds(line.location, blockEnd);
            const int64_t contentStart = std::min(line.end(), blockEnd);
            // For "```\na\n```\n" the opening line is {0, 4} and the closing line {6, 4}, so the
            // block is {0, 10} and its content {4, 2}. Without a closing line both run to the end
            // of the text.
            block.contentRange = platform::rangeFromBounds(contentStart, closing ? closing->location : textLength);
            block.openingFence = line;
            block.closingFence = closing;
            block.isMath = opening->character == u'$';
            // A fence without info leaves language and its range unset rather than empty.
            if (!block.isMath && !opening->info.empty()) {
                block.language = opening->info;
                block.languageRange = opening->infoRange;
            }
            result.blocks.code.push_back(std::move(block));
            // Jumps behind the closing line; the larger value guarantees progress.
            p = std::max(p + 1, blockEnd);
            continue;
        }
        if (const auto marker = commentMarker(text, line)) {
            std::optional<Utf16Range> closingMarker;
            // The test overwrites closingMarker for each line it looks at, so after the search it
            // holds the marker of the closing line, or nothing if none was found.
            const auto closingLine = firstLineAfter(text, line, [&](Utf16Range candidate) {
                closingMarker = commentMarker(text, candidate);
                return closingMarker.has_value();
            });
            MarkdownCommentBlock block;
            const int64_t blockEnd = closingLine ? closingLine->end() : textLength;
            block.range = platform::rangeFromBounds(line.location, blockEnd);
            // Unlike code, the content ends at the closing marker and not at the start of its
            // line, so blanks before that marker belong to the content.
            block.contentRange = platform::rangeFromBounds(std::min(line.end(), blockEnd),
                                                           closingMarker ? closingMarker->location : textLength);
            block.openingMarker = *marker;
            block.closingMarker = closingMarker;
            result.blocks.comments.push_back(block);
            p = std::max(p + 1, blockEnd);
            continue;
        }
        p = std::max(p + 1, line.end());
    }
    result.end = textLength;
    return result;
}

MarkdownBlocks MarkdownDocumentParser::blocks(std::u16string_view text) {
    // Most of the cost is saved here for notes without any opener, which get the empty result
    // without a line walk.
    if (text.empty() || !containsBlockOpener(text)) return MarkdownBlocks::none();
    return scanBlocks(text, 0).blocks;
}

std::vector<MarkdownCodeBlock> MarkdownDocumentParser::codeBlocks(std::u16string_view text) {
    return blocks(text).code;
}

std::optional<MarkdownSpan> MarkdownDocumentParser::frontMatter(std::u16string_view text) {
    // The note model hides and reads the block that this finds, by the same rule, as long as the
    // block ends where a paragraph does: the walks here go paragraph by paragraph, and a closing
    // line ended by U+0085, which ends no paragraph, would leave them inside one.
    const auto block = platform::frontMatterBlock(text);
    if (!block) return std::nullopt;
    // A closing line that ends the text needs no terminator; anywhere else its last character has
    // to end a paragraph.
    if (block->closingEnd < text.size() && !platform::isParagraphTerminator(text[block->closingEnd - 1]))
        return std::nullopt;
    // The hyphens of each delimiter line: the first in it, past a byte-order mark or newline
    // characters before them.
    const auto hyphens = [&](std::size_t lineStart) { return static_cast<int64_t>(text.find(u"---", lineStart)); };
    // The second search for hyphens starts at the closing line, so a "---" within the content is
    // not taken for the delimiter.
    return MarkdownSpan{
        MarkdownSpanKind::plain(MarkdownSpanKind::Case::frontMatter),
        platform::rangeFromBounds(0, static_cast<int64_t>(block->closingEnd)),
        platform::rangeFromBounds(static_cast<int64_t>(block->openingEnd), static_cast<int64_t>(block->closingStart)),
        {{hyphens(0), 3}, {hyphens(block->closingStart), 3}},
        false};
}

// Finds the info string in an opening line, or the place where one would go: "```swift" gives {3,
// 5} and a bare "```" gives {3, 0}. The given range is clamped first, so one that no longer fits
// the text yields a range within it.
Utf16Range MarkdownDocumentParser::infoStringRange(Utf16Range openingFence, std::u16string_view text) {
    const int64_t start = std::clamp<int64_t>(openingFence.location, 0, length(text));
    const int64_t end = std::clamp<int64_t>(openingFence.end(), start, length(text));
    if (end <= start) return {start, 0};
    int64_t k = start;
    while (k < end && at(text, k) == u' ') ++k;
    if (k >= end) return {end, 0};
    // Whatever character stands first after the spaces is taken as the fence character; the caller
    // answers for the line being a fence.
    const char16_t fenceCharacter = at(text, k);
    while (k < end && at(text, k) == fenceCharacter) ++k;
    if (k >= end) return {end, 0};
    const int64_t runEnd = k;
    while (k < end && (at(text, k) == u' ' || at(text, k) == u'\t')) ++k;
    const int64_t infoStart = k;
    int64_t infoEnd = infoStart;
    // The end moves only on characters that are not blank, so inner spaces are kept and trailing
    // ones dropped: "```a b " gives {3, 3}.
    for (int64_t m = infoStart; m < end; ++m) {
        const char16_t u = at(text, m);
        if (u == u'\r' || u == u'\n') break;
        if (u != u' ' && u != u'\t') infoEnd = m + 1;
    }
    if (infoEnd > infoStart) return {infoStart, infoEnd - infoStart};
    // With only blanks behind the run, the empty range stands directly after the fence and not
    // after the blanks.
    return {runEnd, 0};
}

}  // namespace tovu
