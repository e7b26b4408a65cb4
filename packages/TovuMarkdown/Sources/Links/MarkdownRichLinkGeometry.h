#pragma once

#include "TovuMarkdown/Model/MarkdownRichLinkSize.h"

namespace tovu {

// The heights and widths of a link card, in points, shared by everything that lays out or draws
// one (the editor's styler and layout manager, the stand-alone card view), so a card has one
// shape everywhere. Pure functions; any thread.
namespace MarkdownRichLinkGeometry {
// Space above and below a card inside its text line.
inline constexpr double air = 4;
inline constexpr double smallHeight = 36;
inline constexpr double mediumHeight = 88;
// Width over height of the picture of a large card that is not a place.
inline constexpr double largePictureAspect = 1.91;
// The part of a large card below its picture.
inline constexpr double largeCaptionHeight = 76;

// The card's own height. `side` is the large card's side (its map or picture width); `isPlace`
// matters only for large cards: a place is a square map, a page a 1.91:1 picture over a caption
// (rounded to whole points, halves away from zero).
double height(MarkdownRichLinkSize size, bool isPlace, double side);
// The height of the text line that holds the card: `height` and `air` above and below.
double lineHeight(MarkdownRichLinkSize size, bool isPlace, double side);
// Small and medium cards fill the measure (the width available); a large card is `side` wide,
// never wider than the measure.
double width(MarkdownRichLinkSize size, double side, double measure);
}  // namespace MarkdownRichLinkGeometry

}  // namespace tovu
