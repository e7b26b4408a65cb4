#include "TovuMarkdownEditor/Drawing/MarkdownPlaceCardDrawing.h"

#include "TovuMarkdown/Places/MarkdownVisitTime.h"
#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/Drawing/MarkdownPictureCache.h"
#include "TovuPlatform/dates/TimeZone.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Graphics/SystemColors.h"
#include "TovuUI/Graphics/TextInRect.h"
#include "TovuUI/Graphics/TextLine.h"

#include <algorithm>
#include <cmath>

namespace tovu::MarkdownPlaceCardDrawing {
namespace {

using ui::Point;
using ui::Rect;

constexpr std::string_view googleMapsText = "Google Maps";
constexpr std::string_view droppedPin = "Dropped Pin";

ui::AttributedString styled(std::string_view text, double size, ui::FontWeight weight, const ui::DynamicColor& color) {
    return ui::AttributedString(platform::toUTF16(text), {{ui::AttributeKey::font(), ui::Font::system(size, weight)},
                                                          {ui::AttributeKey::foregroundColor(), color}});
}

void drawLine(ui::GraphicsContext& context, std::string_view text, double size, ui::FontWeight weight,
              const ui::DynamicColor& color, const Rect& rect) {
    ui::drawTextInRect(context, styled(text, size, weight, color), rect, ui::TextRectBreaking::truncateTail,
                       ui::Font::system(size, weight));
}

std::string captionTitle(const MarkdownRichLink& link) {
    if (!link.title.empty()) return link.title;
    if (const auto place = MarkdownMapPlace::make(link); place && place->name) return *place->name;
    return std::string(droppedPin);
}

// The map's picture when the store has it: a Google place's preview, an Apple place's snapshot for
// the drawing's appearance. Asking starts the loading of a missing one.
MarkdownMapSnapshotStore::Picture mapPicture(ui::GraphicsContext& context, const MarkdownRichLink& link,
                                             const MarkdownMapPlace& place, const Rect& rect,
                                             MarkdownMapSnapshotStore* maps) {
    if (!maps) return nullptr;
    if (place.provider == MarkdownMapPlace::Provider::google) {
        const auto url = platform::URL::parse(link.url);
        return url ? maps->previewImage(*url) : nullptr;
    }
    return maps->image(place, rect.size, context.appearance().isDark());
}

ui::TextLine googleMapsLine() {
    return ui::TextLine(styled(googleMapsText, 13, ui::FontWeight::medium, ui::SystemColors::tertiaryLabel()),
                        ui::Font::system(13, ui::FontWeight::medium));
}

// Where the pin's marks fall around its tip, with a point to spare for the white ring and the
// antialiased edge.
Rect pinBounds(Point tip) { return Rect(tip.x - 12, tip.y - 31, 24, 32); }

// Whether a box lies where the card's rounded outline cuts nothing away: within the card less its
// corner radius across or down.
bool clearOfCorners(const Rect& box, const Rect& card) {
    const auto inside = [&box](const Rect& area) {
        return box.minX() >= area.minX() && box.maxX() <= area.maxX() && box.minY() >= area.minY() &&
               box.maxY() <= area.maxY();
    };
    return inside(card.insetBy(cornerRadius, 0)) || inside(card.insetBy(0, cornerRadius));
}

void drawMap(ui::GraphicsContext& context, const MarkdownMapPlace& place,
             const MarkdownMapSnapshotStore::Picture& picture, const Rect& rect) {
    if (place.provider == MarkdownMapPlace::Provider::google) {
        if (picture) {
            drawFilling(context, MarkdownPictureCache::picture(picture), rect);
        } else {
            drawGoogleMapPlaceholder(context, rect);
        }
        return;
    }
    if (picture) context.drawImage(MarkdownPictureCache::picture(picture), rect);
    // A map still loading shows the surface and the pin.
    drawPin(context, {rect.midX(), rect.midY()});
}

}  // namespace

void drawPlace(ui::GraphicsContext& context, const MarkdownRichLink& link, const MarkdownMapPlace& place,
               const Rect& rect, MarkdownMapSnapshotStore* maps) {
    if (!(rect.width() > 60) || !(rect.height() > 98)) return;
    ui::Path card;
    card.addRoundedRect(rect, cornerRadius, cornerRadius);
    // Clipping to the rounded outline costs more than all the rest of a card, so it is done only
    // where something would reach past it: a map picture, or marks that come near the corners or
    // the edges (the pin of a low map, the placeholder of a narrow one). Filling the outline itself
    // needs no clip.
    context.saveState();
    context.setFillColor(MarkdownLayoutManager::richLinkSurface(std::nullopt));
    context.fill(card);
    const Rect map(rect.minX(), rect.minY(), rect.width(), std::max(rect.height() - captionHeight, 0.0));
    const auto picture = mapPicture(context, link, place, map, maps);
    Rect marks = pinBounds({map.midX(), map.midY()});
    if (place.provider == MarkdownMapPlace::Provider::google) {
        const auto line = googleMapsLine();
        const double height = line.ascent() + line.descent();
        marks = Rect(map.midX() - line.width() / 2 - 1, map.midY() - height / 2 - 1, line.width() + 2, height + 2);
    }
    const bool clipped = picture || !clearOfCorners(marks, rect);
    if (clipped) {
        context.saveState();
        context.clip(card);
    }
    drawMap(context, place, picture, map);
    if (clipped) context.restoreState();
    // In the strip the card's rounded corners lie only below the caption's lines and outside their
    // insets, so the strip's rectangle cuts the texts as the card's outline would, at a fraction of
    // the cost.
    const Rect strip(rect.minX(), map.maxY(), rect.width(), captionHeight);
    context.clip(strip);
    drawPlaceCaption(context, link, strip);
    context.restoreState();
}

void drawPlaceMap(ui::GraphicsContext& context, const MarkdownRichLink& link, const MarkdownMapPlace& place,
                  const Rect& rect, MarkdownMapSnapshotStore* maps) {
    drawMap(context, place, mapPicture(context, link, place, rect, maps), rect);
}

void drawPin(ui::GraphicsContext& context, Point tip) {
    const double x = tip.x, y = tip.y;
    ui::Path triangle;
    triangle.moveTo({x - 6, y - 12});
    triangle.lineTo({x, y});
    triangle.lineTo({x + 6, y - 12});
    triangle.close();
    const Rect headBox(x - 11, y - 30, 22, 22);
    ui::Path head;
    head.addEllipse(headBox);
    context.saveState();
    context.setFillColor(ui::SystemColors::systemRed());
    context.fill(triangle);
    context.fill(head);
    context.restoreState();
    context.saveState();
    context.setStrokeColor(ui::Color::white());
    context.setLineWidth(1.5);
    context.stroke(head);
    ui::Path dot;
    dot.addEllipse(headBox.insetBy(7, 7));
    context.setFillColor(ui::Color::white());
    context.fill(dot);
    context.restoreState();
}

void drawFilling(ui::GraphicsContext& context, const ui::Image& image, const Rect& rect) {
    Rect drawn = rect;
    const double w = image.width, h = image.height;
    if (w >= 1 && h >= 1) {
        const double scale = std::max(rect.width() / w, rect.height() / h);
        const double width = w * scale, height = h * scale;
        // The bottom rests on the area's bottom; what overflows is cut at the top.
        drawn = Rect(rect.midX() - width / 2, rect.maxY() - height, width, height);
    }
    context.saveState();
    context.clip(rect);
    context.drawImage(image, drawn);
    context.restoreState();
}

void drawGoogleMapPlaceholder(ui::GraphicsContext& context, const Rect& rect) {
    const auto line = googleMapsLine();
    const double height = line.ascent() + line.descent();
    context.drawTextLine(line, {rect.midX() - line.width() / 2, rect.midY() - height / 2 + line.ascent()});
}

void drawPlaceCaption(ui::GraphicsContext& context, const MarkdownRichLink& link, const Rect& rect) {
    const std::optional<std::string> detail =
        link.description && !link.description->empty() ? link.description : std::nullopt;
    std::optional<std::string> visit;
    if (link.at) visit = MarkdownVisitTime::display(*link.at, Date::now(), platform::currentLocaleIdentifier());
    const std::optional<std::string> second = detail ? detail : visit;
    const double titleTop = second ? rect.minY() + 10 : rect.midY() - 10;
    double right = rect.maxX() - captionInset;
    const double left = rect.minX() + captionInset;
    if (detail && visit) {
        const auto text = styled(*visit, 11, ui::FontWeight::regular, ui::SystemColors::secondaryLabel());
        const double width = std::ceil(ui::TextLine(text, ui::Font::system(11)).width());
        ui::drawTextInRect(context, text, Rect(right - width, titleTop + 2, width, 16), ui::TextRectBreaking::clip,
                           ui::Font::system(11));
        right -= width + 10;
    }
    drawLine(context, captionTitle(link), 14, ui::FontWeight::semibold, ui::SystemColors::label(),
             Rect(left, titleTop, std::max(right - left, 1.0), 19));
    if (second) {
        drawLine(context, *second, 12, ui::FontWeight::regular, ui::SystemColors::secondaryLabel(),
                 Rect(left, titleTop + 20, std::max(rect.maxX() - captionInset - left, 1.0), 17));
    }
}

}  // namespace tovu::MarkdownPlaceCardDrawing
