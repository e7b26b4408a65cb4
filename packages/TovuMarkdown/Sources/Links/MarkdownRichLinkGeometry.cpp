/*
 * Small and medium heights are constants, a large card's height follows from its side, and the
 * line height adds the air to either.
 */
#include "TovuMarkdown/Links/MarkdownRichLinkGeometry.h"

#include <algorithm>
#include <cmath>

namespace tovu::MarkdownRichLinkGeometry {

double height(MarkdownRichLinkSize size, bool isPlace, double side) {
    switch (size) {
        case MarkdownRichLinkSize::small:
            return smallHeight;
        case MarkdownRichLinkSize::medium:
            return mediumHeight;
        case MarkdownRichLinkSize::large:
            break;
    }
    // With a side of 300, a place is 300 high and a page 157 (300 / 1.91, rounded) plus 76, so
    // 233.
    if (isPlace) return side;
    // std::round rounds halves away from zero.
    return std::round(side / largePictureAspect) + largeCaptionHeight;
}

double lineHeight(MarkdownRichLinkSize size, bool isPlace, double side) {
    return height(size, isPlace, side) + 2 * air;
}

double width(MarkdownRichLinkSize size, double side, double measure) {
    if (size != MarkdownRichLinkSize::large) return measure;
    return std::min(side, measure);
}

}  // namespace tovu::MarkdownRichLinkGeometry
