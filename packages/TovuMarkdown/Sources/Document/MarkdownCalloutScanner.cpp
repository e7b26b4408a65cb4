/*
 * Finds the quote block around a text position, reads the callout its first line may declare, and
 * tests whether a task box stands right after a list marker. quoteBlock grows the block line by
 * line in both directions, then hands the topmost line to declaration, which sees that line alone;
 * quoteBlock therefore adds the ranges of the block afterwards. callout is the same search with
 * the block's own range dropped. Nothing is kept between calls, and positions count UTF-16 units
 * from the start of the text.
 */
#include "TovuMarkdown/Document/MarkdownCalloutScanner.h"

#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>

namespace tovu {
namespace {

using platform::CharacterClass;

char16_t unitAt(std::u16string_view text, int64_t index) { return text[static_cast<std::size_t>(index)]; }

// An empty range widens to the whole line with its terminator, so a line's end() is the next
// line's start and location - 1 falls in the previous line.
Utf16Range lineRangeAt(std::u16string_view text, int64_t position) {
    return platform::paragraphRange(text, {position, 0});
}

bool isSpaceOrTab(char16_t u) { return u == u' ' || u == u'\t'; }

bool isBlankLine(std::u16string_view text, Utf16Range line) {
    for (int64_t k = line.location; k < line.end(); ++k) {
        const char16_t u = unitAt(text, k);
        if (!isSpaceOrTab(u) && u != u'\n' && u != u'\r' && !platform::isLineTerminator(u)) return false;
    }
    return true;
}

// The range after a line's quote marker (and one space), or none when it is no quote line.
std::optional<Utf16Range> quotedContent(std::u16string_view text, Utf16Range line) {
    int64_t k = line.location;
    while (k < line.end() && isSpaceOrTab(unitAt(text, k))) ++k;
    if (k >= line.end() || unitAt(text, k) != u'>') return std::nullopt;
    ++k;
    if (k < line.end() && unitAt(text, k) == u' ') ++k;
    return platform::rangeFromBounds(k, line.end());
}

bool isQuoteLine(std::u16string_view text, Utf16Range line) {
    return line.length > 0 && !isBlankLine(text, line) && quotedContent(text, line).has_value();
}

// For "> [!note]- My title" and a line feed, starting at 0: open is 2, close is 8, the kind is
// units 4 to 7, and markerEnd moves from 9 past "-" and the space to 11. markerRange is then {2,
// 9}, and the title is what is left, trimmed.
std::optional<MarkdownCallout> declaration(std::u16string_view text, Utf16Range line) {
    const int64_t end = line.end();
    int64_t k = line.location;
    while (k < end && isSpaceOrTab(unitAt(text, k))) ++k;
    if (k >= end || unitAt(text, k) != u'>') return std::nullopt;
    ++k;
    if (k < end && unitAt(text, k) == u' ') ++k;
    // "[!x]" is the shortest declaration, four units.
    if (end - k < 4) return std::nullopt;
    while (k < end && unitAt(text, k) == u' ') ++k;
    if (k + 2 >= end || unitAt(text, k) != u'[' || unitAt(text, k + 1) != u'!') return std::nullopt;
    const int64_t open = k;
    int64_t close = open + 2;
    while (close < end && unitAt(text, close) != u']') ++close;
    if (close >= end || close == open + 2) return std::nullopt;
    const std::u16string_view kind =
        text.substr(static_cast<std::size_t>(open + 2), static_cast<std::size_t>(close - open - 2));
    for (std::size_t i = 0; i < kind.size();) {
        const char32_t scalar = platform::scalarAt(kind, i);
        // A space in the kind fails this test, so "[!my note]" declares nothing.
        if (scalar != U'-' && !platform::isLetterOrNumber(scalar)) return std::nullopt;
        i += scalar > 0xFFFF ? 2 : 1;
    }
    int64_t markerEnd = close + 1;
    if (markerEnd < end && (unitAt(text, markerEnd) == u'+' || unitAt(text, markerEnd) == u'-')) ++markerEnd;
    while (markerEnd < end && unitAt(text, markerEnd) == u' ') ++markerEnd;
    MarkdownCallout callout;
    callout.kind = platform::lowercased(platform::toUTF8(kind));
    const auto title =
        platform::trimming(text.substr(static_cast<std::size_t>(markerEnd), static_cast<std::size_t>(end - markerEnd)),
                           CharacterClass::whitespaceAndNewlines);
    if (!title.empty()) callout.title = platform::toUTF8(title);
    callout.markerRange = platform::rangeFromBounds(open, markerEnd);
    callout.bracketRanges = {{open, 2}, platform::rangeFromBounds(close, markerEnd)};
    return callout;
}

}  // namespace

std::optional<MarkdownCalloutScanner::QuoteBlock> MarkdownCalloutScanner::quoteBlock(int64_t location,
                                                                                     std::u16string_view text) {
    if (text.empty()) return std::nullopt;
    // A location at or past the text's end falls back to the last unit, so the last line answers
    // for it.
    const int64_t position = std::clamp<int64_t>(location, 0, static_cast<int64_t>(text.size()) - 1);
    const Utf16Range line = lineRangeAt(text, position);
    if (!quotedContent(text, line)) return std::nullopt;
    Utf16Range first = line;
    // Both walks stop at a blank line, so two quotes with an empty line between them are two
    // blocks.
    while (first.location > 0) {
        const Utf16Range previous = lineRangeAt(text, first.location - 1);
        if (!isQuoteLine(text, previous)) break;
        first = previous;
    }
    int64_t end = line.end();
    while (end < static_cast<int64_t>(text.size())) {
        const Utf16Range next = lineRangeAt(text, end);
        if (!isQuoteLine(text, next)) break;
        end = next.end();
    }
    // Only the topmost line is read for a declaration: "[!kind]" further down stays quote text.
    QuoteBlock block{platform::rangeFromBounds(first.location, end), declaration(text, first)};
    if (block.callout) {
        block.callout->range = block.range;
        block.callout->declarationRange = first;
    }
    return block;
}

std::optional<MarkdownCallout> MarkdownCalloutScanner::callout(int64_t location, std::u16string_view text) {
    auto block = quoteBlock(location, text);
    if (!block) return std::nullopt;
    return std::move(block->callout);
}

// Nothing at or after the token is read, so a token equal to the text's length is allowed, and the
// caller must know that a box stands there. In "> 1. [ ]" with token 5, k passes the quote marker
// to 2, the digit to 3 and the point to 4; unit 4 is a space, so the answer is true.
bool MarkdownCheckboxHitTest::isTaskToken(int64_t token, int64_t lineStart, std::u16string_view text) {
    const int64_t length = static_cast<int64_t>(text.size());
    if (token > length || lineStart < 0) return false;
    int64_t k = lineStart;
    while (k < token && isSpaceOrTab(unitAt(text, k))) ++k;
    if (k >= token) return false;
    while (k < token && unitAt(text, k) == u'>') {
        ++k;
        while (k < token && isSpaceOrTab(unitAt(text, k))) ++k;
        if (k >= token) return false;
    }
    const char16_t marker = unitAt(text, k);
    if (marker == u'-' || marker == u'*' || marker == u'+') {
        ++k;
    } else if (marker >= u'0' && marker <= u'9') {
        while (k < token && unitAt(text, k) >= u'0' && unitAt(text, k) <= u'9') ++k;
        if (k >= token || (unitAt(text, k) != u'.' && unitAt(text, k) != u')')) return false;
        ++k;
    } else {
        return false;
    }
    // "-[ ]" ends here: with no blank between marker and token, k has already reached the token.
    if (k >= token) return false;
    for (int64_t m = k; m < token; ++m) {
        if (!isSpaceOrTab(unitAt(text, m))) return false;
    }
    return true;
}

}  // namespace tovu
