/*
 * Draws link cards at three sizes and works out where a card lies in the laid-out text. Drawing
 * starts at drawCard, which picks a method by size and place. The card methods below it paint the
 * surface, then any picture or map, then the text, and pair every saveState with a restoreState so
 * the caller's clip and colours survive. Pictures and icons go through readyImage, which answers
 * none until the store has them, so each card has a look without them. Hit testing runs the other
 * way: richLink finds the card's attribute at a point, then asks richLinkRect for the rectangle to
 * test.
 */
#include "TovuMarkdown/Model/MarkdownRichLinkPalette.h"
#include "TovuMarkdownEditor/Basics/AdaptiveColors.h"
#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Basics/MarkdownRichLinkAttribute.h"
#include "TovuMarkdownEditor/Drawing/DrawingShapes.h"
#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/Drawing/MarkdownPictureCache.h"
#include "TovuMarkdownEditor/Drawing/MarkdownPlaceCardDrawing.h"
#include "TovuMarkdownEditor/Drawing/MarkdownPlaceCardPictures.h"
#include "TovuMarkdownEditor/Images/MarkdownImageStore.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Graphics/SystemColors.h"
#include "TovuUI/Graphics/TextInRect.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace tovu {

namespace keys = MarkdownAttributeKeys;
using ui::Point;
using ui::Rect;
using ui::Utf16Range;

namespace {

// An empty title falls back to the raw address, so a card's title row has text whenever the link
// has an address.
std::string displayTitle(const MarkdownRichLink& link) { return link.title.empty() ? link.url : link.title; }

// Three steps, first match wins: the host stored with the link, taken as it is even when empty;
// the host parsed out of the address; the whole address when it doesn't parse or names no host.
std::string displayHost(const MarkdownRichLink& link) {
    if (link.host) return *link.host;
    if (const auto url = platform::URL::parse(link.url))
        if (auto host = decodedHost(*url)) return *host;
    return link.url;
}

// The breaking travels with the font and colour for drawText's sake. drawWholeLines ignores it: it
// always wraps by words and cuts the last line at its tail.
struct TextStyle {
    double size;
    ui::FontWeight weight;
    ui::DynamicColor color;
    ui::TextRectBreaking breaking;
};

ui::AttributedString styled(const std::u16string& text, const TextStyle& style) {
    return ui::AttributedString(text, {{ui::AttributeKey::font(), ui::Font::system(style.size, style.weight)},
                                       {ui::AttributeKey::foregroundColor(), style.color}});
}
// Converts to UTF-16 first, since the line ranges that come back from layout are used as offsets
// into UTF-16 units.
ui::AttributedString styled(const std::string& text, const TextStyle& style) {
    return styled(platform::toUTF16(text), style);
}

void drawText(ui::GraphicsContext& context, const std::string& text, const TextStyle& style, const Rect& rect) {
    ui::drawTextInRect(context, styled(text, style), rect, style.breaking, ui::Font::system(style.size, style.weight));
}

// Decides whether leftover text deserves an ellipsis: spaces, tabs and line or paragraph
// separators don't. A no-break space is not in the list and counts as text.
bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029 || c == 0x85;
}

