#pragma once

#include "TovuUI/Fonts/Font.h"
#include "TovuUI/Graphics/GraphicsContext.h"
#include "TovuUI/Layout/TextContainer.h"
#include "TovuUI/Layout/Typesetter.h"
#include "TovuUI/Text/TextStorage.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class BreakIterator;
U_NAMESPACE_END

namespace tovu::ui {

// Lays a text storage out in one text container and draws it. One glyph per UTF-16 unit (glyph
// and character indexes are equal); units that draw nothing (separators, controls, the low half
// of a surrogate pair) get `nullGlyph` and no width. No bidirectional text or complex shaping.
//
// Layout is kept per paragraph and made lazily, when a query needs it; an edit of the storage
// discards the paragraphs it touched and leaves the rest as they are: paragraphs know only their
// length and height, and where one starts or lies comes from running sums over blocks of them, so
// an edit costs what its paragraphs cost, however long the text. Of a paragraph laid out only its
// lines stay; glyphs and positions are kept for the paragraphs used last and made again when
// drawing or hit testing needs them. With its glyphs a paragraph keeps its units' advances, break
// opportunities, styles and font metrics, so a new container width or padding only breaks its
// lines again: the lines are those a fresh layout at that width makes. Lines break at ICU line-break
// opportunities; spaces at a line's end hang past its edge; U+2028 and U+0085 end a line inside a
// paragraph. A line is as high as its fonts (ascender + descender + leading, raised by baseline
// offsets), clamped by the paragraph's minimum and maximum line height, plus the line spacing.
// Paragraph spacing before and after lies in the first and last line fragment, outside their used
// rects. Text that is empty or ends with a paragraph terminator gets an extra line fragment.
//
// Rects are in container coordinates (flipped); drawing takes the container's origin in the view.
// Nothing here changes a unit of the text.
class LayoutManager {
public:
    LayoutManager();
    virtual ~LayoutManager();
    LayoutManager(const LayoutManager&) = delete;
    LayoutManager& operator=(const LayoutManager&) = delete;

    // The storage must outlive its use here, or be replaced by null first.
    void setTextStorage(TextStorage* storage);
    TextStorage* textStorage() const { return storage_; }
    void addTextContainer(TextContainer* container);
    TextContainer* textContainer() const { return container_; }
    void setTypesetter(std::unique_ptr<Typesetter> typesetter);
    Typesetter& typesetter() const { return *typesetter_; }

    // The font of units without one.
    const Font& defaultFont() const { return defaultFont_; }
    void setDefaultFont(const Font& font);
    // The attributes the extra line fragment is measured with (a text view's typing attributes);
    // without them, those of the last unit.
    void setExtraLineFragmentAttributes(std::optional<Attributes> attributes);

    std::int64_t numberOfGlyphs() const { return storage_ ? storage_->length() : 0; }
    Glyph glyphAt(std::int64_t glyphIndex);
    Utf16Range glyphRangeForCharacterRange(Utf16Range range, Utf16Range* actualCharacterRange = nullptr) const;
    Utf16Range characterRangeForGlyphRange(Utf16Range range, Utf16Range* actualGlyphRange = nullptr) const;

    void invalidateLayout(Utf16Range characterRange);
    // Tells the display that the paragraphs holding a character range draw differently although
    // nothing of the storage changed (a picture they show arrived): their rect as laid out last.
    void invalidateDisplay(Utf16Range characterRange);
    void invalidateAll();
    // Lays out the paragraphs through the range's end (non-contiguous: those of the range).
    void ensureLayout(Utf16Range characterRange);
    // Lays out every paragraph (non-contiguous: only the last, for the extra fragment).
    void ensureLayoutForContainer();
    bool isLaidOut(std::int64_t characterIndex) const;

