#pragma once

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
};

}  // namespace tovu::ui
