#pragma once

#include "TovuMarkdown/Model/MarkdownRichLink.h"
#include "TovuMarkdown/Places/MarkdownMapPlace.h"
#include "TovuMarkdownEditor/Places/MarkdownMapSnapshotStore.h"
#include "TovuUI/Graphics/GraphicsContext.h"

namespace tovu {

// The drawing of place cards: a map area with a pin above a caption strip of the place's title and
// a second line. Pure painters in flipped coordinates (y grows downwards) on the main thread; the
// layout manager and the stand-alone card view both call them, so a place card looks alike in
// both. Map pictures come from the snapshot store when one is given; asking starts their loading
// and the store's `onChange` asks for the redraw.
namespace MarkdownPlaceCardDrawing {

inline constexpr double cornerRadius = 12;
inline constexpr double captionHeight = 58;
inline constexpr double captionInset = 12;

// The whole large card; nothing unless wider than 60 and taller than 98 points.
void drawPlace(ui::GraphicsContext& context, const MarkdownRichLink& link, const MarkdownMapPlace& place,
               const ui::Rect& rect, MarkdownMapSnapshotStore* maps);
// The map area alone: an Apple place's snapshot (for the context's appearance) and a pin at the
// centre; a Google place's preview picture, else the words "Google Maps".
void drawPlaceMap(ui::GraphicsContext& context, const MarkdownRichLink& link, const MarkdownMapPlace& place,
                  const ui::Rect& rect, MarkdownMapSnapshotStore* maps);
// The map pin whose tip is at the point.
void drawPin(ui::GraphicsContext& context, ui::Point tip);
// A picture covering the rectangle, centred across and resting on its bottom edge.
void drawFilling(ui::GraphicsContext& context, const ui::Image& image, const ui::Rect& rect);
void drawGoogleMapPlaceholder(ui::GraphicsContext& context, const ui::Rect& rect);
// Title (the place's name or "Dropped Pin" when the card has none) and a second line: the
// description, else the visit time; with both, the visit time stands at the right of the title.
void drawPlaceCaption(ui::GraphicsContext& context, const MarkdownRichLink& link, const ui::Rect& rect);

}  // namespace MarkdownPlaceCardDrawing
}  // namespace tovu