// Word-wrapped text that shows only the lines that fit the rectangle whole: a line cut through at the
// bottom would peek under the one above it or read as a smudge above the next area. When text is left
// over, the last shown line is laid out again from its start to end in "…".
void drawWholeLines(ui::GraphicsContext& context, const std::string& text, const TextStyle& style, const Rect& rect) {
    const ui::AttributedString string = styled(text, style);
    const ui::Font font = ui::Font::system(style.size, style.weight);
    auto lines = ui::layoutTextInRect(string, rect.size, ui::TextRectBreaking::wordWrap, font);
    const auto bottom = [](const ui::TextRectLine& l) {
        return l.top + l.line.ascent() + l.line.descent() + l.line.leading();
    };
    // Counts the leading lines whose bottom edge lies within the rectangle. The small tolerance
    // keeps a line that fits exactly from being dropped by floating-point rounding. With lines
    // ending at 17 and 34, a height of 34 keeps both and a height of 33 keeps one.
    std::size_t whole = 0;
    while (whole < lines.size() && bottom(lines[whole]) <= rect.height() + 1e-9) ++whole;
    // A rectangle lower than the first line shows no text at all rather than a sliced one. This
    // also covers empty layout results and keeps the index whole - 1 below valid.
    if (whole == 0) return;
    const std::u16string_view units = string.string();
    ui::TextRectLine& last = lines[whole - 1];
    // Looks at the text after the last shown line, not at the number of lines laid out, because
    // layout is bounded by the rectangle's size and may stop before the text does.
    const auto rest = units.substr(static_cast<std::size_t>(last.range.end()));
    const bool more = std::any_of(rest.begin(), rest.end(), [](char16_t c) { return !isBlank(c); });
    if (more) {
        const auto from = static_cast<std::size_t>(last.range.location);
        // Laid out from the last line's own start, so its opening words stay where they were and
        // only the tail changes. Just the first resulting line is taken; its top stays that of the
        // line it replaces.
        auto cut = ui::layoutTextInRect(styled(std::u16string(units.substr(from)), style), rect.size,
                                        ui::TextRectBreaking::truncateTail, font);
        if (!cut.empty()) {
            last.line = std::move(cut.front().line);
            last.truncated = true;
        }
    }
    context.saveState();
    // Glyphs may overhang their advances (italics, accents); the rectangle still bounds them.
    context.clip(rect);
    for (std::size_t i = 0; i < whole; ++i)
        context.drawTextLine(lines[i].line, {rect.minX(), rect.minY() + lines[i].top + lines[i].line.ascent()});
    context.restoreState();
}

TextStyle title(double size, ui::TextRectBreaking breaking) {
    return {size, ui::FontWeight::semibold, ui::SystemColors::label(), breaking};
}
TextStyle description(ui::TextRectBreaking breaking) {
    return {12, ui::FontWeight::regular, ui::SystemColors::secondaryLabel(), breaking};
}
TextStyle host(ui::TextRectBreaking breaking) {
    return {11, ui::FontWeight::regular, ui::SystemColors::tertiaryLabel(), breaking};
}

// Built on the first call and kept for the life of the program, so the reference stays valid.
const ui::ColorValue& placeholderFill() {
    static const ui::ColorValue color = ui::ColorValue(ui::SystemColors::quaternaryLabel()).withAlpha(0.18);
    return color;
}

// The store's picture for a source when it is ready.
std::optional<MarkdownImageStore::Ready> readyImage(MarkdownImageStore* images,
                                                    const std::optional<std::string>& source) {
    // A card without a store or without a source is an ordinary case and ends here, before the
    // main-thread check. Callers can pass their optional values straight in.
    if (!images || !source) return std::nullopt;
    assert(platform::isMainThread());
    const MarkdownImageStore::Entry entry = images->entry(*source, false);
    // The state, the payload and the image inside it are all checked, so callers may use
    // ready->image without a further test. The natural size is not checked here; those who divide
    // by it do that themselves.
    if (!entry.isReady() || !entry.ready || !entry.ready->image) return std::nullopt;
    return entry.ready;
}

// Scales a picture to fill (cover) or fit inside a rectangle, centred; stretched when a natural
// side is not positive.
void drawPicture(ui::GraphicsContext& context, const MarkdownImageStore::Ready& ready, const Rect& rect, bool fill) {
    Rect target = rect;
    const double w = ready.natural.width, h = ready.natural.height;
    if (w > 0 && h > 0) {
        const double scale =
            fill ? std::max(rect.width() / w, rect.height() / h) : std::min(rect.width() / w, rect.height() / h);
        target = {rect.midX() - w * scale / 2, rect.midY() - h * scale / 2, w * scale, h * scale};
    }
    context.drawImage(MarkdownPictureCache::picture(ready.image), target);
}

void drawFavicon(ui::GraphicsContext& context, const std::optional<std::string>& favicon, const Rect& box,
                 MarkdownImageStore* images) {
    if (const auto ready = readyImage(images, favicon)) drawPicture(context, *ready, box, false);
}

}  // namespace

// The closure holds its own copy of the accent, so it can be evaluated for either appearance after
// the caller's string is gone.
ui::DynamicColor MarkdownLayoutManager::richLinkSurface(const std::optional<std::string>& accent) {
    return tovuDynamic([accent](bool isDark) {
        const auto c = MarkdownRichLinkPalette::surface(accent, isDark);
        return ui::Color{c.red, c.green, c.blue, c.opacity};
    });
}

