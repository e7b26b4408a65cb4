/*
 * Splits a paragraph's glyphs at the first marked break and removes the spacing on both sides of
 * the seam. beginParagraph sets two flags for the current piece, and the two spacing overrides
 * read them.
 */
#include "TovuMarkdownEditor/Drawing/MarkdownTypesetter.h"

#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"

#include <optional>

namespace tovu {

void MarkdownTypesetter::beginParagraph() {
    ui::Typesetter::beginParagraph();
    endsAtBreak_ = startsAfterBreak_ = false;
    const auto* layout = dynamic_cast<const MarkdownLayoutManager*>(layoutManager());
    const ui::TextStorage* storage = attributedString();
    if (!layout || !layout->mayHoldLineBreaks || !storage) return;
    const ui::AttributeKey key = MarkdownAttributeKeys::markdownLineBreak();
    const ui::Utf16Range p = paragraphCharacterRange();
    // The character just before this piece carries the mark, so the piece continues a split
    // paragraph.
    if (p.location > 0 && storage->attribute(key, p.location - 1)) startsAfterBreak_ = true;
    if (p.length <= 0) return;
    std::optional<ui::Utf16Range> found;
    storage->enumerateAttribute(key, p, [&](const ui::AttributeValue* value, ui::Utf16Range r, bool& stop) {
        if (!value) return;
        found = r;
        stop = true;
    });
    // A break reaching the paragraph's end leaves no text to put after it, so nothing is split.
    if (!found || found->end() >= p.end()) return;
    const std::int64_t g0 = paragraphGlyphRange().location;
    const ui::Utf16Range g = glyphRangeForCharacterRange(*found);
    if (g.location < g0) return;
    // The piece keeps the glyphs before the break, and the break's own glyphs are passed as the
    // separator. With glyphs from 10 and a break at 14, the piece is 10 to 13.
    setParagraphGlyphRange({g0, g.location - g0}, g);
    endsAtBreak_ = true;
}

double MarkdownTypesetter::paragraphSpacingBeforeGlyph(std::int64_t glyphIndex, const ui::Rect& proposed) const {
    return startsAfterBreak_ ? 0 : ui::Typesetter::paragraphSpacingBeforeGlyph(glyphIndex, proposed);
}

double MarkdownTypesetter::paragraphSpacingAfterGlyph(std::int64_t glyphIndex, const ui::Rect& proposed) const {
    return endsAtBreak_ ? 0 : ui::Typesetter::paragraphSpacingAfterGlyph(glyphIndex, proposed);
}

}  // namespace tovu
