/*
 * Lays attributed text out in a rectangle, as wrapped lines or as one line that is clipped or
 * shortened with an ellipsis, and draws the result. Widths come from a measured window of the
 * text, and the breaking mode then decides where each line is cut. Wrapping asks ICU for break
 * positions and falls back to cutting between characters. Positions are UTF-16 units throughout,
 * so the cuts take care not to part a surrogate pair. Drawing runs the same layout and places each
 * line by its top and ascent.
 */
#include "TovuUI/Graphics/TextInRect.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace tovu::ui {

namespace {

// A CR LF pair counts as two terminators, so callers strip them in a loop rather than once.
bool isLineTerminator(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029 || c == 0x85; }
bool isSpaceOrTab(char16_t c) { return c == u' ' || c == u'\t'; }
bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The units of `range` with their attributes.
AttributedString slice(const AttributedString& text, Utf16Range range) {
    // Walks the runs with a running offset and copies the part of each that overlaps the range.
    // With runs of 3 and 5 units, the range at 2 of length 4 takes one unit from the first and
    // three from the second. An empty range gives an empty string.
    AttributedString out;
    std::int64_t at = 0;
    const std::u16string_view s = text.string();
    for (const auto& run : text.runs()) {
        const std::int64_t from = std::max(at, range.location), to = std::min(at + run.length, range.end());
        if (from < to)
            out.append(s.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)), run.attributes);
        at += run.length;
        if (at >= range.end()) break;
    }
    return out;
}

// Unit boundaries from `start` on are measured a window at a time, the window doubling until it holds
// more than the width or a line break, so no more of the text is measured than one line needs.
struct Window {
    std::int64_t start = 0, end = 0;
    std::vector<double> x;  // x[i]: the width of units start..start+i
};

// Ends at the latest when the window reaches the end of the text, since the span doubles on each
// pass.
Window measure(const AttributedString& text, std::int64_t start, double width, const Font& fallbackFont) {
    const std::int64_t n = text.length();
    const std::u16string_view s = text.string();
    std::int64_t span = 256;
    for (;;) {
        std::int64_t end = std::min(n, start + span);
        // A window ending on a high surrogate takes in one more unit, so a pair is not measured in
        // halves.
        if (end < n && isHighSurrogate(s[static_cast<std::size_t>(end - 1)])) ++end;
        const TextLine line(slice(text, {start, end - start}), fallbackFont);
        const bool hasBreak = std::any_of(s.begin() + start, s.begin() + end, isLineTerminator);
        if (end == n || line.width() > width || hasBreak) {
            Window w{start, end, {}};
            w.x.reserve(static_cast<std::size_t>(end - start + 1));
            // The bound is inclusive: a window of k units has k + 1 entries, from its left edge to
            // its full width, so callers may look up the position at `end` itself.
            for (std::int64_t i = 0; i <= end - start; ++i) w.x.push_back(line.xOf(i));
            return w;
        }
        span *= 2;
    }
}

// An iterator holds its text and position, so each thread has its own and reuses it from line to
// line. Null if ICU could not make one; `wrapLine` then cuts between characters.
icu::BreakIterator* lineBreaks() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return iterator.get();
}