    // Non-contiguous layout (off by default). Off, a query lays out every paragraph before the
    // one it needs, so every position is exact. On, for a text longer than
    // `contiguousLayoutLimit`, a query lays out only the paragraphs it reads: one not laid out
    // yet counts with its last height, or one estimated from its length (lines of half the
    // default font's size per unit across the container; again after `invalidateAll`), so
    // positions below it and `usedRect` are estimates until `ensureLayout` covers them; each
    // paragraph's own lines are always exact. An edit that keeps the paragraphs it touches (an
    // attribute change, units typed inside one) keeps their heights until they are laid out.
    // A shorter text is laid out as in contiguous layout: all of it costs less than a frame.
    static constexpr std::int64_t contiguousLayoutLimit = 1 << 16;
    void setAllowsNonContiguousLayout(bool allows);
    bool allowsNonContiguousLayout() const { return nonContiguous_; }
    // Whether every paragraph is laid out (always true in contiguous layout once queried to the end).
    bool hasFullLayout();
    // Non-contiguous layout of a text longer than `contiguousLayoutLimit` only (nothing otherwise):
    // the lines and glyphs of the paragraphs lying wholly inside the range are let go, and each
    // keeps its height as laid out, so that nothing below moves; a query lays it out again, to
    // the same height while nothing else changed. For a long note, whose laid-out lines cost more
    // than its text, kept only near what is shown.
    void discardLayout(Utf16Range characterRange);

    // The line fragment holding a glyph (clamped), and its glyph range.
    Rect lineFragmentRect(std::int64_t glyphIndex, Utf16Range* effectiveGlyphRange = nullptr);
    Rect lineFragmentUsedRect(std::int64_t glyphIndex, Utf16Range* effectiveGlyphRange = nullptr);
    // The glyph's origin relative to its line fragment: x, and the baseline's y (less any baseline
    // offset of the unit).
    Point locationForGlyph(std::int64_t glyphIndex);
    // The advance the glyph was laid out with (tabs and kerning included).
    double advanceOfGlyph(std::int64_t glyphIndex);
    // Where each glyph of the range lies, from the top of its line fragment to its bottom.
    Rect boundingRect(Utf16Range glyphRange);
    // The glyph under a point: nearest line, then the glyph whose advance holds x; `fraction`
    // tells how far across it the point lies (0 to 1).
    std::int64_t glyphIndex(Point point, double* fraction = nullptr);
    std::int64_t characterIndex(Point point, double* fraction = nullptr) { return glyphIndex(point, fraction); }
    // The boundary nearest a point where a caret would go: a grapheme cluster's edge (never
    // between the units of one), before a line's separator at its end, the text's length in the
    // extra fragment.
    std::int64_t characterIndexForInsertion(Point point);
    // Calls body for every line fragment holding glyphs of the range, in order.
    void enumerateLineFragments(
        Utf16Range glyphRange,
        const std::function<void(const Rect& rect, const Rect& usedRect, Utf16Range glyphRange, bool& stop)>& body);
    // The glyphs of the lines that meet a rect.
    Utf16Range glyphRangeForBoundingRect(const Rect& rect);
    // Everything laid out, the extra fragment included.
    Rect usedRect();
    Rect extraLineFragmentRect();
    Rect extraLineFragmentUsedRect();

    // Draws backgrounds (the background colour attribute) and then glyphs, underlines and
    // strikethroughs of a glyph range; subclasses draw more around these.
    virtual void drawBackground(Utf16Range glyphRange, Point origin, GraphicsContext& context);
    virtual void drawGlyphs(Utf16Range glyphRange, Point origin, GraphicsContext& context);

    // Told the rect (container coordinates, as wide as the container can be) whose drawing
    // changed: at each edit of the storage, the paragraphs it touched as they were drawn; when a
    // paragraph is laid out with another height than it was drawn with, everything from its top
    // down (`TextContainer::unlimited` high). A text view hands these to its display.
    // Units typed into paragraphs of a few thousand units at most that are drawn as laid out
    // (their glyphs kept) lay them out again at once: when their heights stay, only the lines that
    // hold an edited unit or a unit beside one, or that break or lie otherwise than before, are
    // told; else the paragraphs, as above, and they are laid out again at the next query.
    void setDisplayInvalidation(std::function<void(const Rect&)> invalidate);
    // With this set, a paragraph laid out with another height than it was drawn with tells that
    // what was drawn from its old bottom down (container coordinates) now lies `by` lower (higher
    // when negative), so a display can move those pixels instead of drawing them again, and then
    // invalidates only its own rect (as tall as the taller of the two heights). Every rect
    // invalidated before a move is where things were drawn before it. A paragraph never drawn
    // still invalidates everything below it.
    void setDisplayMove(std::function<void(double fromY, double by)> move);

