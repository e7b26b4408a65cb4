#pragma once

#include "TovuMarkdown/Model/MarkdownRichLink.h"
#include "TovuMarkdown/Places/MarkdownMapPlace.h"
#include "TovuMarkdownEditor/Places/MarkdownMapSnapshotStore.h"
#include "TovuUI/Graphics/GraphicsContext.h"

#include <cstddef>

namespace tovu {

// Large place cards drawn once into device pixels and then copied, so a frame that shows cards
// it showed before does not lay out their captions or fill their surfaces and pins again. A
// picture is kept for what the card shows (its caption texts, the visit time as shown now, the
// map picture it holds), its size, its offset within a device pixel, the device's density and
// the appearance; any change of those draws a new one. Each picture keeps its rows cut into runs
// (`ui::PixelRuns`): where it is the card's plain surface, a copy blends that one colour without
// reading the picture. Pictures are dropped least recently used first beyond a byte limit (of their
// pixels). Drawing a context that is not a QPainter's, or one turned, scaled,
// mirrored or faded, draws the card directly (as `MarkdownPlaceCardDrawing::drawPlace`). One
// cache per thread; the drawing itself stays on the main thread.
namespace MarkdownPlaceCardPictures {

void draw(ui::GraphicsContext& context, const MarkdownRichLink& link, const MarkdownMapPlace& place,
          const ui::Rect& rect, MarkdownMapSnapshotStore* maps);

struct Stats {
    std::size_t pictures = 0, bytes = 0, hits = 0, misses = 0;
};
Stats stats();
// Drops every picture and sets the limit (128 MiB unless set: the cards of a few screens at a high
// density).
void reset(std::size_t byteLimit = std::size_t{128} << 20);

}  // namespace MarkdownPlaceCardPictures
}  // namespace tovu