// The end of the shown units and where the next line starts, for a line from `start`.
std::pair<std::int64_t, std::int64_t> wrapLine(const AttributedString& text, std::int64_t start, double width,
                                               const Font& fallbackFont) {
    const std::u16string_view s = text.string();
    const std::int64_t n = text.length();
    const Window w = measure(text, start, width, fallbackFont);
    auto xAt = [&](std::int64_t i) { return w.x[static_cast<std::size_t>(i - start)]; };
    std::int64_t shownEnd = start, next = start;
    bool ended = false;
    if (icu::BreakIterator* breaks = lineBreaks()) {
        // A read-only alias of the units, not a copy, and not null-terminated. The iterator refers
        // to it after `setText`, so it must outlive the loop, and the text has to be set anew for
        // each line. Boundaries count from `start`.
        const icu::UnicodeString window(false, reinterpret_cast<const UChar*>(s.data() + start),
                                        static_cast<int32_t>(w.end - start));
        breaks->setText(window);
        for (int32_t b = breaks->next(); b != icu::BreakIterator::DONE; b = breaks->next()) {
            const std::int64_t at = start + b;
            if (at == w.end && w.end < n) break;  // the window's end, not a break of the text
            std::int64_t content = at;
            while (content > start && isLineTerminator(s[static_cast<std::size_t>(content - 1)])) --content;
            // Trailing blanks do not count towards the width: for "ab  cd" the break after the
            // blanks is accepted if "ab" alone fits. The blanks stay in the shown units; only
            // terminators are dropped.
            std::int64_t visible = content;
            while (visible > start && isSpaceOrTab(s[static_cast<std::size_t>(visible - 1)])) --visible;
            if (xAt(visible) > width) break;
            shownEnd = content;
            next = at;
            // Terminators before the break mean the line must end here, even if more would fit.
            // For a lone "\n" the shown part is empty and `next` still moves on by one.
            if (content < at) {
                ended = true;
                break;
            }
        }
    }
    if (next > start || ended) return {shownEnd, next};
    // Nothing fits up to a break: cut between characters, keeping at least one.
    std::int64_t cut = start + 1;
    if (cut < n && isHighSurrogate(s[static_cast<std::size_t>(start)]) &&
        isLowSurrogate(s[static_cast<std::size_t>(cut)]))
        ++cut;
    // `cut < w.end` is tested first, which keeps `cut + 1` within the measured positions. With
    // units 10 wide and a width of 25, the cut stops at 2, as a third would reach 30.
    while (cut < w.end && !isLineTerminator(s[static_cast<std::size_t>(cut)]) && xAt(cut + 1) <= width) {
        ++cut;
        if (cut < w.end && isLowSurrogate(s[static_cast<std::size_t>(cut)])) ++cut;
    }
    return {cut, cut};
}

double heightOf(const TextLine& line) { return line.ascent() + line.descent() + line.leading(); }

// The units 0..end (one line) kept at both ends around "…" so that the line fits `width`.
TextRectLine middleTruncated(const AttributedString& text, std::int64_t end, double width, const Font& fallbackFont) {
    const std::u16string_view s = text.string();
    const TextLine whole(slice(text, {0, end}), fallbackFont);
    auto xOf = [&](std::int64_t i) { return whole.xOf(i); };
    // The ellipsis takes the attributes of the last unit kept before it, or of the first unit when
    // none is kept. The text must not be empty, as the slice's first run is read.
    auto ellipsisAfter = [&](std::int64_t head) {
        AttributedString ellipsis;
        ellipsis.append(u"\u2026", slice(text, {std::max<std::int64_t>(head - 1, 0), 1}).runs().front().attributes);
        return ellipsis;
    };
    const double ellipsisWidth = TextLine(ellipsisAfter(0), fallbackFont).width();
    // The kept parts are 0..head and tail..end. Each pass moves one of them or stops, so the loop
    // ends.
    std::int64_t head = 0, tail = end;
    for (;;) {
        // Grow whichever side is narrower, by one character.
        const double headWidth = xOf(head), tailWidth = xOf(end) - xOf(tail);
        std::int64_t nextHead = head + 1;
        if (nextHead < tail && isLowSurrogate(s[static_cast<std::size_t>(nextHead)])) ++nextHead;
        std::int64_t nextTail = tail - 1;
        if (nextTail > head && isLowSurrogate(s[static_cast<std::size_t>(nextTail)])) --nextTail;
        const bool headFits = nextHead <= tail && xOf(nextHead) + tailWidth + ellipsisWidth <= width;
        const bool tailFits = nextTail >= head && headWidth + (xOf(end) - xOf(nextTail)) + ellipsisWidth <= width;
        // On a tie the head grows first, and a side that cannot grow leaves the room to the other.
        // With ten units of 10, an ellipsis of 10 and a width of 55, head and tail reach 2 and 8:
        // 50 is used, and one more unit would need 60.
        if (headFits && (headWidth <= tailWidth || !tailFits)) {
            head = nextHead;
        } else if (tailFits) {
            tail = nextTail;
        } else {
            break;
        }
    }
    AttributedString shown = slice(text, {0, head});
    shown.append(ellipsisAfter(head));
    shown.append(slice(text, {tail, end - tail}));
    // The range names the whole line, including the units hidden in the middle.
    return {{0, end}, TextLine(shown, fallbackFont), 0, true};
}

}  // namespace

