#pragma once

#include "TovuUI/Graphics/Geometry.h"
#include "TovuUI/Text/AttributedString.h"

#include <cstdint>

namespace tovu::ui {

class LayoutManager;
class TextStorage;

// Lays out one paragraph at a time for a layout manager. Subclasses may shorten the paragraph
// from `beginParagraph` (the rest is laid out as the next paragraph) and change the paragraph
// spacing of its first and last line. Glyph and character indexes are the same: one glyph per unit.
// Its answers depend on the text and its attributes only, not on the container: a paragraph whose
// lines break as they did at a new container width keeps them without being typeset again.
class Typesetter {
public:
    virtual ~Typesetter() = default;

    LayoutManager* layoutManager() const { return layoutManager_; }
    const TextStorage* attributedString() const { return storage_; }

    // The paragraph being laid out, without its separator (the terminator, or whatever a
    // subclass made the separator).
    Utf16Range paragraphCharacterRange() const { return paragraph_; }
    Utf16Range paragraphGlyphRange() const { return paragraph_; }
    Utf16Range paragraphSeparatorGlyphRange() const { return separator_; }
    // Lays out only `range` now, ending it with `separator`; the text after the separator is laid
    // out as the next paragraph. Ranges outside the current paragraph are ignored.
    void setParagraphGlyphRange(Utf16Range range, Utf16Range separator);
    // The glyphs of a character range (the same range, clamped to the text).
    Utf16Range glyphRangeForCharacterRange(Utf16Range range, Utf16Range* actualCharacterRange = nullptr) const;

    // Called before each paragraph is laid out.
    virtual void beginParagraph() {}
    // The spacing above the first line and below the last line of the paragraph: by default
    // the paragraph style's spacing before and after.
    virtual double paragraphSpacingBeforeGlyph(std::int64_t glyphIndex, const Rect& proposedLineFragment) const;
    virtual double paragraphSpacingAfterGlyph(std::int64_t glyphIndex, const Rect& proposedLineFragment) const;

private:
    friend class LayoutManager;
    LayoutManager* layoutManager_ = nullptr;
    const TextStorage* storage_ = nullptr;
    Utf16Range paragraph_;
    Utf16Range separator_;
    Utf16Range whole_;  // content plus separator of the real paragraph
};

}  // namespace tovu::ui
