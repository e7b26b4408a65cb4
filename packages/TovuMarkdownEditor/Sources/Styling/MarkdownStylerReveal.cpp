/*
 * Decides from a caret position whether a span counts as revealed, and answers simple questions
 * about the text around it. reveals() picks one of three tests by the span's kind: the caret
 * touching the token, touching the block, or standing on the line where the span starts.
 * foldedFootnote() uses the token test the other way round and gives an entry only while the caret
 * is away from the fold. Positions count UTF-16 units.
 */
#include "TovuMarkdownEditor/Styling/MarkdownStyler.h"

#include "TovuPlatform/text/Utf16Text.h"

#include <algorithm>

namespace tovu {
namespace {

using Case = MarkdownSpanKind::Case;

bool isLineEnd(char16_t unit) { return unit == u'\n' || unit == u'\r'; }
bool isSpaceOrLineEnd(char16_t unit) { return unit == u' ' || unit == u'\t' || isLineEnd(unit); }

}  // namespace

Utf16Range MarkdownStyler::paragraphRange(std::u16string_view text, int64_t cursorLocation) {
    if (text.empty()) return {0, 0};
    const int64_t length = static_cast<int64_t>(text.size());
    int64_t i = std::clamp<int64_t>(cursorLocation, 0, length);
    // No unit stands at the end of the text, so a caret there is looked up at the last unit: in
    // "ab\n" a caret at 3 is taken as 2, the line break.
    if (i == length) i = length - 1;
    return platform::paragraphRange(text, {i, 0});
}

bool MarkdownStyler::revealsToken(Utf16Range range, int64_t cursor) {
    // Both ends count: a token at 4 of length 3 is revealed for carets 4 to 7.
    return range.location <= cursor && cursor <= range.end();
}

bool MarkdownStyler::revealsBlock(Utf16Range range, int64_t cursor, std::u16string_view text) {
    const Utf16Range c = platform::clampedRange(range, text);
    // Trailing line ends are left out, so that a caret at the start of the next line does not open
    // the block: {0, 4} over "abc\n" leaves 3 visible units, and caret 3 reveals it while 4 does
    // not.
    int64_t visible = c.length;
    while (visible > 0 && isLineEnd(text[static_cast<size_t>(c.location + visible - 1)])) --visible;
    return c.location <= cursor && cursor <= c.location + visible;
}

bool MarkdownStyler::revealsLine(Utf16Range range, int64_t cursor, std::u16string_view text) {
    if (cursor < 0 || text.empty() || cursor > static_cast<int64_t>(text.size())) return false;
    const Utf16Range p = paragraphRange(text, cursor);
    return p.location <= range.location && range.location < p.end();
}

bool MarkdownStyler::reveals(const MarkdownSpan& span, int64_t cursor, const std::u16string_view* text) {
    const Case kind = span.kind.kind;
    if (kind == Case::lineBreak) {
        const auto* lineBreak = span.kind.as<MarkdownSpanKind::LineBreak>();
        // A tag opens only with the caret strictly inside: at 5 with length 4, carets 6 to 8
        // reveal it, 5 and 9 do not.
        if (lineBreak && lineBreak->isTag) return span.range.location < cursor && cursor < span.range.end();
    }
    if ((kind == Case::lineBreak || kind == Case::escape) && text) return revealsLine(span.range, cursor, *text);
    if (span.kind.isBlockLevel() && text) return revealsBlock(span.range, cursor, *text);
    return revealsToken(span.range, cursor);
}

bool MarkdownStyler::holdsRevealableToken(std::u16string_view text, Utf16Range paragraph) {
    const Utf16Range p = platform::clampedRange(paragraph, text);
    const std::u16string_view units = text.substr(static_cast<size_t>(p.location), static_cast<size_t>(p.length));
    return std::any_of(units.begin(), units.end(), [](char16_t u) {
        switch (u) {
            case u'#':
            case u'$':
            case u'*':
            case u'<':
            case u'=':
            case u'[':
            case u'_':
            case u'`':
            case u'~':
            case u'|':
                return true;
            default:
                return false;
        }
    });
}

bool MarkdownStyler::touchesFence(std::u16string_view text, Utf16Range range) {
    if (text.empty()) return false;
    // Widened to whole paragraphs, so a range over a single backtick still finds the run of three
    // it belongs to.
    const Utf16Range p = platform::paragraphRange(text, platform::clampedRange(range, text));
    const std::u16string_view units = text.substr(static_cast<size_t>(p.location), static_cast<size_t>(p.length));
    return units.find(u"```") != std::u16string_view::npos || units.find(u"~~~") != std::u16string_view::npos;
}

bool MarkdownStyler::isAlone(Utf16Range range, Utf16Range paragraph, std::u16string_view text) {
    const Utf16Range p = platform::clampedRange(paragraph, text);
    for (int64_t i = p.location; i < p.end(); ++i)
        if (!range.contains(i) && !isSpaceOrLineEnd(text[static_cast<size_t>(i)])) return false;
    return true;
}

std::optional<std::pair<MarkdownFootnotes::Entry, Utf16Range>> MarkdownStyler::foldedFootnote(const MarkdownSpan& span,
                                                                                              int64_t cursor) const {
    MarkdownFootnotes::Kind kind;
    Utf16Range fold;
    const auto* label = span.kind.as<MarkdownSpanKind::FootnoteLabel>();
    switch (span.kind.kind) {
        case Case::inlineFootnote:
            kind = MarkdownFootnotes::Kind::inlineNote();
            fold = span.range;
            break;
        case Case::footnoteDefinition:
            if (!label || span.markerRanges.empty()) return std::nullopt;
            kind = MarkdownFootnotes::Kind::definition(label->label);
            fold = span.markerRanges.front();
            break;
        case Case::footnoteReference:
            if (!label) return std::nullopt;
            kind = MarkdownFootnotes::Kind::reference(label->label);
            fold = span.range;
            break;
        default:
            return std::nullopt;
    }
    // For a definition the fold is just its first marker, so a caret further on in the note leaves
    // it folded. The entry is still looked up by the start of the span.
    if (fold.length <= 0 || revealsToken(fold, cursor)) return std::nullopt;
    auto entry = footnotes_.entry(span.range.location, kind);
    if (!entry) return std::nullopt;
    return std::make_pair(std::move(*entry), fold);
}

}  // namespace tovu
