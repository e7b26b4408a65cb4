#pragma once

#include "TovuPlatform/text/Utf16Text.h"

#include <optional>
#include <string>
#include <vector>

// Callouts: quote blocks whose first line declares a kind and an optional title,
// "> [!kind]+ Title". And the task-box test of the text view: does a "[ ]" token stand right
// after a list marker.
namespace tovu {

using platform::Utf16Range;

struct MarkdownCallout {
    Utf16Range range;             // all lines of the quote block
    Utf16Range declarationRange;  // its first line
    std::string kind;             // lower-cased
    std::optional<std::string> title;
    Utf16Range markerRange;                 // "[!" through "]", the fold marker and the spaces after
    std::vector<Utf16Range> bracketRanges;  // "[!", and "]" through the end of the marker
    friend bool operator==(const MarkdownCallout&, const MarkdownCallout&) = default;
};

struct MarkdownCalloutScanner {
    // The quote block around a line: its lines, and the callout it forms when its first line
    // declares one. Every line of the block gets the same answer, so a caller that walks the
    // text line by line keeps it for the block's later lines instead of walking the block again.
    struct QuoteBlock {
        Utf16Range range;  // from the first quote line's start through the last one's terminator
        std::optional<MarkdownCallout> callout;
        friend bool operator==(const QuoteBlock&, const QuoteBlock&) = default;
    };

    // The callout whose quote block holds the line at the location (clamped into the text).
    // Lines end at line feeds, carriage returns and paragraph separators, as the span parser's do.
    static std::optional<MarkdownCallout> callout(int64_t location, std::u16string_view text);
    // The quote block holding the line at the location (clamped), or none when that line is no
    // quote line (its first unit that is not a space or tab is not ">").
    static std::optional<QuoteBlock> quoteBlock(int64_t location, std::u16string_view text);
};

struct MarkdownCheckboxHitTest {
    // Whether the token at `token` follows a list marker ("-", "*", "+", digits and "." or ")")
    // and blanks, after optional indentation and quote markers, on the line starting at lineStart.
    static bool isTaskToken(int64_t token, int64_t lineStart, std::u16string_view text);
};

}  // namespace tovu
