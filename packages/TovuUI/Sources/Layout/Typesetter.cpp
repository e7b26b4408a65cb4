/*
 * Holds the range checks and default spacing behind paragraph layout. A subclass can shorten the
 * current paragraph, and the spacing methods read the paragraph style at a glyph index straight
 * from the text storage, since glyph and character indexes coincide.
 */
#include "TovuUI/Layout/Typesetter.h"

#include "TovuUI/Text/TextStorage.h"

#include <algorithm>

namespace tovu::ui {

void Typesetter::setParagraphGlyphRange(Utf16Range range, Utf16Range separator) {
    // Only a cut that keeps the paragraph's start and leaves something to lay out next is taken.
    if (range.location != paragraph_.location || range.length < 0 || separator.location != range.end() ||
        separator.length < 1 || separator.end() > paragraph_.end())
        return;
    // With a paragraph of {10, 20}, range {10, 5} and separator {15, 1} pass, leaving the text
    // from 16 on.
    paragraph_ = range;
    separator_ = separator;
}

Utf16Range Typesetter::glyphRangeForCharacterRange(Utf16Range range, Utf16Range* actual) const {
    const std::int64_t n = storage_ ? storage_->length() : 0;
    const std::int64_t s = std::clamp<std::int64_t>(range.location, 0, n);
    // The lower bound is s, so the length is never negative: {8, 5} in a text of 10 gives {8, 2}.
    const std::int64_t e = std::clamp<std::int64_t>(range.end(), s, n);
    if (actual) *actual = {s, e - s};
    return {s, e - s};
}

namespace {
ParagraphStyle styleAt(const TextStorage* storage, std::int64_t index) {
    // Empty text has no index to ask about, so it gets the default style.
    if (!storage || storage->length() == 0) return {};
    const auto value = storage->attribute(AttributeKey::paragraphStyle(), index);
    if (value)
        if (const auto* style = value->get<ParagraphStyle>()) return *style;
    return {};
}
}  // namespace

double Typesetter::paragraphSpacingBeforeGlyph(std::int64_t glyphIndex, const Rect&) const {
    return styleAt(storage_, glyphIndex).paragraphSpacingBefore;
}

double Typesetter::paragraphSpacingAfterGlyph(std::int64_t glyphIndex, const Rect&) const {
    return styleAt(storage_, glyphIndex).paragraphSpacing;
}

}  // namespace tovu::ui
