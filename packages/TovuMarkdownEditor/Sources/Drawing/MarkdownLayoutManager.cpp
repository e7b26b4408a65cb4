/*
 * Draws the Markdown decorations that go with laid-out text, guided by attributes on the text
 * storage. While text is laid out, `setGlyphs` swaps in bullet glyphs; on painting,
 * `drawBackground` puts fills under the text and `drawGlyphs` puts boxes, chips, pictures and
 * formulas over it. Both turn the glyph range they get into characters, find the elements touching
 * it and widen them with `element`, since a range may cover only part of one. Layout geometry is
 * in container coordinates, and the rectangle helpers add `origin` unless noted. Pictures come
 * from `images`, and bullet glyphs and callout symbols are cached here.
 */
#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"

#include "TovuMarkdownEditor/Drawing/DrawingShapes.h"
#include "TovuMarkdownEditor/Drawing/MarkdownPictureCache.h"

#include "TovuMarkdown/Highlighting/MarkdownCodeLanguage.h"
#include "TovuMarkdownEditor/Basics/AdaptiveColors.h"
#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Basics/MarkdownFootnoteMark.h"
#include "TovuMarkdownEditor/Basics/MarkdownRichLinkAttribute.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramDrawing.h"
#include "TovuMarkdownEditor/Drawing/MarkdownTypesetter.h"
#include "TovuMarkdownEditor/Images/MarkdownImageStore.h"
#include "TovuMarkdownEditor/Math/MarkdownMathStore.h"
#include "TovuMarkdownEditor/Reminders/MarkdownReminderChip.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Graphics/SystemColors.h"
#include "TovuUI/Graphics/TextInRect.h"
#include "TovuUI/Graphics/TextLine.h"
#include "TovuUI/Symbols/SymbolImages.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>