Rect MarkdownLayoutManager::richLinkThumbnailRect(const std::optional<std::string>& source, const Rect& card,
                                                  MarkdownImageStore* images) {
    // The empty rectangle has no width, which drawRichLink reads as "no thumbnail" when it places
    // the text column.
    if (!source) return {};
    double aspect = 1.6;
    if (const auto ready = readyImage(images, source))
        if (ready->natural.width > 0 && ready->natural.height > 0)
            aspect = ready->natural.width / ready->natural.height;
    // The upper bound is applied last and beats the 56-point minimum. A 300 by 80 card at aspect
    // 1.6 asks for 128 and gets 126, which is 42 % of its width; a card 100 points wide gets 42.
    // The floor of 0.05 on the aspect keeps extremely narrow pictures from reducing the asked
    // width to almost nothing before the minimum applies.
    const double width = std::min(std::max(std::round(std::max(aspect, 0.05) * card.height()), 56.0),
                                  std::min(0.42 * card.width(), 150.0));
    return {card.minX(), card.minY(), width, card.height()};
}

void MarkdownLayoutManager::drawPlaceDot(ui::GraphicsContext& context, const Rect& rect) {
    const Rect dot = rect.insetBy(1, 1);
    ui::Path outer, inner;
    outer.addEllipse(dot);
    // Insetting by 32 % on both sides leaves a centre 36 % as wide as the dot: in a 16-point box
    // the dot is 14 points across and the white about 5.
    inner.addEllipse(dot.insetBy(dot.width() * 0.32, dot.height() * 0.32));
    context.saveState();
    context.setFillColor(ui::SystemColors::systemRed());
    context.fill(outer);
    context.setFillColor(ui::Color::white());
    context.fill(inner);
    context.restoreState();
}

// The small card learns only whether there is a place; the medium and large ones need the place
// itself and the map store to show a map. A large place card leaves this class altogether and uses
// no image store.
void MarkdownLayoutManager::drawCard(ui::GraphicsContext& context, const MarkdownRichLink& link,
                                     MarkdownRichLinkSize size, const Rect& rect, MarkdownImageStore* images,
                                     const MarkdownMapPlace* place, MarkdownMapSnapshotStore* maps) {
    switch (size) {
        case MarkdownRichLinkSize::small:
            return drawSmallRichLink(context, link, place != nullptr, rect, images);
        case MarkdownRichLinkSize::medium:
            return drawRichLink(context, link, rect, images, place, maps);
        case MarkdownRichLinkSize::large:
            if (place) return MarkdownPlaceCardPictures::draw(context, link, *place, rect, maps);
            return drawLargeRichLink(context, link, rect, images);
    }
}

void MarkdownLayoutManager::drawSmallRichLink(ui::GraphicsContext& context, const MarkdownRichLink& link, bool isPlace,
                                              const Rect& r, MarkdownImageStore* images) {
    // Written as negated comparisons so that a width or height that is not a number is turned away
    // too. It must come before saveState, or the early return would leave a saved state behind.
    if (!(r.width() > 40) || !(r.height() > 12)) return;
    context.saveState();
    context.setFillColor(richLinkSurface(link.accent));
    context.fill(roundedRectPath(r, 10));
    double x = r.minX() + 12;
    const Rect icon{x, r.midY() - 8, 16, 16};
    // A favicon wins over the place dot. The text moves right as soon as the link names an icon,
    // ready or not, so it doesn't jump when the icon arrives.
    if (link.favicon) {
        drawFavicon(context, link.favicon, icon, images);
        x = icon.maxX() + 8;
    } else if (isPlace) {
        drawPlaceDot(context, icon);
        x = icon.maxX() + 8;
    }
    // The host takes at most a third of the room; measuring stops there, however long it is.
    const TextStyle hostStyle = host(ui::TextRectBreaking::truncateTail);
    const std::string hostText = displayHost(link);
    // On a 300-point card with an icon the text starts at 36, so the cap is (288 - 36) / 3 = 84. A
    // host measuring 50.3 points shrinks its box to 51, and the title gets the rest up to 10
    // points before it; a truncated measurement keeps the full 84.
    const double cap = (r.maxX() - 12 - x) / 3;
    double hostWidth = cap;
    if (cap > 0) {
        const auto measured = ui::layoutTextInRect(styled(hostText, hostStyle), {cap, 16}, ui::TextRectBreaking::clip,
                                                   ui::Font::system(hostStyle.size));
        if (!measured.empty() && !measured[0].truncated) hostWidth = std::min(cap, std::ceil(measured[0].line.width()));
    }
    const Rect hostRect{r.maxX() - 12 - hostWidth, r.midY() - 7.5, hostWidth, 16};
    drawText(context, hostText, hostStyle, hostRect);
    drawText(context, displayTitle(link), title(13, ui::TextRectBreaking::truncateTail),
             {x, r.midY() - 9.5, std::max(hostRect.minX() - 10 - x, 1.0), 19});
    context.restoreState();
}

