#include "TovuCore/Export/WordPicture.h"

#include "TovuPlatform/image/PictureCodec.h"

#include <algorithm>

namespace tovu {

std::optional<WordPicture> WordPicture::make(std::string_view data, std::string_view mimeType) {
    using platform::PictureCodec;
    const auto header = PictureCodec::header(data);
    if (!header || header->pixelWidth < 1 || header->pixelHeight < 1) return std::nullopt;
    if (header->isUpright()) {
        for (const auto& [mime, extension] : {std::pair<std::string_view, std::string_view>{"image/png", "png"},
                                              {"image/jpeg", "jpeg"},
                                              {"image/gif", "gif"}}) {
            if (mimeType == mime)
                return WordPicture{std::string(data), std::string(extension), header->pixelWidth, header->pixelHeight};
        }
    }
    const auto upright = PictureCodec::upright(data, std::max(header->pixelWidth, header->pixelHeight));
    if (!upright) return std::nullopt;
    const auto encoded = upright->hasAlpha ? PictureCodec::png(*upright) : PictureCodec::jpeg(*upright, 90);
    if (!encoded) return std::nullopt;
    return WordPicture{*encoded, upright->hasAlpha ? "png" : "jpeg", upright->image.width, upright->image.height};
}

}  // namespace tovu
