#pragma once

#include "TovuMarkdown/Document/MarkdownTaskState.h"
#include "TovuMarkdown/Images/MarkdownImageSizeHint.h"
#include "TovuMarkdown/Model/MarkdownRichLink.h"
#include "TovuMarkdownEditor/Basics/MarkdownEditorTheme.h"
#include "TovuUI/Layout/LayoutManager.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

class MarkdownImageStore;
class MarkdownMapSnapshotStore;
struct MarkdownMapPlace;
class MarkdownMathRendering;

// The editor's layout manager. The note stays Markdown source in the storage; the styler marks
// stretches of it with the editor's attribute keys and this class turns the marks into pictures:
// it swaps list markers for the bullet glyph, paints backgrounds under the text (code slabs,
// callouts, quote bars, tag pills, inline-code boxes) and draws over it (task boxes, rules,
// code-block chips, images, formulas, footnote numbers). It never parses Markdown and owns no
// document state: what it draws comes from attribute values, the theme and the image store.
//
// Contract:
// - Main thread only. The image store, when set, must outlive its use here.
// - Coordinates are the view's, flipped; every query and drawing takes the text container's origin
//   in the view, and the rectangles it answers are in view coordinates (the origin added) unless
//   said otherwise.
// - An element drawn from an attribute is the longest range of equal value in the whole text, drawn
//   once per pass: by the run that starts where it starts (code blocks, images, formulas), or by the
//   run holding its last character (footnotes). An element starting before the drawn range is
//   therefore left to the pass that draws its start.
// - A value of another type than its key carries counts as absent; a missing storage, container,
//   store or layout draws nothing and answers none. Nothing here changes a unit of the text.
class MarkdownLayoutManager : public ui::LayoutManager {
public:
    // The chips of a fenced code block at its slab's top right.
    struct CodeBlockChrome {
        ui::Utf16Range block;  // the whole block, fences included
        std::string language;  // "" when the fence names none
        ui::Rect picker;
        ui::Rect copy;
        ui::Rect slab;
        friend bool operator==(const CodeBlockChrome&, const CodeBlockChrome&) = default;
    };
    // A block image under a point.
    struct ImageHit {
        std::string source;
        ui::Utf16Range range;
        ui::Rect frame;  // the drawn image
        friend bool operator==(const ImageHit&, const ImageHit&) = default;
    };

    // The link card under a point.
    struct RichLinkHit {
        MarkdownRichLink metadata;
        ui::Utf16Range range;  // the card's whole block
        friend bool operator==(const RichLinkHit&, const RichLinkHit&) = default;
    };

    MarkdownLayoutManager();

    // Set by the host when it makes the layout manager.
    MarkdownImageStore* images = nullptr;
    // The map pictures of place cards; without a store places draw their pin on the surface.
    MarkdownMapSnapshotStore* maps = nullptr;
    MarkdownEditorTheme theme;
    bool drawsCodeBlockChrome = true;
    // Set by the styler once it folded a line break; the typesetter looks for breaks only after.
    // Never reset.
    bool mayHoldLineBreaks = false;
    // The block (by its start) whose copy chip reads "Copied"; the text view sets and clears it.
    std::optional<std::int64_t> copiedBlock;

    void drawGlyphs(ui::Utf16Range glyphRange, ui::Point origin, ui::GraphicsContext& context) override;
    void drawBackground(ui::Utf16Range glyphRange, ui::Point origin, ui::GraphicsContext& context) override;

    // The shaded slab of a code block: its line fragments united, across the full usable width,
    // 2 points taller above and below.
    std::optional<ui::Rect> codeSlabRect(ui::Utf16Range range, const ui::TextContainer& container, ui::Point origin);
    // The chips of the code block starting at range.location, or none when they would reach within
    // 12 points of the fence text, or the block has no laid-out first line or slab. Answers also
    // while drawsCodeBlockChrome is false (the text view places its own controls from it).
    std::optional<CodeBlockChrome> codeBlockChrome(ui::Utf16Range range, const ui::TextContainer& container,
                                                   ui::Point origin);
    // The picker's text for a fence language: "Plain" for none, the catalogue's title, titles of 17
    // or more characters cut to 15 and "…".
    static std::u16string pickerLabel(std::string_view language);
    // Both chip labels are measured and drawn in it: the system font at 10 points, medium.
    static const ui::Font& chromeFont();