void MarkdownLayoutManager::drawRichLink(ui::GraphicsContext& context, const MarkdownRichLink& link, const Rect& r,
                                         MarkdownImageStore* images, const MarkdownMapPlace* place,
                                         MarkdownMapSnapshotStore* maps) {
    if (!(r.width() > 40) || !(r.height() > 20)) return;
    context.saveState();
    const ui::Path card = roundedRectPath(r, 10);
    context.setFillColor(richLinkSurface(link.accent));
    context.fill(card);
    Rect thumbnail;
    if (place) {
        // The map stands where a thumbnail would: square at most, and never beyond 42 % of the card.
        thumbnail = {r.minX(), r.minY(), std::min(0.42 * r.width(), r.height()), r.height()};
        context.saveState();
        context.clip(card);
        MarkdownPlaceCardDrawing::drawPlaceMap(context, link, *place, thumbnail, maps);
        context.restoreState();
    } else {
        const auto picture = link.pictureSource();
        thumbnail = richLinkThumbnailRect(picture, r, images);
        // Without a store the slot keeps its width and the text column still stands beside it, but
        // nothing is painted there.
        if (picture && thumbnail.width() > 1 && images) {
            context.saveState();
            context.clip(card);
            // The two clips intersect: the card's path rounds the left corners, and the
            // thumbnail's rectangle stops a filling picture from running under the text.
            context.clip(thumbnail);
            if (const auto ready = readyImage(images, picture)) {
                drawPicture(context, *ready, thumbnail, true);
            } else {
                context.setFillColor(placeholderFill());
                context.fill(thumbnail);
            }
            context.restoreState();
        }
    }
    double x = thumbnail.width() > 1 ? thumbnail.maxX() + 14 : r.minX() + 14;
    const double column = std::max(r.maxX() - x - 14, 1.0);
    drawWholeLines(context, displayTitle(link), title(14, ui::TextRectBreaking::wordWrap),
                   {x, r.minY() + 11, column, 21});
    if (link.description && !link.description->empty())
        drawWholeLines(context, *link.description, description(ui::TextRectBreaking::wordWrap),
                       {x, r.minY() + 34, column, 34});
    if (link.favicon) {
        drawFavicon(context, link.favicon, {x, r.maxY() - 20, 12, 12}, images);
        // The 12-point icon plus a gap of 5. The host's width is worked out anew below because x
        // has moved.
        x += 17;
    }
    drawWholeLines(context, displayHost(link), host(ui::TextRectBreaking::wordWrap),
                   {x, r.maxY() - 22, std::max(r.maxX() - x - 14, 1.0), 16});
    context.restoreState();
}

