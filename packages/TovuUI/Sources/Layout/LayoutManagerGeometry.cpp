// The layout manager's geometry: line fragments, glyph locations, bounding and used rects, and
// the character under a point.
#include "TovuUI/Layout/LayoutManagerParts.h"

namespace tovu::ui {

using namespace layout;

// The way from a glyph index to its line for most queries here: it lays out the paragraph, makes
// sure its glyphs and positions are there, and clamps the index, so the text's length finds the
// last line. Null means there are no paragraphs. The results point into the kept layout and are
// not copies, so they do not outlast a new layout of that paragraph.
const LayoutManager::Line* LayoutManager::lineFor(std::int64_t glyphIndex, const Paragraph** paragraph, Ref* where) {
    if (paragraphs_->empty()) return nullptr;
    glyphIndex = std::clamp<std::int64_t>(glyphIndex, 0, numberOfGlyphs() - 1);
    const Ref r = laidOutParagraph(glyphIndex);
    const Paragraph& p = detailed(r);
    const std::int64_t rel = glyphIndex - r.start;
    // Finds the first line starting after the unit and steps back one: with lines at 0, 10 and 20,
    // unit 12 finds 20 and then gives the line at 10.
    auto it = std::upper_bound(p.lines.begin(), p.lines.end(), rel,
                               [](std::int64_t k, const Line& l) { return k < l.start; });
    if (it != p.lines.begin()) --it;
    if (paragraph) *paragraph = &p;
    if (where) *where = r;
    return &*it;
}

Glyph LayoutManager::glyphAt(std::int64_t glyphIndex) {
    const Paragraph* p = nullptr;
    Ref r;
    // The range is checked first because `lineFor` would clamp a bad index and yield another
    // unit's glyph.
    if (glyphIndex < 0 || glyphIndex >= numberOfGlyphs() || !lineFor(glyphIndex, &p, &r)) return nullGlyph;
    return p->detail->glyphs[static_cast<std::size_t>(glyphIndex - r.start)];
}

Utf16Range LayoutManager::glyphRangeForCharacterRange(Utf16Range range, Utf16Range* actual) const {
    return typesetter_->glyphRangeForCharacterRange(range, actual);
}

Utf16Range LayoutManager::characterRangeForGlyphRange(Utf16Range range, Utf16Range* actual) const {
    // Glyph and character indexes are equal, so the same mapping serves both directions.
    return typesetter_->glyphRangeForCharacterRange(range, actual);
}

void LayoutManager::ensureLayout(Utf16Range range) {
    if (paragraphs_->empty()) return;
    // An empty range still counts its location: {5, 0} gives 5, and the paragraph there is laid
    // out.
    const std::int64_t last = std::max(range.location, range.end() - 1);
    if (!laysOutLazily()) {
        layoutUpTo(paragraphs_->containing(last));
        return;
    }
    Ref r = paragraphs_->containing(range.location);
    // Goes on while the paragraph ends at or before `last`: with paragraphs of 10 units and the
    // range {5, 10}, `last` is 14, so the first (end 10) leads on to the second (end 20), which
    // stops the loop.
    do layoutOne(r);
    while (r.start + paragraphs_->at(r).length <= last && paragraphs_->next(r));
}

void LayoutManager::ensureLayoutForContainer() {
    if (!paragraphs_->empty()) layoutUpTo(paragraphs_->last());
    // Comes after the paragraphs, as the extra fragment's top is the sum of their heights.
    computeExtraFragment();
}

// Reads the flag without causing layout; a text without paragraphs counts as laid out.
bool LayoutManager::isLaidOut(std::int64_t index) const {
    if (paragraphs_->empty()) return true;
    return paragraphs_->at(paragraphs_->containing(index)).laidOut;
}

Rect LayoutManager::lineFragmentRect(std::int64_t glyphIndex, Utf16Range* effective) {
    const Paragraph* p = nullptr;
    Ref r;
    const Line* line = lineFor(glyphIndex, &p, &r);
    if (!line) {
        if (effective) *effective = {0, 0};
        return {};
    }
    if (effective) *effective = {r.start + line->start, line->end - line->start};
    const double width = container_ ? container_->size().width : TextContainer::unlimited;
    // Lines keep their y relative to the paragraph, so the paragraph's top is added to get
    // container coordinates.
    return {0, r.top + line->y, width, line->height};
}

Rect LayoutManager::lineFragmentUsedRect(std::int64_t glyphIndex, Utf16Range* effective) {
    const Paragraph* p = nullptr;
    Ref r;
    const Line* line = lineFor(glyphIndex, &p, &r);
    if (!line) {
        if (effective) *effective = {0, 0};
        return {};
    }
    if (effective) *effective = {r.start + line->start, line->end - line->start};
    return {line->usedX, r.top + line->usedY, line->usedWidth, line->usedHeight};
}

Point LayoutManager::locationForGlyph(std::int64_t glyphIndex) {
    const Paragraph* p = nullptr;
    Ref r;
    const Line* line = lineFor(glyphIndex, &p, &r);
    if (!line) return {container_ ? container_->lineFragmentPadding() : 0, 0};
    // The same clamp as in `lineFor`; without it an index past the end would not match the
    // paragraph in `r`.
    const std::int64_t i = std::clamp<std::int64_t>(glyphIndex, 0, numberOfGlyphs() - 1);
    const double raise = numberOf(storage_->attributes(i), AttributeKey::baselineOffset());
    return {p->detail->x[static_cast<std::size_t>(i - r.start)], line->baseline - raise};
}

double LayoutManager::advanceOfGlyph(std::int64_t glyphIndex) {
    const Paragraph* p = nullptr;
    Ref r;
    const Line* line = lineFor(glyphIndex, &p, &r);
    if (!line) return 0;
    const std::int64_t rel = std::clamp<std::int64_t>(glyphIndex, 0, numberOfGlyphs() - 1) - r.start;
    const auto& x = p->detail->x;
    // The last unit of a line is measured to `endX`, since the next x belongs to another line: x
    // of 10 and 17 with `endX` 25 give advances 7 and 8.
    const double next = rel + 1 < line->end ? x[static_cast<std::size_t>(rel + 1)] : line->endX;
    return next - x[static_cast<std::size_t>(rel)];
}

// Hands out whole lines, with ranges not cut to the one asked for; callers that need the overlap
// cut it themselves. Paragraphs are laid out as the walk reaches them, so a body that sets `stop`
// also saves the layout of the rest.
void LayoutManager::enumerateLineFragments(
    Utf16Range range, const std::function<void(const Rect&, const Rect&, Utf16Range, bool&)>& body) {
    if (paragraphs_->empty()) return;
    const std::int64_t n = numberOfGlyphs();
    const std::int64_t from = std::clamp<std::int64_t>(range.location, 0, n - 1);
    // At least one unit is covered, so an empty range still reports the line at its location.
    const std::int64_t to = std::clamp<std::int64_t>(range.end(), from + 1, n);
    const double width = container_ ? container_->size().width : TextContainer::unlimited;
    bool stop = false;
    Ref r = laidOutParagraph(from);
    for (;;) {
        layoutUpTo(r);
        const Paragraph& p = paragraphs_->at(r);
        for (const Line& line : p.lines) {
            if (r.start + line.end <= from || r.start + line.start >= to) continue;
            body({0, r.top + line.y, width, line.height},
                 {line.usedX, r.top + line.usedY, line.usedWidth, line.usedHeight},
                 {r.start + line.start, line.end - line.start}, stop);
            if (stop) return;
        }
        if (r.start + p.length >= to || !paragraphs_->next(r)) return;
    }
}

// Joins one rect per line, as high as the line fragment and as wide as the range's part of it. An
// empty range gives a rect of no width where a caret would stand.
Rect LayoutManager::boundingRect(Utf16Range range) {
    Rect result;
    bool any = false;
    {
        const std::int64_t n = numberOfGlyphs();
        const std::int64_t from = std::clamp<std::int64_t>(range.location, 0, n);
        range = {from, std::clamp<std::int64_t>(range.end(), from, n) - from};
    }
    if (range.length <= 0) {
        const Rect fragment = lineFragmentRect(range.location);
        // At the text's end there is no glyph to ask, so x is the right edge of the last one.
        const double x = range.location >= numberOfGlyphs() && numberOfGlyphs() > 0
                             ? locationForGlyph(numberOfGlyphs() - 1).x + advanceOfGlyph(numberOfGlyphs() - 1)
                             : locationForGlyph(range.location).x;
        return {x, fragment.y(), 0, fragment.height()};
    }
    enumerateLineFragments(range, [&](const Rect& rect, const Rect&, Utf16Range lineRange, bool&) {
        const std::int64_t s = std::max(range.location, lineRange.location), e = std::min(range.end(), lineRange.end());
        const double x0 = locationForGlyph(s).x;
        // At the line's end, after the last glyph's advance.
        const double x1 =
            e < lineRange.end() ? locationForGlyph(e).x : locationForGlyph(e - 1).x + advanceOfGlyph(e - 1);
        const Rect r{x0, rect.y(), x1 - x0, rect.height()};
        // The first rect is taken as it is, which keeps the empty starting rect out of the union.
        result = any ? result.unionWith(r) : r;
        any = true;
    });
    return result;
}

std::int64_t LayoutManager::glyphIndex(Point point, double* fraction) {
    if (fraction) *fraction = 0;
    if (paragraphs_->empty()) return 0;
    // Lay out only as far down as the point.
    layoutThroughHeight(point.y);
    Ref r = paragraphs_->atHeight(point.y);
    layoutUpTo(r);
    // Layout can replace estimated heights with real ones, so the paragraph at this height is
    // looked up again.
    r = paragraphs_->atHeight(point.y);
    const Paragraph& p = detailed(r);
    const double rel = point.y - r.top;
    // Takes the first line whose bottom lies below the point; a point under them all falls to the
    // last line.
    auto lineIt = std::find_if(p.lines.begin(), p.lines.end(), [&](const Line& l) { return rel < l.y + l.height; });
    const Line& line = lineIt == p.lines.end() ? p.lines.back() : *lineIt;
    const auto xs = p.detail->x.begin();
    auto it = std::upper_bound(xs + line.start, xs + line.end, static_cast<float>(point.x));
    // The last unit starting at or before the point: x of 10, 18 and 26 with the point at 20 give
    // the second. Left of the line, its first unit.
    std::int64_t rel0 = it == xs + line.start ? line.start : static_cast<std::int64_t>(it - xs) - 1;
    auto advance = [&](std::int64_t k) {
        return (k + 1 < line.end ? p.detail->x[static_cast<std::size_t>(k + 1)] : line.endX) -
               p.detail->x[static_cast<std::size_t>(k)];
    };
    bool pastEnd = false;
    // Units without width cannot be hit, so the search goes back to one that has some. If a pair
    // ends the line with x 10 and 18 and `endX` 18, a point at 20 lands on the low half, steps
    // back to the high half and reports fraction 1.
    while (rel0 > line.start && advance(rel0) <= 0) {
        --rel0;
        pastEnd = true;
    }
    const double a = advance(rel0);
    if (fraction && a > 0)
        *fraction = pastEnd ? 1.0 : std::clamp((point.x - p.detail->x[static_cast<std::size_t>(rel0)]) / a, 0.0, 1.0);
    return r.start + rel0;
}

std::int64_t LayoutManager::characterIndexForInsertion(Point point) {
    const std::int64_t n = numberOfGlyphs();
    if (n == 0) return 0;
    computeExtraFragment();
    // Checked before `glyphIndex`, which knows only paragraphs and would answer with the last
    // line.
    if (!extraRect_.isEmpty() && point.y >= extraRect_.minY()) return n;
    double fraction = 0;
    std::int64_t i = glyphIndex(point, &fraction);
    Utf16Range lineRange;
    lineFragmentRect(i, &lineRange);
    if (fraction > 0.5) ++i;
    // Never past a line's own break or separator; on a wrapped line, before the space it hangs
    // (the boundary after it is the next line's start).
    std::int64_t last = lineRange.end();
    while (last > lineRange.location && platform::isLineTerminator(storage_->characterAt(last - 1))) --last;
    if (last == lineRange.end() && lineRange.end() < n && last > lineRange.location &&
        isHangingSpace(storage_->characterAt(last - 1)))
        --last;
    i = std::clamp<std::int64_t>(std::min(i, last), 0, n);
    if (i <= lineRange.location || i >= last) return i;
    // Inside a cluster (a pair's halves, a letter and its marks, an emoji sequence), the nearer of
    // its edges: the caret goes where the arrow keys would put it.
    const Utf16Range cluster = storage_->rangeOfComposedCharacterSequence(i);
    if (cluster.location == i) return i;
    // The cluster's far edge lies beyond the last place allowed on this line, which leaves its
    // start.
    if (cluster.end() > last) return cluster.location;
    auto xAt = [&](std::int64_t k) {
        return k < lineRange.end() ? locationForGlyph(k).x : locationForGlyph(k - 1).x + advanceOfGlyph(k - 1);
    };
    // Compares with the middle between the edges: for edges at 10 and 26 that is 18, so x 17 goes
    // to the start and 18 to the end.
    return point.x < (xAt(cluster.location) + xAt(cluster.end())) / 2 ? cluster.location : cluster.end();
}

Utf16Range LayoutManager::glyphRangeForBoundingRect(const Rect& rect) {
    if (paragraphs_->empty()) return {0, 0};
    std::int64_t from = -1, to = -1;
    const bool lazily = laysOutLazily();
    // Contiguous layout must be exact down to the rect's bottom before the walk; lazily, reaching
    // its top is enough, as the loop lays out the rest.
    layoutThroughHeight(lazily ? rect.minY() : rect.maxY());
    Ref r = paragraphs_->atHeight(rect.minY());
    for (;;) {
        // Non-contiguous, each paragraph is laid out as the rect reaches it; its top stays.
        if (lazily && r.top < rect.maxY()) layoutOne(r);
        const Paragraph& p = paragraphs_->at(r);
        if (r.top >= rect.maxY() || !p.laidOut) break;
        for (const Line& line : p.lines) {
            const double top = r.top + line.y;
            // Lines that merely touch the rect are left out: one from 0 to 20 does not meet a rect
            // starting at 20.
            if (top + line.height <= rect.minY() || top >= rect.maxY()) continue;
            if (from < 0) from = r.start + line.start;
            to = r.start + line.end;
        }
        if (!paragraphs_->next(r)) break;
    }
    return from < 0 ? Utf16Range{0, 0} : Utf16Range{from, to - from};
}

void LayoutManager::computeExtraFragment() {
    if (extraValid_) return;
    // Set before the early return too, so that having no extra fragment is also a remembered
    // answer, kept as empty rects.
    extraValid_ = true;
    extraRect_ = extraUsedRect_ = {};
    const std::int64_t n = numberOfGlyphs();
    if (n > 0 && !platform::isParagraphTerminator(storage_->characterAt(n - 1))) return;
    if (!paragraphs_->empty()) layoutUpTo(paragraphs_->last());
    const double y = paragraphs_->height();
    const Attributes a = extraAttributes_ ? *extraAttributes_ : (n > 0 ? storage_->attributes(n - 1) : Attributes{});
    const Font font = fontOf(a);
    const ParagraphStyle style = styleOf(a);
    double h = font.defaultLineHeight();
    if (style.minimumLineHeight > 0) h = std::max(h, style.minimumLineHeight);
    // The maximum is applied last and wins a conflict: height 15 with minimum 30 and maximum 20
    // ends at 20. Line spacing is added after the clamp.
    if (style.maximumLineHeight > 0) h = std::min(h, style.maximumLineHeight);
    const double width = container_ ? container_->size().width : TextContainer::unlimited;
    const double padding = container_ ? container_->lineFragmentPadding() : 0;
    extraRect_ = {0, y, width, h + style.lineSpacing};
    extraUsedRect_ = {style.firstLineHeadIndent, y, 2 * padding, h + style.lineSpacing};
}

Rect LayoutManager::extraLineFragmentRect() {
    computeExtraFragment();
    return extraRect_;
}

Rect LayoutManager::extraLineFragmentUsedRect() {
    computeExtraFragment();
    return extraUsedRect_;
}

Rect LayoutManager::usedRect() {
    ensureLayoutForContainer();
    Rect result;
    if (!paragraphs_->empty()) {
        auto [minX, maxX] = paragraphs_->usedX();
        if (minX > maxX) minX = maxX = 0;  // nothing laid out yet (non-contiguous)
        // Paragraphs stack downward, so the first and the last give the vertical extent; one not
        // laid out counts with its estimated height.
        const Ref first = paragraphs_->first(), last = paragraphs_->last();
        const Paragraph &top = paragraphs_->at(first), &bottom = paragraphs_->at(last);
        const double minY = first.top + (top.laidOut ? top.usedMinY : 0);
        const double maxY = last.top + (bottom.laidOut ? bottom.usedMaxY : bottom.height);
        result = {minX, minY, maxX - minX, maxY - minY};
    }
    // With no text the extra fragment stands alone, as a union would bring in the empty `result`.
    if (extraRect_.height() > 0) result = paragraphs_->empty() ? extraUsedRect_ : result.unionWith(extraUsedRect_);
    return result;
}

std::size_t LayoutManager::layoutBytes() const {
    // Counts capacity, not length, because the buffer keeps its memory between paragraphs.
    return paragraphs_->bytes() + paragraphText_.capacity() * sizeof(char16_t);
}

}  // namespace tovu::ui
