#pragma once

#include "TovuUI/Graphics/GraphicsContext.h"

namespace tovu {

// A rounded rectangle path: the shape of chips, slabs, boxes and cards.
inline ui::Path roundedRectPath(const ui::Rect& r, double radius) {
    ui::Path path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

}  // namespace tovu
