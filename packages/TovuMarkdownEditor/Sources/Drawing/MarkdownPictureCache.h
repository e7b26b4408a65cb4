#pragma once

#include "TovuPlatform/image/Image.h"
#include "TovuUI/Graphics/GraphicsContext.h"

#include <memory>

namespace tovu {

// Decoded pictures as the graphics contexts draw them, converted once per picture rather than
// copied on every draw. Holds the most recently drawn pictures only (at most 48 MiB of pixels, a
// picture larger than that is converted for each draw) and drops one as soon as its decoded source
// is gone. Main thread only.
namespace MarkdownPictureCache {

const ui::Image& picture(const std::shared_ptr<const platform::Image>& decoded);

}  // namespace MarkdownPictureCache

}  // namespace tovu