std::vector<TextRectLine> layoutTextInRect(const AttributedString& text, Size size, TextRectBreaking breaking,
                                           const Font& fallbackFont) {
    std::vector<TextRectLine> lines;
    const std::u16string_view s = text.string();
    const std::int64_t n = text.length();
    // Written as a negated comparison so that a NaN size is refused too.
    if (!(size.width > 0) || !(size.height > 0) || n == 0) return lines;
    if (breaking != TextRectBreaking::wordWrap) {
        const Window w = measure(text, 0, size.width, fallbackFont);
        std::int64_t end = 0;
        while (end < w.end && !isLineTerminator(s[static_cast<std::size_t>(end)])) ++end;
        // The whole text is shown as it is only if it has no terminator and fits; a short first
        // line with more below it goes on to be cut.
        if (end == n && w.x.back() <= size.width) {
            TextLine line(text, fallbackFont);
            lines.push_back({{0, n}, std::move(line), 0, false});
            return lines;
        }
        if (breaking == TextRectBreaking::clip) {
            std::int64_t cut = 0;
            while (cut < end && w.x[static_cast<std::size_t>(cut + 1)] <= size.width) ++cut;
            // The cut fell between the halves of a pair, so the character is left out whole.
            if (cut > 0 && cut < end && isHighSurrogate(s[static_cast<std::size_t>(cut - 1)])) --cut;
            lines.push_back({{0, cut}, TextLine(slice(text, {0, cut}), fallbackFont), 0, cut < n});
            return lines;
        }
        if (breaking == TextRectBreaking::truncateMiddle) {
            // The end is kept, so the whole line is measured (labels cut this way are names).
            std::int64_t lineEnd = end;
            while (lineEnd < n && !isLineTerminator(s[static_cast<std::size_t>(lineEnd)])) ++lineEnd;
            lines.push_back(middleTruncated(text, lineEnd, size.width, fallbackFont));
            return lines;
        }
        AttributedString ellipsis;
        // A first ellipsis, made only to learn its width; it is also the one shown when no unit
        // fits beside it.
        ellipsis.append(u"\u2026", slice(text, {std::max<std::int64_t>(end - 1, 0), 1}).runs().front().attributes);
        const double ellipsisWidth = TextLine(ellipsis, fallbackFont).width();
        std::int64_t cut = 0;
        while (cut < end) {
            std::int64_t step = cut + 1;
            if (step < end && isLowSurrogate(s[static_cast<std::size_t>(step)])) ++step;
            // Room for the ellipsis is held back at each step: with units and ellipsis 10 wide and
            // a width of 45, three units are kept.
            if (w.x[static_cast<std::size_t>(step)] + ellipsisWidth > size.width) break;
            cut = step;
        }
        AttributedString shown = slice(text, {0, cut});
        // Made again so that it looks like the last unit kept, which may lie in another run than
        // the one measured.
        if (cut > 0) {
            ellipsis = AttributedString();
            ellipsis.append(u"\u2026", slice(text, {cut - 1, 1}).runs().front().attributes);
        }
        shown.append(ellipsis);
        lines.push_back({{0, cut}, TextLine(shown, fallbackFont), 0, true});
        return lines;
    }
    double top = 0;
    std::int64_t start = 0;
    // A line is kept if its top is above the bottom edge, even if it runs past it: a height of 50
    // with lines of 20 gives tops 0, 20 and 40.
    while (top < size.height) {
        const auto [shownEnd, next] = wrapLine(text, start, size.width, fallbackFont);
        TextLine line(slice(text, {start, shownEnd - start}), fallbackFont);
        // Taken before the line is moved into the result.
        const double height = heightOf(line);
        lines.push_back({{start, shownEnd - start}, std::move(line), top, false});
        top += height;
        // Text ending in a terminator gets no further empty line. A line without height also stops
        // the loop, as `top` would not advance.
        if (next >= n || height <= 0) break;
        start = next;
    }
    return lines;
}

void drawTextInRect(GraphicsContext& context, const AttributedString& text, const Rect& rect, TextRectBreaking breaking,
                    const Font& fallbackFont) {
    const auto lines = layoutTextInRect(text, rect.size, breaking, fallbackFont);
    if (lines.empty()) return;
    // Saved and restored around the clip, so that it does not affect later drawing.
    context.saveState();
    context.clip(rect);
    // The point given is on the baseline: a rectangle at y 100, a line top of 20 and an ascent of
    // 12 give 132.
    for (const auto& l : lines) context.drawTextLine(l.line, {rect.minX(), rect.minY() + l.top + l.line.ascent()});
    context.restoreState();
}

}  // namespace tovu::ui