namespace tovu {

namespace keys = MarkdownAttributeKeys;
using ui::Point;
using ui::Rect;
using ui::Utf16Range;

namespace {

// The translucent fills and inks, each made once so that every draw uses the same colour.
const ui::ColorValue& quaternaryLabel(double alpha) {
    // The cut-offs lie between the three strengths, so 0.1, 0.14 and 0.16 each find their own
    // colour and another value is snapped: 0.13 gives 0.14. A new strength needs its own static
    // and cut-off.
    static const ui::ColorValue at10 = ui::ColorValue(ui::SystemColors::quaternaryLabel()).withAlpha(0.1);
    static const ui::ColorValue at14 = ui::ColorValue(ui::SystemColors::quaternaryLabel()).withAlpha(0.14);
    static const ui::ColorValue at16 = ui::ColorValue(ui::SystemColors::quaternaryLabel()).withAlpha(0.16);
    return alpha < 0.12 ? at10 : alpha < 0.15 ? at14 : at16;
}
const ui::ColorValue& accentChipFill() {
    static const ui::ColorValue color = ui::ColorValue(ui::SystemColors::controlAccent()).withAlpha(0.18);
    return color;
}
const ui::ColorValue& tagFill() {
    static const ui::ColorValue color = ui::ColorValue(ui::SystemColors::controlAccent()).withAlpha(0.12);
    return color;
}

// A one-line label whose top left corner is at `topLeft`.
void drawLabel(ui::GraphicsContext& context, const ui::TextLine& line, Point topLeft) {
    // The context places a line by its baseline, hence the ascent: a label with its top at 20 and
    // an ascent of 9 is drawn at 29.
    context.drawTextLine(line, {topLeft.x, topLeft.y + line.ascent()});
}

ui::TextLine labelLine(std::u16string_view text, const ui::Font& font, const ui::ColorValue& color) {
    return ui::TextLine(ui::AttributedString(std::u16string(text), {{ui::AttributeKey::font(), font},
                                                                    {ui::AttributeKey::foregroundColor(), color}}),
                        font);
}

// Includes the leading; callers use it to centre a label vertically in its chip.
double heightOf(const ui::TextLine& line) { return line.ascent() + line.descent() + line.leading(); }

}  // namespace

MarkdownLayoutManager::MarkdownLayoutManager() { setTypesetter(std::make_unique<MarkdownTypesetter>()); }

// Finds the whole stretch around `index` that carries the same value of `key`, with the full
// storage as the limit, not just the part being drawn. The storage is used unchecked, so call it
// only where one is set, with an index inside it.
ui::Utf16Range MarkdownLayoutManager::element(ui::AttributeKey key, std::int64_t index) const {
    Utf16Range range{index, 0};
    textStorage()->attribute(key, index, &range, {0, textStorage()->length()});
    return range;
}

// MARK: Bullets

std::optional<ui::Glyph> MarkdownLayoutManager::bulletGlyph(const ui::Font& font) {
    // The cache goes by font name without the size, because a glyph's number belongs to the face.
    // A face without a bullet is remembered as 0 and reported as none, so the lookup is not
    // repeated.
    const std::string name = font.fontName();
    auto it = bulletGlyphs_.find(name);
    if (it == bulletGlyphs_.end()) it = bulletGlyphs_.emplace(name, font.glyphForScalar(0x2022)).first;
    if (it->second == 0) return std::nullopt;
    return it->second;
}

// Replaces glyphs only, where the bullet attribute is set; the characters in the storage stay as
// typed. With no storage, or a font that has no bullet, the glyphs go through unchanged.
void MarkdownLayoutManager::setGlyphs(const ui::Glyph* glyphs, const std::int64_t* characterIndexes,
                                      const ui::Font& font, Utf16Range glyphRange) {
    const ui::TextStorage* storage = textStorage();
    if (!storage) return ui::LayoutManager::setGlyphs(glyphs, characterIndexes, font, glyphRange);
    const std::optional<ui::Glyph> bullet = bulletGlyph(font);
    std::vector<ui::Glyph> copy;
    if (bullet && glyphRange.length > 0) {
        const ui::AttributeKey key = keys::markdownBullet();
        // One lookup for each stretch of the run with or without the key, not one for each glyph:
        // every paragraph laid out comes through here.
        const auto [lowest, highest] = std::minmax_element(characterIndexes, characterIndexes + glyphRange.length);
        // The indexes need not be in order, so the span runs from the smallest to one past the
        // largest: 14, 12, 13 give 12 up to 15. It bounds how far the attribute lookups search.
        const Utf16Range span = platform::rangeFromBounds(*lowest, *highest + 1);
        Utf16Range stretch{0, 0};
        bool marked = false;
        for (std::int64_t i = 0; i < glyphRange.length; ++i) {
            const std::int64_t at = characterIndexes[i];
            // Indexes outside the storage keep the glyph they came with and are never looked up.
            if (at < 0 || at >= storage->length()) continue;
            if (at < stretch.location || at >= stretch.end()) {
                marked = storage->attribute(key, at, &stretch, span).has_value();
                // An empty answer is widened to one character, so that further glyphs of that
                // character can reuse it.
                if (stretch.length <= 0) stretch = {at, 1};
            }
            if (!marked) continue;
            // The buffer handed in is only read: the first bullet copies it.
            if (copy.empty()) copy.assign(glyphs, glyphs + glyphRange.length);
            copy[static_cast<std::size_t>(i)] = *bullet;
        }
    }
    // `copy` is empty exactly when no glyph was replaced, since it is filled from a non-empty
    // range.
    ui::LayoutManager::setGlyphs(copy.empty() ? glyphs : copy.data(), characterIndexes, font, glyphRange);
}

// MARK: Foreground

void MarkdownLayoutManager::drawGlyphs(Utf16Range glyphRange, Point origin, ui::GraphicsContext& context) {
    // The text goes first, so what follows lies on top of it.
    ui::LayoutManager::drawGlyphs(glyphRange, origin, context);
    ui::TextStorage* storage = textStorage();
    const ui::TextContainer* container = textContainer();
    if (!storage || !container) return;
    // Attributes are stored by character while the caller speaks in glyphs; from here on ranges
    // are characters, converted back where geometry is needed.
    const Utf16Range c = characterRangeForGlyphRange(glyphRange);
    if (c.length <= 0) return;

    // Task boxes and rules work on the run itself.
    storage->enumerateAttribute(keys::markdownCheckbox(), c, [&](const ui::AttributeValue* v, Utf16Range r, bool&) {
        const std::string* raw = v ? v->get<std::string>() : nullptr;
        if (!raw) return;
        if (const auto state = MarkdownTaskStates::fromRawValue(*raw))
            drawCheckbox(context, boundingRect(glyphRangeForCharacterRange(r)).offsetBy(origin.x, origin.y), *state);
    });
    storage->enumerateAttribute(
        keys::markdownHorizontalRule(), c, [&](const ui::AttributeValue* v, Utf16Range r, bool&) {
            if (!v) return;
            const Rect rect = boundingRect(glyphRangeForCharacterRange(r)).offsetBy(origin.x, origin.y);
            drawHorizontalRule(context, rect, *container, origin);
        });

    // Elements drawn once, by the run where they start.
    auto eachStart = [&](ui::AttributeKey key, const std::function<void(const ui::AttributeValue&, Utf16Range)>& body) {
        // For an element at 10 to 30 painted in two passes, 0 to 20 and 20 to 40, the first pass
        // finds its run at 10 and draws it with the full range. The second finds a run at 20 whose
        // element starts at 10, and skips it.
        storage->enumerateAttribute(key, c, [&](const ui::AttributeValue* v, Utf16Range r, bool&) {
            if (!v) return;
            const Utf16Range e = element(key, r.location);
            if (e.location == r.location) body(*v, e);
        });
    };
    eachStart(keys::markdownCodeBlock(), [&](const ui::AttributeValue&, Utf16Range e) {
        // With the flag off, the picker and copy chips are not painted; the slab behind the code
        // comes from `drawBackground` and stays.
        if (!drawsCodeBlockChrome) return;
        if (const auto chrome = codeBlockChrome(e, *container, origin)) drawCodeBlockChrome(context, *chrome);
    });
    eachStart(keys::markdownRichLink(), [&](const ui::AttributeValue& v, Utf16Range e) {
        const auto card = v.object<MarkdownRichLinkAttribute>();
        if (!card) return;
        // The place is passed by address only when the card has one; a null pointer stands for a
        // card without a map place.
        if (const auto rect = richLinkRect(e, *container, origin))
            drawCard(context, card->metadata(), card->size(), *rect, images, card->place() ? &*card->place() : nullptr,
                     maps);
    });
    eachStart(keys::markdownImage(), [&](const ui::AttributeValue& v, Utf16Range e) {
        const std::string* source = v.get<std::string>();
        if (!source) return;
        drawImage(context, *source, blockImageSpace(e, *container, origin), false, sizeHint(e.location, *storage),
                  *container, origin);
    });
    eachStart(keys::markdownInlineImage(), [&](const ui::AttributeValue& v, Utf16Range e) {
        const std::string* source = v.get<std::string>();
        if (!source || e.length < 1) return;
        // An inline picture stands in the box of its element's last character: that box gives x
        // and width, while the line gives the height.
        const Utf16Range g = glyphRangeForCharacterRange({e.end() - 1, 1});
        if (g.length <= 0) return;
        const Rect box = boundingRect(g);
        const Rect line = lineFragmentRect(g.location);
        drawImage(context, *source, {origin.x + box.minX(), origin.y + line.minY(), box.width(), line.height()}, true,
                  sizeHint(e.location, *storage), *container, origin);
    });
    eachStart(keys::markdownMath(), [&](const ui::AttributeValue& v, Utf16Range e) {
        if (const auto rendering = v.object<MarkdownMathRendering>()) drawMath(context, *rendering, e, origin);
    });
    eachStart(keys::markdownMathBlock(), [&](const ui::AttributeValue& v, Utf16Range e) {
        if (const auto rendering = v.object<MarkdownMathRendering>())
            drawMathBlock(context, *rendering, e, *container, origin);
    });

    // Footnote numbers sit at their element's end: drawn by the run holding its last character.
    const ui::AttributeKey footnote = keys::markdownFootnote();
    storage->enumerateAttribute(footnote, c, [&](const ui::AttributeValue* v, Utf16Range r, bool&) {
        const auto mark = v ? v->object<MarkdownFootnoteMark>() : nullptr;
        if (!mark) return;
        const Utf16Range e = element(footnote, r.location);
        // The mirror of the start rule above: an element at 10 to 30 painted as 0 to 20 and 20 to
        // 40 is drawn by the second pass, where the run ends at 30.
        if (e.end() == r.end()) drawFootnote(context, e, *mark, origin);
    });
    const ui::AttributeKey reminder = keys::markdownReminder();
    storage->enumerateAttribute(reminder, c, [&](const ui::AttributeValue* v, Utf16Range r, bool&) {
        const auto chip = v ? v->object<MarkdownReminderChip>() : nullptr;
        if (!chip) return;
        const Utf16Range e = element(reminder, r.location);
        // The chip hangs on the element's last character, so it too is drawn by the pass that
        // reaches the end.
        if (e.end() != r.end()) return;
        if (const auto rect = reminderChipRect(e, *container, origin)) drawReminderChip(context, *chip, *rect);
    });
}

// Gives the chip's pill, measured back from the right edge of the element's last character and set
// around the text's baseline. An invalid range, a missing attribute or an element without glyphs
// gives nothing.
std::optional<Rect> MarkdownLayoutManager::reminderChipRect(Utf16Range range, const ui::TextContainer&, Point origin) {
    const ui::TextStorage* storage = textStorage();
    if (!storage || range.length <= 0 || range.location < 0 || range.end() > storage->length()) return std::nullopt;
    const auto value = storage->attribute(keys::markdownReminder(), range.location);
    const auto chip = value ? value->object<MarkdownReminderChip>() : nullptr;
    if (!chip) return std::nullopt;
    const Utf16Range g = glyphRangeForCharacterRange({range.end() - 1, 1});
    if (g.length <= 0) return std::nullopt;
    const Rect box = boundingRect(g);
    // A glyph's location is relative to its line fragment, so the fragment's top is added to get
    // the baseline in the container.
    const double baseline = lineFragmentRect(g.location).minY() + locationForGlyph(g.location).y;
    const ui::Font& font = chip->font();
    // With origin 0, a right edge at 200 and a chip width of 80, the pill runs from 122 to 198: 2
    // points stay free on both sides. It starts 1 point above the ascender, and the 2 added to the
    // height leave about as much below.
    return Rect{origin.x + box.maxX() - chip->width() + 2, origin.y + baseline - font.ascender() - 1, chip->width() - 4,
                std::ceil(font.ascender() + font.descender()) + 2};
}

void MarkdownLayoutManager::drawReminderChip(ui::GraphicsContext& context, const MarkdownReminderChip& chip,
                                             const Rect& rect) {
    static const ui::ColorValue fill = ui::ColorValue(ui::SystemColors::systemOrange()).withAlpha(0.16);
    context.saveState();
    context.setFillColor(fill);
    // A radius of half the height makes both ends full half circles.
    context.fill(roundedRectPath(rect, rect.height() / 2));
    const ui::TextLine line =
        labelLine(platform::toUTF16(chip.label()), chip.labelFont(), ui::SystemColors::systemOrange());
    // The label starts 6 points inside the pill and is centred by its own height, which may differ
    // from that of the font the pill was sized with.
    drawLabel(context, line, {rect.minX() + 6, rect.midY() - heightOf(line) / 2});
    context.restoreState();
}

void MarkdownLayoutManager::drawCheckbox(ui::GraphicsContext& context, const Rect& r, MarkdownTaskState state) const {
    // The smallest of the run's width, its height and the theme's side keeps the box inside its
    // run and square; at 2 points or less nothing is drawn.
    const double s = std::min({r.width(), r.height(), theme.checkboxSide()});
    if (s <= 2) return;
    const Rect box{r.minX() + 1, r.midY() - s / 2, s, s};
    const ui::Path outline = roundedRectPath(box, 0.24 * s);
    // The line grows with the box but stays at least 1.4 points: a box of 14 gives 1.96, and below
    // 10 the floor applies.
    const double markWidth = std::max(0.14 * s, 1.4);
    // Fractions of the box from its top edge on screen, whichever way the context's y runs.
    auto y = [&](double f) { return context.isFlipped() ? box.minY() + f * s : box.maxY() - f * s; };
    // x needs no such switch, as only the vertical direction differs between contexts.
    auto x = [&](double f) { return box.minX() + f * s; };
    context.saveState();
    auto strokeOutline = [&](const ui::ColorValue& color) {
        context.setStrokeColor(color);
        context.setLineWidth(1.3);
        context.stroke(outline);
    };
    switch (state) {
        case MarkdownTaskState::open:
            strokeOutline(ui::SystemColors::tertiaryLabel());
            break;
        case MarkdownTaskState::done: {
            context.setFillColor(ui::SystemColors::controlAccent());
            context.fill(outline);
            // The tick's three points are fractions of the box: down from the left to the low
            // corner at (0.44, 0.7), then up to the right.
            ui::Path check;
            check.moveTo({x(0.24), y(0.48)});
            check.lineTo({x(0.44), y(0.7)});
            check.lineTo({x(0.77), y(0.3)});
            context.setStrokeColor(ui::Color::white());
            context.setLineWidth(markWidth);
            context.setLineCap(ui::LineCap::round);
            context.setLineJoin(ui::LineJoin::round);
            context.stroke(check);
            break;
        }
        case MarkdownTaskState::inProgress:
            strokeOutline(ui::SystemColors::controlAccent());
            // The left half is filled with a plain rectangle, so the clip is what gives it the
            // box's rounded corners. The inner save keeps that clip to this one fill.
            context.saveState();
            context.clip(outline);
            context.setFillColor(ui::SystemColors::controlAccent());
            context.fill(Rect{box.minX(), box.minY(), s / 2, s});
            context.restoreState();
            break;
        case MarkdownTaskState::cancelled: {
            strokeOutline(ui::SystemColors::tertiaryLabel());
            ui::Path bar;
            // Runs from 0.28 to 0.72 of the box's width, at mid-height.
            bar.moveTo({box.minX() + 0.28 * s, box.midY()});
            bar.lineTo({box.maxX() - 0.28 * s, box.midY()});
            context.setStrokeColor(ui::SystemColors::secondaryLabel());
            context.setLineWidth(markWidth);
            context.setLineCap(ui::LineCap::round);
            context.stroke(bar);
            break;
        }
    }
    context.restoreState();
}

void MarkdownLayoutManager::drawHorizontalRule(ui::GraphicsContext& context, const Rect& r,
                                               const ui::TextContainer& container, Point origin) const {
    const double padding = container.lineFragmentPadding();
    // The rule spans the container and not the run, which may hold only a few characters: 600 wide
    // with a padding of 5 gives 590.
    const double width = container.size().width - 2 * padding;
    if (!(width > 0)) return;
    context.saveState();
    context.setFillColor(ui::SystemColors::separator());
    // One point high and centred on the rounded middle: a middle of 20.3 gives a bar from 19.5 to
    // 20.5.
    context.fill(Rect{origin.x + padding, std::round(r.midY()) - 0.5, width, 1});
    context.restoreState();
}

void MarkdownLayoutManager::drawFootnote(ui::GraphicsContext& context, Utf16Range e, const MarkdownFootnoteMark& mark,
                                         Point origin) {
    // The number is placed at the left edge of the element's last character, plus 1 point,
    // whatever comes before it.
    const Utf16Range g = glyphRangeForCharacterRange({e.end() - 1, 1});
    if (g.length <= 0) return;
    const ui::Font font = mark.markFont();
    const double baseline = lineFragmentRect(g.location).minY() + locationForGlyph(g.location).y;
    const ui::TextLine line = labelLine(platform::toUTF16(mark.number()), font, ui::SystemColors::link());
    // The number's own baseline sits 0.28 of the text size above the line's.
    context.drawTextLine(line,
                         {origin.x + boundingRect(g).minX() + 1,
                          origin.y + baseline - 0.28 * mark.font().pointSize() - font.ascender() + line.ascent()});
}

// MARK: Code-block chrome

const ui::Font& MarkdownLayoutManager::chromeFont() {
    // Shared by `codeBlockChrome`, which measures the labels, and `drawChip`, which draws them;
    // with different fonts the chips would not fit their text.
    static const ui::Font font = ui::Font::system(10, ui::FontWeight::medium);
    return font;
}

std::u16string MarkdownLayoutManager::pickerLabel(std::string_view language) {
    if (language.empty()) return u"Plain";
    std::u16string title = platform::toUTF16(MarkdownCodeLanguage::title(language));
    // Counts user-perceived characters, so an accented letter or emoji is not cut in half. Titles
    // of up to 16 stay whole; one of 17 becomes 15 and an ellipsis, 16 in all.
    if (platform::graphemeCount(title) < 17) return title;
    return std::u16string(platform::graphemePrefix(title, 15)) + u"\u2026";
}

// Joins the full line fragments of the range into one rectangle in container coordinates, so
// callers add `origin` themselves. A range without glyphs gives nothing, and callers then draw
// nothing.
std::optional<Rect> MarkdownLayoutManager::fragmentUnion(Utf16Range range) {
    std::optional<Rect> united;
    const Utf16Range glyphs = glyphRangeForCharacterRange(range);
    if (glyphs.length <= 0) return united;
    enumerateLineFragments(glyphs, [&](const Rect& rect, const Rect&, Utf16Range, bool&) {
        united = united ? united->unionWith(rect) : rect;
    });
    return united;
}

std::optional<Rect> MarkdownLayoutManager::codeSlabRect(Utf16Range range, const ui::TextContainer& container,
                                                        Point origin) {
    const auto united = fragmentUnion(range);
    if (!united) return std::nullopt;
    const double padding = container.lineFragmentPadding();
    // The height follows the lines and the width the container, so short code still gets a
    // full-width slab. Lines from 100 to 160 give a slab from 98 to 162.
    return Rect{origin.x + padding, origin.y + united->minY() - 2, container.size().width - 2 * padding,
                united->height() + 4};
}

// Works out where a block's two chips go, or gives nothing when they should not show. `block` must
// start at the block's first line, since that paragraph is taken as the fence the chips sit
// beside.
std::optional<MarkdownLayoutManager::CodeBlockChrome> MarkdownLayoutManager::codeBlockChrome(
    Utf16Range block, const ui::TextContainer& container, Point origin) {
    const ui::TextStorage* storage = textStorage();
    if (!storage || block.location < 0 || block.location >= storage->length()) return std::nullopt;
    const auto value = storage->attribute(keys::markdownCodeBlock(), block.location);
    const std::string* name = value ? value->get<std::string>() : nullptr;
    // An empty name stands for no language and reads "Plain" in the picker.
    const std::string language = name ? *name : std::string();
    Utf16Range line = storage->paragraphRange({block.location, 0});
    // A first line laid out with no height leaves no room for chips.
    if (lineFragmentRect(line.location).height() <= 0) return std::nullopt;
    const auto slab = codeSlabRect(block, container, origin);
    if (!slab) return std::nullopt;
    const ui::Font& font = chromeFont();
    // The width is measured for "Copy" even while the chip reads "Copied", so neither chip moves
    // when the label changes.
    const double copyWidth = font.width(u"Copy") + 14;
    const Rect copy{slab->maxX() - 6 - copyWidth, slab->minY() + 6, copyWidth, 17};
    // 14 points of side padding plus 11 for the chevron; the 11 must match `room` in `drawChip`.
    const double pickerWidth = font.width(pickerLabel(language)) + 14 + 11;
    // Placed leftwards from the slab's right edge: with the edge at 500, a copy width of 38 and a
    // picker width of 60, the copy chip starts at 456 and the picker at 391.
    const Rect picker{copy.minX() - 5 - pickerWidth, slab->minY() + 6, pickerWidth, 17};
    // Trailing line breaks are dropped, so that the box measured next covers only the fence's
    // visible text.
    while (line.length > 0) {
        const char16_t last = storage->characterAt(line.end() - 1);
        if (last != u'\n' && last != u'\r') break;
        --line.length;
    }
    // With origin 0 and a picker starting at 391, fence text ending at 378 keeps the chips, while
    // text ending at 379 reaches the 12-point gap and hides them.
    const Rect fence = boundingRect(glyphRangeForCharacterRange(line));
    // The chips never cover the fence text: a fence line reaching within 12 points hides both.
    if (!(picker.minX() > origin.x + fence.maxX() + 12)) return std::nullopt;
    return CodeBlockChrome{block, language, picker, copy, *slab};
}

void MarkdownLayoutManager::drawCodeBlockChrome(ui::GraphicsContext& context, const CodeBlockChrome& chrome) const {
    // The block is recognised by its start, so once an edit above it moves that start, the label
    // goes back to "Copy".
    const bool copied = copiedBlock && *copiedBlock == chrome.block.location;
    drawChip(context, chrome.picker, pickerLabel(chrome.language), false, true);
    drawChip(context, chrome.copy, copied ? u"Copied" : u"Copy", copied, false);
}

void MarkdownLayoutManager::drawChip(ui::GraphicsContext& context, const Rect& chip, std::u16string_view label,
                                     bool tinted, bool chevron) {
    context.saveState();
    context.setFillColor(tinted ? accentChipFill() : quaternaryLabel(0.16));
    context.fill(roundedRectPath(chip, 4));
    const ui::ColorValue ink =
        tinted ? ui::ColorValue(ui::SystemColors::controlAccent()) : ui::ColorValue(ui::SystemColors::secondaryLabel());
    const ui::TextLine line = labelLine(label, chromeFont(), ink);
    // The label is centred in what the chevron leaves: in a chip 60 wide, a label of 35 starts 7
    // points in.
    const double room = chevron ? 11 : 0;
    drawLabel(context, line,
              {chip.minX() + (chip.width() - room - line.width()) / 2, chip.midY() - heightOf(line) / 2});
    if (chevron) drawChevron(context, {chip.maxX() - 14, chip.midY() - 3.5, 7, 7}, ink);
    context.restoreState();
}

void MarkdownLayoutManager::drawChevron(ui::GraphicsContext& context, const Rect& box, const ui::ColorValue& ink) {
    // Points down on screen whichever way the context's y runs.
    const double top = context.isFlipped() ? box.minY() : box.maxY();
    const double bottom = context.isFlipped() ? box.maxY() : box.minY();
    // Signed, so the same fractions serve both directions. In a 7-point box from 0, a flipped
    // context has d = 7 and the tip at 5.04; the other has d = -7 and the tip at 1.96.
    const double d = bottom - top;
    ui::Path path;
    path.moveTo({box.minX(), top + 0.25 * d});
    path.lineTo({box.midX(), top + 0.72 * d});
    path.lineTo({box.maxX(), top + 0.25 * d});
    context.saveState();
    context.setStrokeColor(ink);
    context.setLineWidth(1.3);
    context.setLineCap(ui::LineCap::round);
    context.setLineJoin(ui::LineJoin::round);
    context.stroke(path);
    context.restoreState();
}

// MARK: Images and formulas

Rect MarkdownLayoutManager::blockImageSpace(Utf16Range range, const ui::TextContainer& container, Point origin) {
    const double padding = container.lineFragmentPadding();
    const Rect line = lineFragmentRect(range.location);
    Rect space = line;
    const ui::TextStorage* storage = textStorage();
    if (storage && range.location < storage->length() &&
        storage->attribute(keys::markdownEmbedRevealed(), range.location)) {
        const Rect used = lineFragmentUsedRect(range.location);
        // A revealed embed shows its source text at the top of the fragment, and the picture gets
        // what is left below it. With a line from 20 to 240 and text down to 40, that is 200
        // points from 40; never less than 0.
        space = {line.minX(), used.maxY(), line.width(), std::max(line.maxY() - used.maxY(), 0.0)};
    }
    return {origin.x + space.minX() + padding, origin.y + space.minY(), space.width() - 2 * padding, space.height()};
}

std::optional<MarkdownImageSizeHint> MarkdownLayoutManager::sizeHint(std::int64_t index,
                                                                     const ui::TextStorage& storage) {
    // A bad index, a missing attribute or a value of another type all mean no hint.
    if (index < 0 || index >= storage.length()) return std::nullopt;
    const auto value = storage.attribute(keys::markdownImageSize(), index);
    const std::string* text = value ? value->get<std::string>() : nullptr;
    if (!text) return std::nullopt;
    return MarkdownImageSizeHint::parse(std::string_view(*text));
}

std::optional<Rect> MarkdownLayoutManager::imageFrame(const std::string& source, const Rect& space, bool isInline,
                                                      const std::optional<MarkdownImageSizeHint>& hint) {
    // Without a store nothing is drawn and nothing can be hit. Drawing and `blockImage` both take
    // their rectangle from here, so the area that reacts is the picture's own.
    if (!images) return std::nullopt;
    // A space 212 points high leaves 200: a picture 150 high keeps its height and one 300 high is
    // held to 200.
    const ui::Size size = images->drawnSize(source, isInline, hint);
    // 6 points below the top, never larger than the room less 6 points above and below.
    return Rect{space.minX(), space.minY() + 6, std::min(space.width(), size.width),
                std::min(std::max(space.height() - 12, 0.0), size.height)};
}

void MarkdownLayoutManager::drawImage(ui::GraphicsContext& context, const std::string& source, const Rect& frame,
                                      bool isInline, const std::optional<MarkdownImageSizeHint>& hint,
                                      const ui::TextContainer& container, Point origin) {
    assert(platform::isMainThread());
    const auto rect = imageFrame(source, frame, isInline, hint);
    // A frame of 1 point or less on either side is skipped, as when the line is too low to leave
    // room.
    if (!rect || rect->width() <= 1 || rect->height() <= 1) return;
    const ui::Path shape = roundedRectPath(*rect, 4);
    const MarkdownImageStore::Entry entry = images->entry(source, false);
    context.saveState();
    switch (entry.state) {
        case MarkdownImageStore::Entry::State::ready:
            // An entry marked ready without a picture draws nothing, not even a placeholder.
            if (entry.ready && entry.ready->image) {
                // The clip rounds the picture's corners; it lasts until the restore at the end.
                context.clip(shape);
                context.drawImage(MarkdownPictureCache::picture(entry.ready->image), *rect);
            }
            break;
        case MarkdownImageStore::Entry::State::loading:
            context.setFillColor(quaternaryLabel(0.14));
            context.fill(shape);
            break;
        case MarkdownImageStore::Entry::State::missing: {
            context.setFillColor(quaternaryLabel(0.1));
            context.fill(shape);
            context.setStrokeColor(ui::SystemColors::tertiaryLabel());
            context.setLineWidth(1);
            context.setLineDash(0, {4, 3});
            context.stroke(shape);
            // Back to a solid line before the label is drawn.
            context.setLineDash(0, {});
            // In a frame of 150 points or less the dashed box stands alone, without the source as
            // its label.
            if (rect->width() > 150) {
                // The source may be of any length: only what reaches the container's edge is laid out.
                static const ui::Font font = ui::Font::system(12);
                const Point at{rect->minX() + 10, rect->midY() - 8};
                // Measured to the container's right edge, not the box's: text starting at 15 in a
                // container 600 wide at origin 0 has 585 points.
                const double room = origin.x + container.size().width - at.x;
                const ui::AttributedString text(platform::toUTF16(source), {{ui::AttributeKey::font(), font},
                                                                            {ui::AttributeKey::foregroundColor(),
                                                                             ui::SystemColors::secondaryLabel()}});
                const auto lines =
                    ui::layoutTextInRect(text, {room, font.defaultLineHeight()}, ui::TextRectBreaking::clip, font);
                // Only the first line is drawn, even if the source contains line breaks.
                if (!lines.empty()) drawLabel(context, lines.front().line, at);
            }
            break;
        }
    }
    context.restoreState();
}

// Finds the block picture under `point`, which is in the same coordinates as `origin`. It looks up
// the line at that height, then tests the frame of each picture on it, stopping at the first that
// holds the point.
std::optional<MarkdownLayoutManager::ImageHit> MarkdownLayoutManager::blockImage(Point point,
                                                                                 const ui::TextContainer& container,
                                                                                 Point origin) {
    ui::TextStorage* storage = textStorage();
    if (!storage || storage->length() == 0 || !images) return std::nullopt;
    const Point local{point.x - origin.x, point.y - origin.y};
    const std::int64_t glyph = glyphIndex(local);
    // Guards the fragment lookup below against an index past the last glyph.
    if (glyph >= numberOfGlyphs()) return std::nullopt;
    Utf16Range lineGlyphs;
    const Rect fragment = lineFragmentRect(glyph, &lineGlyphs);
    // The lookup answers with a glyph even for a point away from the text, so the height is
    // checked. The bottom edge is excluded: in a line from 100 to 120, y = 120 is outside.
    if (local.y < fragment.minY() || local.y >= fragment.maxY()) return std::nullopt;
    std::optional<ImageHit> hit;
    const ui::AttributeKey key = keys::markdownImage();
    storage->enumerateAttribute(
        key, characterRangeForGlyphRange(lineGlyphs), [&](const ui::AttributeValue* v, Utf16Range r, bool& stop) {
            const std::string* source = v ? v->get<std::string>() : nullptr;
            if (!source) return;
            // The enumeration is limited to this line, so the run is widened to the whole element
            // before its space and hint are read, as `drawGlyphs` does.
            const Utf16Range e = element(key, r.location);
            const auto frame =
                imageFrame(*source, blockImageSpace(e, container, origin), false, sizeHint(e.location, *storage));
            // Tested against `point`, not `local`, because the frame already includes `origin`.
            if (frame && frame->contains(point)) {
                hit = ImageHit{*source, e, *frame};
                stop = true;
            }
        });
    return hit;
}

void MarkdownLayoutManager::drawMath(ui::GraphicsContext& context, const MarkdownMathRendering& rendering,
                                     Utf16Range span, Point origin) {
    const ui::TextStorage* storage = textStorage();
    if (!storage || span.length <= 0) return;
    const Utf16Range g = glyphRangeForCharacterRange({span.end() - 1, 1});
    if (g.length <= 0) return;
    // The formula starts at the left edge of the span's last character, while the baseline below
    // comes from the span's first.
    const double x0 = boundingRect(g).minX();
    const std::int64_t first = glyphRangeForCharacterRange({span.location, 1}).location;
    const double baseline = lineFragmentRect(first).minY() + locationForGlyph(first).y;
    const auto value = storage->attribute(keys::markdownMathFont(), span.location);
    const ui::Font* sized = value ? value->get<ui::Font>() : nullptr;
    // Without a font on the span, the system font at its default size sets the scale.
    const ui::Font font = sized ? *sized : ui::Font::system(ui::Font::defaultSize);
    // Drawing units are thousandths of an em; the formula's x-height is made the text's.
    const double s = font.xHeight() / std::max(rendering.xHeight(), 0.1) / 1000;
    const ZezuDrawing& drawing = rendering.drawing();
    context.saveState();
    // Moves to the view box's corner, with the drawing's y = 0 on the baseline: a top of -700
    // units at s = 0.012 lies 8.4 points above it.
    context.translate(origin.x + x0 + s * drawing.viewBox.minX(), origin.y + baseline + s * drawing.viewBox.minY());
    // The label colour is resolved in this context first, so the formula follows light or dark
    // appearance like the text.
    drawing.draw(context, MarkdownMathRendering::theme(context.resolve(ui::SystemColors::label())),
                 ZezuFontCache::shared(), s);
    context.restoreState();
}

void MarkdownLayoutManager::drawMathBlock(ui::GraphicsContext& context, const MarkdownMathRendering& rendering,
                                          Utf16Range block, const ui::TextContainer& container, Point origin) {
    const ui::TextStorage* storage = textStorage();
    if (!storage || block.length <= 0) return;
    const Rect line = lineFragmentRect(block.location);
    // A line laid out with no height has no room for a formula, so nothing is drawn.
    if (line.height() <= 0) return;
    const auto value = storage->attribute(keys::markdownMathFont(), block.location);
    const ui::Font* sized = value ? value->get<ui::Font>() : nullptr;
    const ui::Font font = sized ? *sized : ui::Font::system(ui::Font::defaultSize);
    const double s = font.xHeight() / std::max(rendering.xHeight(), 0.1) / 1000;
    const ZezuDrawing& drawing = rendering.drawing();
    // The size in points before any shrinking; `fit` is applied on top of it.
    const double w = s * drawing.viewBox.width(), h = s * drawing.viewBox.height();
    const double padding = container.lineFragmentPadding();
    // At least 1, so a container narrower than its padding cannot turn the scale below negative or
    // zero.
    const double usable = std::max(container.size().width - 2 * padding, 1.0);
    // A wide formula is shrunk to fit, never enlarged; centred both ways in the first fragment.
    const double fit = w > 1 ? std::min(usable / w, 1.0) : 1;
    context.saveState();
    // In 600 usable points, a formula 300 wide has fit 1 and starts 150 in; one 900 wide has fit
    // 2/3 and starts at the padding.
    context.translate(origin.x + padding + (usable - w * fit) / 2,
                      origin.y + line.minY() + (line.height() - h * fit) / 2);
    // Comes after the translation, so the centring offset stays in full points and only the
    // drawing shrinks.
    context.scale(fit, fit);
    context.saveState();
    context.translate(s * drawing.viewBox.minX(), 0);
    drawing.draw(context, MarkdownMathRendering::theme(context.resolve(ui::SystemColors::label())),
                 ZezuFontCache::shared(), s);
    context.restoreState();
    context.restoreState();
}

// Gives the used part of the line at `index` when its paragraph holds a revealed embed, otherwise
// nothing. The rectangle is in container coordinates, without an origin.
std::optional<Rect> MarkdownLayoutManager::revealedEmbedTextRect(std::int64_t index) {
    ui::TextStorage* storage = textStorage();
    if (!storage || storage->length() == 0) return std::nullopt;
    // The storage's length itself is allowed, as a caret may stand after the last character.
    const std::int64_t at = std::clamp<std::int64_t>(index, 0, storage->length());
    const Utf16Range p = storage->paragraphRange({at, 0});
    if (p.length <= 0) return std::nullopt;
    bool revealed = false;
    // One marked stretch anywhere in the paragraph is enough, so the walk stops at the first.
    storage->enumerateAttribute(keys::markdownEmbedRevealed(), p,
                                [&](const ui::AttributeValue* v, Utf16Range, bool& stop) {
                                    if (v) revealed = stop = true;
                                });
    if (!revealed) return std::nullopt;
    // Steps back from a caret at the very end: with a last paragraph at 10 to 30 and the caret at
    // 30, character 29 is used.
    const std::int64_t glyph = std::min(p.end() - 1, at);
    if (glyph >= numberOfGlyphs()) return std::nullopt;
    return lineFragmentUsedRect(glyph);
}

// MARK: Backgrounds

void MarkdownLayoutManager::drawBackground(Utf16Range glyphRange, Point origin, ui::GraphicsContext& context) {
    ui::TextStorage* storage = textStorage();
    const ui::TextContainer* container = textContainer();
    // Without a storage or container the range is empty and the fills are skipped, but the base
    // class still paints its own backgrounds at the end.
    const Utf16Range c = storage && container ? characterRangeForGlyphRange(glyphRange) : Utf16Range{};
    if (c.length > 0) {
        // Each element is painted whole, even where it reaches outside the range drawn: the view
        // clips to what it redraws. One walk over the runs finds every kind's stretches (equal
        // values merged, as a walk per key would give); each kind is then painted in turn, code
        // blocks lowest, so that the layers stack as they always have.
        struct Stretch {
            ui::AttributeValue value;
            Utf16Range run;
        };
        // The position in this array is the index used in `found`, `open`, `openEnd` and the
        // `each` calls below, so a change here has to be made there too.
        const std::array<ui::AttributeKey, 5> kinds{keys::markdownCodeBlock(), keys::markdownCallout(),
                                                    keys::markdownBlockquote(), keys::markdownTag(),
                                                    keys::markdownInlineCode()};
        std::array<std::vector<Stretch>, 5> found;
        // Only tested for null: it tells whether the previous run carried the kind. When it is
        // set, `found` for that kind has an entry, which makes `back()` below valid.
        std::array<const ui::AttributeValue*, 5> open{};
        std::array<std::int64_t, 5> openEnd{};
        storage->enumerateAttributes(c, [&](const ui::Attributes& a, Utf16Range r, bool&) {
            for (std::size_t k = 0; k < kinds.size(); ++k) {
                const ui::AttributeValue* v = a.get(kinds[k]);
                // Runs also break where other attributes change. Code at 10 to 18 with a bold part
                // from 14 arrives as two runs; they touch and have equal values, so they become
                // one stretch.
                if (open[k] && v && openEnd[k] == r.location && *v == found[k].back().value) {
                    found[k].back().run.length = r.end() - found[k].back().run.location;
                    openEnd[k] = r.end();
                    continue;
                }
                // A run without the kind stores null, which closes the stretch; the next run that
                // has it starts a new one.
                open[k] = v;
                if (!v) continue;
                found[k].push_back({*v, r});
                openEnd[k] = r.end();
            }
        });
        auto each = [&](std::size_t k,
                        const std::function<void(const ui::AttributeValue&, Utf16Range, Utf16Range)>& body) {
            // Hands over the stretch inside the drawn range and the whole element around it, so a
            // body can tell whether it holds the start.
            for (const Stretch& s : found[k]) body(s.value, s.run, element(kinds[k], s.run.location));
        };
        context.saveState();
        each(0, [&](const ui::AttributeValue&, Utf16Range, Utf16Range e) {
            if (const auto slab = codeSlabRect(e, *container, origin)) {
                context.setFillColor(codeSlabFillColor());
                context.fill(roundedRectPath(*slab, 6));
            }
        });
        each(1, [&](const ui::AttributeValue& v, Utf16Range, Utf16Range e) {
            if (const auto* tint = v.get<ui::ColorValue>()) drawCallout(context, e, *tint, *container, origin);
        });
        each(2, [&](const ui::AttributeValue&, Utf16Range, Utf16Range e) {
            drawBlockquote(context, e, *container, origin);
        });
        each(3, [&](const ui::AttributeValue&, Utf16Range r, Utf16Range e) {
            // A tag is painted only by the pass that holds its start, unlike the other kinds,
            // which are painted whole from whatever part is in range.
            if (r.location != e.location) return;
            const auto pill = tagPillRect(e, *container, origin);
            if (!pill || pill->width() <= 1 || pill->height() <= 1) return;
            context.setFillColor(tagFill());
            context.fill(roundedRectPath(*pill, pill->height() / 2));
        });
        each(4, [&](const ui::AttributeValue&, Utf16Range, Utf16Range e) {
            context.setFillColor(inlineCodeFillColor());
            for (const Rect& box : inlineCodeRects(e, *container, origin)) context.fill(roundedRectPath(box, 4));
        });
        context.restoreState();
    }
    // Comes last, so backgrounds the base class paints lie over these fills and still under the
    // text.
    ui::LayoutManager::drawBackground(glyphRange, origin, context);
}

// Paints the tinted box behind a callout and, if its text names a symbol, the icon beside its
// first line. A range without glyphs paints nothing.
void MarkdownLayoutManager::drawCallout(ui::GraphicsContext& context, Utf16Range range, const ui::ColorValue& tint,
                                        const ui::TextContainer& container, Point origin) {
    const auto united = fragmentUnion(range);
    if (!united) return;
    const double padding = container.lineFragmentPadding();
    const Rect box{origin.x + padding, origin.y + united->minY(), container.size().width - 2 * padding,
                   united->height()};
    const bool dark = context.appearance().isDark();
    // Resolved to a plain colour for the current appearance; both alphas and the symbol's tint
    // start from it.
    const ui::Color color = context.resolve(tint);
    context.setFillColor(color.withAlpha(dark ? 0.13 : 0.075));
    context.fill(roundedRectPath(box, 8));
    context.setStrokeColor(color.withAlpha(dark ? 0.28 : 0.22));
    context.setLineWidth(1);
    // Moved in by half the line width so that the 1-point border lies inside the box; the radius
    // shrinks by the same half point, from 8 to 7.5, to stay parallel.
    context.stroke(roundedRectPath(box.insetBy(0.5, 0.5), 7.5));

    const ui::TextStorage* storage = textStorage();
    std::optional<std::string> name;
    // The first symbol name found in the range wins; without one the box stays plain.
    storage->enumerateAttribute(keys::markdownCalloutIcon(), range,
                                [&](const ui::AttributeValue* v, Utf16Range, bool& stop) {
                                    if (const std::string* text = v ? v->get<std::string>() : nullptr) {
                                        name = *text;
                                        stop = true;
                                    }
                                });
    if (!name) return;
    const ui::Image* image = calloutSymbol(*name, color);
    const Utf16Range glyphs = glyphRangeForCharacterRange(range);
    if (!image || glyphs.length <= 0) return;
    // The icon sits on the middle of the tallest capitals of the callout's first line.
    Utf16Range lineGlyphs;
    const Rect fragment = lineFragmentRect(glyphs.location, &lineGlyphs);
    const double baseline = locationForGlyph(glyphs.location).y;
    // The first line is cut to the callout's own range, so that only its fonts count. Fonts are
    // then read run by run, and a run without one counts as the default font.
    const std::int64_t from = std::max(lineGlyphs.location, range.location);
    const std::int64_t to = std::min(lineGlyphs.end(), range.end());
    double capHeight = 0;
    if (to > from)
        storage->enumerateAttribute(ui::AttributeKey::font(), {from, to - from},
                                    [&](const ui::AttributeValue* v, Utf16Range, bool&) {
                                        const ui::Font* font = v ? v->get<ui::Font>() : nullptr;
                                        capHeight = std::max(capHeight, (font ? *font : defaultFont()).capHeight());
                                    });
    // With a fragment at 100, a baseline 15 below its top and capitals 10 high, the centre is at
    // 110 for an origin of 0, and the 17-point icon spans 101.5 to 118.5.
    const double centre = origin.y + fragment.minY() + baseline - capHeight / 2;
    drawCalloutSymbol(context, *image, {box.minX() + 16, centre - 8.5, 17, 17});
}

const ui::Image* MarkdownLayoutManager::calloutSymbol(const std::string& name, const ui::Color& tint) {
    // The tint is part of the key because it is baked into the pixels: the same symbol in light
    // and dark appearance needs two pictures.
    const std::string key = name + "|" + std::to_string(tint.red) + " " + std::to_string(tint.green) + " " +
                            std::to_string(tint.blue) + " " + std::to_string(tint.alpha);
    auto it = calloutSymbols_.find(key);
    if (it != calloutSymbols_.end()) return &it->second;
    ui::Image image = calloutSymbolImage(name, tint);
    // A symbol without pixels is not cached, so it is asked for again on the next draw; the
    // callout is then drawn without an icon.
    if (image.rgba.empty()) return nullptr;
    return &calloutSymbols_.emplace(key, std::move(image)).first->second;
}

ui::Image MarkdownLayoutManager::calloutSymbolImage(const std::string& name, const ui::Color& tint) {
    // 17 points, at twice the pixels so it stays sharp on a dense screen.
    return ui::SymbolImages::pixels(name, 34, tint);
}

void MarkdownLayoutManager::drawCalloutSymbol(ui::GraphicsContext& context, const ui::Image& image, const Rect& box) {
    if (image.width <= 0 || image.height <= 0) return;
    // Back from pixels to points, at two pixels a point.
    const double w = image.width / 2.0, h = image.height / 2.0;
    // The smaller ratio fits the symbol inside the box without distorting it: 34 by 28 pixels are
    // 17 by 14 points, scale 1 in a 17-point box, with the spare height split above and below.
    const double scale = std::min(box.width() / w, box.height() / h);
    const double dw = w * scale, dh = h * scale;
    context.drawImage(
        image, {std::round(box.midX() - dw / 2), std::round(box.midY() - dh / 2), std::round(dw), std::round(dh)});
}

void MarkdownLayoutManager::drawBlockquote(ui::GraphicsContext& context, Utf16Range range,
                                           const ui::TextContainer& container, Point origin) {
    const auto united = fragmentUnion(range);
    if (!united) return;
    // The bar stays at the left edge however deeply the quote is nested.
    context.setFillColor(ui::SystemColors::separator());
    // A 3-point bar with round ends, 1 point short of the quote's lines at top and bottom; the
    // height is held at 0 for very low lines.
    context.fill(roundedRectPath({origin.x + container.lineFragmentPadding(), origin.y + united->minY() + 1, 3,
                                  std::max(united->height() - 2, 0.0)},
                                 1.5));
}

std::optional<Rect> MarkdownLayoutManager::tagPillRect(Utf16Range range, const ui::TextContainer&, Point origin) {
    const ui::TextStorage* storage = textStorage();
    if (!storage || range.location >= storage->length()) return std::nullopt;
    const Utf16Range g = glyphRangeForCharacterRange(range);
    // An element without glyphs, or past the last one, has no line to take a height from.
    if (g.length <= 0 || g.location >= numberOfGlyphs()) return std::nullopt;
    const Rect glyphs = boundingRect(g);
    const Rect line = lineFragmentRect(g.location);
    // The styler's kerns leave room on both sides of the tag's text.
    const double h = line.height() - 4;
    // For glyphs from 50 to 110 on a line from 100 to 124, the pill spans 44 to 107 and 100 to
    // 120: it starts at the line's top and leaves 4 points free below.
    return Rect{glyphs.minX() - 6 + origin.x, line.midY() - h / 2 - 2 + origin.y, glyphs.width() + 3, h};
}

// Gives one box for each line the code runs over, so wrapped code does not get a single box across
// the whole width. An invalid range gives none.
std::vector<Rect> MarkdownLayoutManager::inlineCodeRects(Utf16Range range, const ui::TextContainer&, Point origin) {
    std::vector<Rect> boxes;
    const ui::TextStorage* storage = textStorage();
    if (!storage || range.length <= 0 || range.location < 0 || range.end() > storage->length()) return boxes;
    const Utf16Range glyphs = glyphRangeForCharacterRange(range);
    if (glyphs.length <= 0) return boxes;
    const auto value = storage->attribute(ui::AttributeKey::font(), range.location);
    const ui::Font* font = value ? value->get<ui::Font>() : nullptr;
    std::vector<std::pair<Rect, Utf16Range>> lines;
    enumerateLineFragments(glyphs, [&](const Rect& rect, const Rect&, Utf16Range lineGlyphs, bool&) {
        lines.emplace_back(rect, lineGlyphs);
    });
    for (const auto& [fragment, lineGlyphs] : lines) {
        // Each line is cut to the code's own glyphs: code at 40 to 60 on lines holding 30 to 50
        // and 50 to 70 gives 40 to 50 and 50 to 60.
        const std::int64_t s = std::max(lineGlyphs.location, glyphs.location);
        const std::int64_t e = std::min(lineGlyphs.end(), glyphs.end());
        if (e <= s) continue;
        const Rect r = boundingRect({s, e - s});
        // A part without width, which would only show as a sliver of padding, gets no box.
        if (!(r.width() > 0)) continue;
        // As high as the code's own font on every line, whatever else the line holds.
        const double top = font ? fragment.minY() + locationForGlyph(s).y - font->ascender() : r.minY();
        // Ascender plus descender, both counted as positive distances from the baseline. Without a
        // font on the code, the glyphs' own box is used for top and height.
        const double height = font ? font->ascender() + font->descender() : r.height();
        // Two points of fill on both sides of the text.
        boxes.push_back({r.minX() - 2 + origin.x, top + origin.y, r.width() + 4, height});
    }
    return boxes;
}

}  // namespace tovu