    // A tag's pill: from 6 points left of its first glyph to 3 short of its right edge, 4 points
    // shorter than its line and 2 above the line's middle.
    std::optional<ui::Rect> tagPillRect(ui::Utf16Range range, const ui::TextContainer& container, ui::Point origin);
    // One box per line of a stretch of inline code: its glyphs widened by 2 points each side, as
    // high as the code's own font.
    std::vector<ui::Rect> inlineCodeRects(ui::Utf16Range range, const ui::TextContainer& container, ui::Point origin);

    // The room of a block image: its line fragment within the padding, or the part of it below the
    // source text while that is revealed.
    ui::Rect blockImageSpace(ui::Utf16Range range, const ui::TextContainer& container, ui::Point origin);
    // The size hint written at a unit (markdownImageSize), parsed.
    static std::optional<MarkdownImageSizeHint> sizeHint(std::int64_t index, const ui::TextStorage& storage);
    // The block image whose drawn rectangle holds a point (view coordinates).
    std::optional<ImageHit> blockImage(ui::Point point, const ui::TextContainer& container, ui::Point origin);
    // The used rectangle of the line holding an index of a paragraph whose embed source is revealed,
    // in container coordinates; an index past the text looks at the text's last paragraph.
    std::optional<ui::Rect> revealedEmbedTextRect(std::int64_t index);

    // The chip of a folded reminder token: ending at the token's last glyph, as wide as the chip less
    // 2 points each side, from 1 point above the font's ascender to 1 below its descender.
    std::optional<ui::Rect> reminderChipRect(ui::Utf16Range range, const ui::TextContainer& container,
                                             ui::Point origin);
    // A reminder chip: an orange capsule with its label in the chip's label font.
    static void drawReminderChip(ui::GraphicsContext& context, const class MarkdownReminderChip& chip,
                                 const ui::Rect& rect);

    // The card of the link-card block starting at range.location: 4 points below its (styled) line's
    // top, 8 points shorter, across the usable width; a large card at most 320 points wide.
    std::optional<ui::Rect> richLinkRect(ui::Utf16Range range, const ui::TextContainer& container, ui::Point origin);
    // The card whose rectangle holds a point (view coordinates); beside a card, in its line, none.
    std::optional<RichLinkHit> richLink(ui::Point point, const ui::TextContainer& container, ui::Point origin);

