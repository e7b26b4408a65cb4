/*
 * Checks the picture's header, then either copies the bytes unchanged or falls through to a
 * redraw, whose own type and size then replace the original's.
 */
#include "TovuCore/Export/WordPicture.h"

#include "TovuCore/Export/ExportPicture.h"
#include "TovuPlatform/image/PictureCodec.h"

namespace tovu {

std::optional<WordPicture> WordPicture::make(std::string_view data, std::string_view mimeType) {
    const auto header = platform::PictureCodec::header(data);
    if (!header || header->pixelWidth < 1 || header->pixelHeight < 1) return std::nullopt;
    if (header->isUpright()) {
        for (const auto& [mime, extension] : {std::pair<std::string_view, std::string_view>{"image/png", "png"},
                                              {"image/jpeg", "jpeg"},
                                              {"image/gif", "gif"}}) {
            // The match is exact, so an upright picture passed as "image/jpg" fits no row and is
            // redrawn.
            if (mimeType == mime)
                return WordPicture{std::string(data), std::string(extension), header->pixelWidth, header->pixelHeight};
        }
    }
    auto picture = ExportPicture::redrawn(data);
    if (!picture) return std::nullopt;
    // The extension follows the redrawn bytes, not mimeType: a GIF turned into JPEG gets "jpeg".
    return WordPicture{std::move(picture->data), picture->mimeType == "image/png" ? "png" : "jpeg", picture->pixelWidth,
                       picture->pixelHeight};
}

}  // namespace tovu
