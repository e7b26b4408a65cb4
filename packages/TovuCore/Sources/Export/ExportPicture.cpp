#include "TovuCore/Export/ExportPicture.h"

#include "TovuPlatform/image/PictureCodec.h"

#include <algorithm>
#include <array>

namespace tovu {

std::optional<ExportPicture> ExportPicture::redrawn(std::string_view data) {
    using platform::PictureCodec;
    const auto header = PictureCodec::header(data);
    if (!header || header->pixelWidth < 1 || header->pixelHeight < 1) return std::nullopt;
    const auto upright = PictureCodec::upright(data, std::max(header->pixelWidth, header->pixelHeight));
    if (!upright) return std::nullopt;
    auto encoded = upright->hasAlpha ? PictureCodec::png(*upright) : PictureCodec::jpeg(*upright, 90);
    if (!encoded) return std::nullopt;
    return ExportPicture{std::move(*encoded), upright->hasAlpha ? "image/png" : "image/jpeg", upright->image.width,
                         upright->image.height};
}

bool ExportPicture::browsersShow(std::string_view mimeType) {
    static constexpr std::array<std::string_view, 10> shown{
        "image/png",  "image/jpeg",    "image/gif", "image/webp",   "image/avif",
        "image/apng", "image/svg+xml", "image/bmp", "image/x-icon", "image/vnd.microsoft.icon"};
    return std::find(shown.begin(), shown.end(), mimeType) != shown.end();
}

}  // namespace tovu