    // Link cards, drawn into a rectangle the caller chose; the same drawing serves cards outside the
    // editor. Texts of any length cost what their visible part does. Pictures and icons come from
    // the store when it has them ready; asking starts their loading.
    // A card whose address is a map place (`place`) draws as a place card at the large size and
    // with its map in place of the thumbnail at the medium size.
    static void drawCard(ui::GraphicsContext& context, const MarkdownRichLink& link, MarkdownRichLinkSize size,
                         const ui::Rect& rect, MarkdownImageStore* images, const MarkdownMapPlace* place = nullptr,
                         MarkdownMapSnapshotStore* maps = nullptr);
    // One line: icon, title, host. Nothing unless wider than 40 and taller than 12 points.
    static void drawSmallRichLink(ui::GraphicsContext& context, const MarkdownRichLink& link, bool isPlace,
                                  const ui::Rect& rect, MarkdownImageStore* images);
    // Thumbnail at the left; title, description and host beside it. Nothing unless wider than 40
    // and taller than 20 points. A place shows its map there instead (at most as wide as the card
    // is high, and never beyond 42 % of the card), with the pin at its centre.
    static void drawRichLink(ui::GraphicsContext& context, const MarkdownRichLink& link, const ui::Rect& rect,
                             MarkdownImageStore* images, const MarkdownMapPlace* place = nullptr,
                             MarkdownMapSnapshotStore* maps = nullptr);
    // Picture across the top; title, description and host below. Nothing unless wider than 60 and
    // taller than 96 points.
    static void drawLargeRichLink(ui::GraphicsContext& context, const MarkdownRichLink& link, const ui::Rect& rect,
                                  MarkdownImageStore* images);
    // The card's surface: a faint tint of a colourful enough accent, else a faint neutral, for
    // light and dark appearances.
    static ui::DynamicColor richLinkSurface(const std::optional<std::string>& accent);
    // The medium card's thumbnail: flush left, full height, as wide as the picture's aspect asks
    // (1.6 until it is ready), at least 56 points but never beyond 150 or 42 % of the card.
    static ui::Rect richLinkThumbnailRect(const std::optional<std::string>& source, const ui::Rect& card,
                                          MarkdownImageStore* images);
    // A place's icon on a small card: a red dot with a white centre.
    static void drawPlaceDot(ui::GraphicsContext& context, const ui::Rect& rect);

protected:
    void setGlyphs(const ui::Glyph* glyphs, const std::int64_t* characterIndexes, const ui::Font& font,
                   ui::Utf16Range glyphRange) override;

private:
    std::optional<ui::Glyph> bulletGlyph(const ui::Font& font);
    void drawCheckbox(ui::GraphicsContext& context, const ui::Rect& rect, MarkdownTaskState state) const;
    void drawHorizontalRule(ui::GraphicsContext& context, const ui::Rect& rect, const ui::TextContainer& container,
                            ui::Point origin) const;
    void drawFootnote(ui::GraphicsContext& context, ui::Utf16Range element, const class MarkdownFootnoteMark& mark,
                      ui::Point origin);
    void drawCodeBlockChrome(ui::GraphicsContext& context, const CodeBlockChrome& chrome) const;
    static void drawChip(ui::GraphicsContext& context, const ui::Rect& chip, std::u16string_view label, bool tinted,
                         bool chevron);
    static void drawChevron(ui::GraphicsContext& context, const ui::Rect& box, const ui::ColorValue& ink);
    void drawImage(ui::GraphicsContext& context, const std::string& source, const ui::Rect& frame, bool isInline,
                   const std::optional<MarkdownImageSizeHint>& hint, const ui::TextContainer& container,
                   ui::Point origin);
    std::optional<ui::Rect> imageFrame(const std::string& source, const ui::Rect& space, bool isInline,
                                       const std::optional<MarkdownImageSizeHint>& hint);
    void drawMath(ui::GraphicsContext& context, const MarkdownMathRendering& rendering, ui::Utf16Range span,
                  ui::Point origin);
    void drawMathBlock(ui::GraphicsContext& context, const MarkdownMathRendering& rendering, ui::Utf16Range block,
                       const ui::TextContainer& container, ui::Point origin);
    void drawCallout(ui::GraphicsContext& context, ui::Utf16Range range, const ui::ColorValue& tint,
                     const ui::TextContainer& container, ui::Point origin);
    void drawBlockquote(ui::GraphicsContext& context, ui::Utf16Range range, const ui::TextContainer& container,
                        ui::Point origin);
    // The full line fragments holding a character range, united; none when it has no glyphs.
    std::optional<ui::Rect> fragmentUnion(ui::Utf16Range range);
    // The longest range of equal value of a key around a unit, in the whole text.
    ui::Utf16Range element(ui::AttributeKey key, std::int64_t index) const;

    // A callout's icon: the symbol in the tint, cached by name and tint for the layout manager's life;
    // null for a name the symbol set lacks (nothing cached).
    const ui::Image* calloutSymbol(const std::string& name, const ui::Color& tint);
    static ui::Image calloutSymbolImage(const std::string& name, const ui::Color& tint);
    static void drawCalloutSymbol(ui::GraphicsContext& context, const ui::Image& image, const ui::Rect& box);

    std::map<std::string, ui::Glyph> bulletGlyphs_;  // 0: the font has none
    std::map<std::string, ui::Image> calloutSymbols_;
};

}  // namespace tovu
