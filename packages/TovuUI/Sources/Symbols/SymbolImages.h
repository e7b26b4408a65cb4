#pragma once

#include "TovuUI/Appearance/Color.h"
#include "TovuUI/Graphics/GraphicsContext.h"

#include <QColor>
#include <QImage>
#include <QSize>

#include <string_view>

namespace tovu::ui {

// The symbol images the views draw, asked for by the platform's symbol names ("photo", "doc",
// "icloud.and.arrow.down"). Each is an outline icon of the Tabler set, embedded in the build.
class SymbolImages {
public:
    static bool contains(std::string_view symbolName);

    // The symbol drawn in `color` on a transparent square of `size` device pixels, with the
    // given device pixel ratio; a null image for an unknown name or an empty size.
    static QImage image(std::string_view symbolName, QSize size, const QColor& color, double devicePixelRatio = 1);
    // The same as a picture the graphics contexts draw: `pixels` square, RGBA not premultiplied;
    // an empty image for an unknown name or a size below 1.
    static Image pixels(std::string_view symbolName, int pixels, const Color& color);
};

}  // namespace tovu::ui