    // Bytes held by the layout (glyphs, positions, lines), for measuring.
    std::size_t layoutBytes() const;

protected:
    // Glyph generation hands every run of glyphs of one font here; subclasses may pass a changed
    // copy on (the buffer handed in is theirs to read, not to keep).
    virtual void setGlyphs(const Glyph* glyphs, const std::int64_t* characterIndexes, const Font& font,
                           Utf16Range glyphRange);

private:
    struct Line;
    struct Detail;
    struct Paragraph;
    struct Ref;
    class Paragraphs;
    friend class TextContainer;

    void storageEdited(const TextStorageEdit& edit);
    void rebuildParagraphs();
    void scanParagraphs(std::int64_t from, std::int64_t to, std::vector<Paragraph>& out) const;
    std::int64_t paragraphEnd(std::int64_t from) const;
    bool layoutUpTo(const Ref& target);
    void layoutThroughHeight(double y);
    Ref laidOutParagraph(std::int64_t index);
    Paragraph& detailed(const Ref& where);
    void keepDetail(Paragraph& kept);
    void dropDetail(Paragraph& p);
    void uncountDetail(const Paragraph& p);
    // After the container's width or padding changed: the lines are broken again from what the
    // paragraphs measured.
    void containerResized();
    void measureParagraph(Paragraph& p, std::int64_t start);
    // Whether the paragraph's measured lines break where they did at the container's width.
    bool breaksAsBefore(const Paragraph& p) const;
    void layoutParagraph(Paragraph& p, std::int64_t start);
    // Lays out the paragraph at r when it is not, keeping its block's sums.
    void layoutOne(const Ref& r);
    // After a paragraph at `top` was laid out: tells a height change to the display.
    void heightLaidOut(Paragraph& p, double top);
    double estimatedHeight(std::int64_t length) const;
    bool laysOutLazily() const;
    void generateGlyphs(Paragraph& p, std::int64_t start);
    void layoutPiece(Paragraph& p, std::int64_t start, Utf16Range piece, Utf16Range separator, std::size_t pieceIndex,
                     std::vector<double>& advances, double& y);
    const Line* lineFor(std::int64_t glyphIndex, const Paragraph** paragraph, Ref* where = nullptr);
    Font fontOf(const Attributes& a) const;
    void computeExtraFragment();
    void drawLines(Utf16Range glyphRange, Point origin, GraphicsContext& context, bool background);
    void drawLineRuns(const Paragraph& p, const Ref& where, const Line& line, Utf16Range glyphRange, Point origin,
                      GraphicsContext& context, bool background);

    TextStorage* storage_ = nullptr;
    std::uint64_t observer_ = 0;
    TextContainer* container_ = nullptr;
    std::unique_ptr<Typesetter> typesetter_;
    Font defaultFont_;
    std::optional<Attributes> extraAttributes_;
    std::unique_ptr<Paragraphs> paragraphs_;
    std::function<void(const Rect&)> invalidateDisplay_;
    std::function<void(double, double)> moveDisplay_;
    std::u16string paragraphText_;  // the units of the paragraph being laid out
    std::unique_ptr<icu::BreakIterator> lineBreaks_;
    Paragraph* generating_ = nullptr;
    std::int64_t generatingStart_ = 0;
    std::size_t detailBytes_ = 0;  // of the glyphs, positions and measures kept
    bool extraValid_ = false;
    bool nonContiguous_ = false;
    Rect extraRect_, extraUsedRect_;
};

}  // namespace tovu::ui