void MarkdownLayoutManager::drawLargeRichLink(ui::GraphicsContext& context, const MarkdownRichLink& link, const Rect& r,
                                              MarkdownImageStore* images) {
    if (!(r.width() > 60) || !(r.height() > 96)) return;
    context.saveState();
    const ui::Path card = roundedRectPath(r, 12);
    context.setFillColor(richLinkSurface(link.accent));
    context.fill(card);
    // The lower 76 points belong to the text. Counted from the picture's bottom, the title takes
    // 10 to 29, the description 30 to 47 and the host 52 to 68, so the rows don't overlap. The
    // height check above leaves the picture more than 20 points.
    const Rect picture{r.minX(), r.minY(), r.width(), r.height() - 76};
    context.saveState();
    context.clip(card);
    if (const auto ready = readyImage(images, link.pictureSource())) {
        context.clip(picture);
        drawPicture(context, *ready, picture, true);
        context.restoreState();
    } else {
        context.setFillColor(placeholderFill());
        context.fill(picture);
        // Each branch undoes the clip itself, so the large icon and the text rows below are drawn
        // with the card's outer state. A missing picture and one still loading look the same here.
        context.restoreState();
        if (link.favicon)
            drawFavicon(context, link.favicon, {picture.midX() - 16, picture.midY() - 16, 32, 32}, images);
    }
    double x = r.minX() + 12;
    const double column = std::max(r.width() - 24, 1.0);
    drawText(context, displayTitle(link), title(14, ui::TextRectBreaking::truncateTail),
             {x, picture.maxY() + 10, column, 19});
    if (link.description && !link.description->empty())
        drawText(context, *link.description, description(ui::TextRectBreaking::truncateTail),
                 {x, picture.maxY() + 30, column, 17});
    if (link.favicon) {
        drawFavicon(context, link.favicon, {x, r.maxY() - 22, 12, 12}, images);
        x += 17;
    }
    drawText(context, displayHost(link), host(ui::TextRectBreaking::truncateTail),
             {x, r.maxY() - 24, std::max(r.maxX() - 12 - x, 1.0), 16});
    context.restoreState();
}

std::optional<Rect> MarkdownLayoutManager::richLinkRect(Utf16Range range, const ui::TextContainer& container,
                                                        Point origin) {
    const ui::TextStorage* storage = textStorage();
    // Only the start of the range matters; its length is not looked at. A start at or past the end
    // of the text, as in an empty note, answers none.
    if (!storage || range.location < 0 || range.location >= storage->length()) return std::nullopt;
    const std::int64_t glyph = glyphRangeForCharacterRange({range.location, 1}).location;
    if (glyph >= numberOfGlyphs()) return std::nullopt;
    const Rect line = lineFragmentRect(glyph);
    const double padding = container.lineFragmentPadding();
    const double height = std::max(line.height() - 8, 0.0);
    double width = line.width() - 2 * padding;
    const auto value = storage->attribute(keys::markdownRichLink(), range.location);
    // A value of another type gives null here and simply leaves the width uncapped; this method
    // doesn't insist that a card stands at the position.
    const auto card = value ? value->object<MarkdownRichLinkAttribute>() : nullptr;
    // Without a map store to size it, a large card is at most 320 points wide.
    if (card && card->size() == MarkdownRichLinkSize::large) width = std::min(width, 320.0);
    return Rect{origin.x + line.minX() + padding, origin.y + line.minY() + 4, width, height};
}

std::optional<MarkdownLayoutManager::RichLinkHit> MarkdownLayoutManager::richLink(Point point,
                                                                                  const ui::TextContainer& container,
                                                                                  Point origin) {
    ui::TextStorage* storage = textStorage();
    if (!storage || storage->length() == 0) return std::nullopt;
    // The layout works in container coordinates, so the origin is taken off the point here.
    // richLinkRect adds it back to its answer, which is why the test below uses the point
    // unshifted.
    const std::int64_t glyph = glyphIndex({point.x - origin.x, point.y - origin.y});
    if (glyph >= numberOfGlyphs() || glyph >= storage->length()) return std::nullopt;
    Utf16Range range;
    // Searching within the whole text makes range the card's full extent, so the rectangle is
    // measured from the line where the card starts, whichever of its characters was hit.
    const auto value = storage->attribute(keys::markdownRichLink(), glyph, &range, {0, storage->length()});
    const auto card = value ? value->object<MarkdownRichLinkAttribute>() : nullptr;
    if (!card) return std::nullopt;
    const auto frame = richLinkRect(range, container, origin);
    // Finding a card's attribute is not enough: the point may still lie in the line's padding, in
    // the 4 points above or below the card, or to the right of a large card held to 320 points.
    if (!frame || !frame->contains(point)) return std::nullopt;
    return RichLinkHit{card->metadata(), range};
}

}  // namespace tovu
