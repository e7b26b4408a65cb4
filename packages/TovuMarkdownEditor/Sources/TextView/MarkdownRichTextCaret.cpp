/*
 * Decides where a caret may rest and what a delete key removes when Markdown markers are hidden in
 * the text. Finding the hidden run around an offset is the base step: caret adjustment repeats it
 * until a resting place is found, and deletion uses it to reach the nearest visible character.
 * Offsets count UTF-16 units, and a caret at x stands between units x - 1 and x. The functions
 * return ranges or edits for the caller to apply.
 */
#include "TovuMarkdownEditor/TextView/MarkdownRichTextCaret.h"

#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuUI/Text/TextStorage.h"

#include <algorithm>

namespace tovu::MarkdownRichTextEditing {
namespace {

using platform::Utf16Range;
namespace Keys = MarkdownAttributeKeys;

// Out-of-range indexes answer false, so callers may ask about x - 1 at the start and x at the end.
bool has(const ui::TextStorage& text, ui::AttributeKey key, std::int64_t index) {
    return index >= 0 && index < text.length() && text.attribute(key, index).has_value();
}

Utf16Range paragraphOf(const ui::TextStorage& text, std::int64_t index) {
    return text.paragraphRange({std::clamp<std::int64_t>(index, 0, text.length()), 0});
}

// The longest run of `key` at `index`, within `limit`.
Utf16Range runOf(const ui::TextStorage& text, ui::AttributeKey key, std::int64_t index, Utf16Range limit) {
    Utf16Range run{index, 1};
    text.attribute(key, index, &run, limit);
    return run;
}

bool startsLine(const ui::TextStorage& text, std::int64_t location) {
    if (location <= 0) return true;
    const char16_t before = text.characterAt(location - 1);
    return before == u'\n' || before == u'\r';
}

}  // namespace

std::optional<Utf16Range> syntaxRun(std::int64_t x, const ui::TextStorage& text) {
    const std::int64_t n = text.length();
    if (n == 0 || x < 0 || x > n) return std::nullopt;
    Utf16Range paragraph = paragraphOf(text, std::min(x, n - 1));
    // A caret after the last unit has no unit of its own, so the last unit's paragraph is used,
    // reaching to the text's end.
    if (x == n) paragraph = platform::rangeFromBounds(paragraph.location, n);
    std::int64_t g = 0;
    if (has(text, Keys::markdownSyntax(), x - 1))
        g = x - 1;
    else if (has(text, Keys::markdownSyntax(), x))
        g = x;
    else
        return std::nullopt;
    // At a line's start, x - 1 belongs to the line before, so the limit must be that line.
    if (!paragraph.contains(g)) paragraph = paragraphOf(text, g);
    return runOf(text, Keys::markdownSyntax(), g, paragraph);
}

// Example: in a**b** with the asterisks hidden, a right arrow from 1 proposes 2. That run snaps
// back to 1, which is no progress, so the search goes on at 4, where the next run's landing point
// is 4: the caret has passed the b.
Utf16Range adjustedSelection(Utf16Range proposed, std::optional<Utf16Range> old, std::optional<Direction> direction,
                             const ui::TextStorage& text) {
    if (proposed.length > 0) return proposed;
    if (proposed.location == Utf16Range::notFound) return {Utf16Range::notFound, 0};
    std::int64_t c = std::clamp<std::int64_t>(proposed.location, 0, text.length());
    for (int i = 0; i < 8; ++i) {
        const auto run = syntaxRun(c, text);
        if (!run) return {c, 0};
        const std::int64_t snap = startsLine(text, run->location) ? run->end() : run->location;
        if (!old || old->length > 0 || !direction) return {snap, 0};
        if (*direction == Direction::forward) {
            if (old->location < snap) return {snap, 0};
            // Also keeps the next c within the text, as the run ends before the last offset.
            if (run->end() >= text.length()) return {old->location, 0};
            c = run->end() + 1;
        } else {
            // A run opening the text leaves nowhere further back, so the caret stays or takes the
            // earlier landing point.
            if (run->location == 0 || snap < old->location) return {std::min(snap, old->location), 0};
            c = run->location - 1;
        }
    }
    return {c, 0};
}

std::optional<Utf16Range> deletionRange(Utf16Range selection, Direction direction, const ui::TextStorage& text) {
    const std::u16string_view string = text.string();
    if (selection.length > 0) return expandingEmptiedSpans(selection, string);
    const std::int64_t location = selection.location;
    const std::int64_t n = text.length();
    std::int64_t p = 0;
    if (direction == Direction::backward) {
        if (location < 1 || location > n) return std::nullopt;
        p = location - 1;
        // Backspace at the end of a**b** finds the run at 4 and steps to unit 3, the b.
        if (has(text, Keys::markdownSyntax(), p)) {
            const auto run = syntaxRun(location, text);
            if (!run || run->location == 0) return std::nullopt;
            p = run->location - 1;
        }
    } else {
        if (location < 0 || location >= n) return std::nullopt;
        p = location;
        if (has(text, Keys::markdownSyntax(), location)) {
            // Read at the caret itself, because syntaxRun would prefer a run ending there, such as
            // one closing the previous line.
            const Utf16Range run = runOf(text, Keys::markdownSyntax(), location, paragraphOf(text, location));
            if (run.end() >= n) return std::nullopt;
            p = run.end();
        }
    }
    return expandingEmptiedSpans(composedCharacter(string, p), string);
}

std::optional<MarkdownEdit> prefixRemoval(std::int64_t x, const ui::TextStorage& text) {
    if (!isLinePrefix(x, text)) return std::nullopt;
    // The caret stands right after the prefix, so its last unit is x - 1.
    const Utf16Range run = runOf(text, Keys::markdownLinePrefix(), x - 1, paragraphOf(text, x - 1));
    return MarkdownEdit{run, u"", {run.location, 0}};
}

// Both ends move outward to cluster boundaries: for a surrogate pair at units 4 and 5, index 5
// gives location 4 and length 2. An index at the text's end gives an empty range.
Utf16Range composedCharacter(std::u16string_view text, std::int64_t index) {
    auto start = static_cast<std::size_t>(std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(text.size())));
    auto end = std::min(start + 1, text.size());
    while (start > 0 && !platform::isGraphemeBoundary(text, start)) --start;
    while (end < text.size() && !platform::isGraphemeBoundary(text, end)) ++end;
    return {static_cast<std::int64_t>(start), static_cast<std::int64_t>(end - start)};
}

bool isLinePrefix(std::int64_t x, const ui::TextStorage& text) {
    return x >= 1 && x <= text.length() && has(text, Keys::markdownLinePrefix(), x - 1);
}

}  // namespace tovu::MarkdownRichTextEditing
