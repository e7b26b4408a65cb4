#pragma once

#include "TovuMarkdown/Document/MarkdownSpan.h"

#include <string>
#include <string_view>
#include <vector>

// The inline pass of the note syntax over one line, or over the lines of one paragraph: escapes,
// code spans, maths, links, images and embeds, wiki links, footnote marks, comments, tags,
// reminder tokens, bare addresses, hard breaks, inline HTML, and emphasis, strong, highlight and
// strikethrough paired by the CommonMark delimiter rules (a strict pass, then a relaxed one whose
// pairs are tentative). Block syntax is not read here: callers pass whole lines, markers included.
//
// Cost: close to linear in the line's length also on hostile lines. Open-ended searches ("[",
// "[[", "![", "^[", "<!--", backtick runs) are answered from per-line indexes or remembered
// results, emphasis pairing keeps CommonMark-style opener bottoms, and nested scans (link text,
// inline footnotes, comments) stop at a depth of 16; deeper text stays plain.
namespace tovu {

class MarkdownInlineScanner {
public:
    static constexpr int maximumNesting = 16;

    // The spans of one line (with or without its terminator); ranges are in the whole text. The
    // range must lie inside the text; an empty range gives nothing. Results are in the order they
    // were made: constructs in scan order (nested spans right after their container), then the
    // delimiter pairs.
    static std::vector<MarkdownSpan> spans(std::u16string_view text, Utf16Range lineRange);
    // The spans of a paragraph's consecutive lines; only emphasis, strong, highlight and
    // strikethrough pair across the lines.
    static std::vector<MarkdownSpan> paragraphSpans(std::u16string_view text, const std::vector<Utf16Range>& lines);
    // The same, appended to `out` after the spans it holds, for a caller that collects the spans
    // of many lines into one list.
    static void appendSpans(std::u16string_view text, Utf16Range lineRange, std::vector<MarkdownSpan>& out);
    static void appendParagraphSpans(std::u16string_view text, const std::vector<Utf16Range>& lines,
                                     std::vector<MarkdownSpan>& out);

    // About how many spans a stretch of text holds: most spans open at a line or at one of a few
    // characters. Reserving that many up front spares a line dense with tags or emphasis
    // the list's repeated regrowth, each a move of every span onto fresh pages; pages of a
    // reservation larger than needed are never touched.
    static std::size_t likelySpanCount(std::u16string_view text);

    // Drops each unescaped backslash and keeps the character after it literally.
    static std::string unescape(std::string_view text);
    // An image source: "<...>" unwrapped and trimmed; percent escapes decoded when the text holds
    // "%" and no "://" and the decoding succeeds.
    static std::string imagePath(std::string_view text);
};

}  // namespace tovu
