/*
 * Decodes a picture and encodes it again, giving none as soon as the header, the decoding or the
 * encoding fails.
 */
#include "TovuCore/Export/ExportPicture.h"

#include "TovuPlatform/image/PictureCodec.h"

#include <algorithm>

namespace tovu {

std::optional<ExportPicture> ExportPicture::redrawn(std::string_view data) {
    using platform::PictureCodec;
    const auto header = PictureCodec::header(data);
    if (!header || header->pixelWidth < 1 || header->pixelHeight < 1) return std::nullopt;
    // The longer side is the size asked for, so a 4000 by 3000 picture asks for 4000.
    const auto upright = PictureCodec::upright(data, std::max(header->pixelWidth, header->pixelHeight));
    if (!upright) return std::nullopt;
    auto encoded = upright->hasAlpha ? PictureCodec::png(*upright) : PictureCodec::jpeg(*upright, 90);
    if (!encoded) return std::nullopt;
    // The size comes from the upright picture, because turning can swap the header's width and
    // height.
    return ExportPicture{std::move(*encoded), upright->hasAlpha ? "image/png" : "image/jpeg", upright->image.width,
                         upright->image.height};
}

}  // namespace tovu
