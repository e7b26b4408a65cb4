#include "TovuPlatform/image/PictureThumbnail.h"

#include <vips/vips8>

#include <cstdint>
#include <cstring>
#include <mutex>

namespace tovu::platform {
namespace {

// Pictures beyond this many pixels are refused rather than decoded.
constexpr std::int64_t largestPicture = std::int64_t{1} << 28;

void startVips() {
    static std::once_flag started;
    std::call_once(started, [] {
        VIPS_INIT("tovu");
        // A file replaced under the same name must not come back from the operation cache.
        vips_cache_set_max(0);
    });
}

// Any picture as 8-bit sRGB with alpha, copied out.
Image imageOf(vips::VImage picture) {
    picture = picture.colourspace(VIPS_INTERPRETATION_sRGB);
    if (!picture.has_alpha()) {
        picture = picture.bandjoin_const({255});
    }
    picture = picture.extract_band(0, vips::VImage::option()->set("n", 4)).cast(VIPS_FORMAT_UCHAR);
    std::size_t size = 0;
    void* memory = picture.write_to_memory(&size);
    Image image{picture.width(), picture.height(), {}};
    image.rgba.assign(static_cast<std::uint8_t*>(memory), static_cast<std::uint8_t*>(memory) + size);
    g_free(memory);
    return image;
}

vips::VOption* fitting(int pixels) {
    return vips::VImage::option()->set("height", pixels)->set("size", VIPS_SIZE_BOTH);
}

}  // namespace

std::optional<Image> pictureThumbnail(const std::filesystem::path& file, int pixels) {
    if (pixels <= 0) {
        return std::nullopt;
    }
    startVips();
    try {
        const auto header = vips::VImage::new_from_file(file.c_str(), vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
        if (static_cast<std::int64_t>(header.width()) * header.height() > largestPicture) {
            return std::nullopt;
        }
        return imageOf(vips::VImage::thumbnail(file.c_str(), pixels, fitting(pixels)));
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

std::optional<Image> scaledToFit(const Image& picture, int pixels) {
    if (pixels <= 0 || picture.width <= 0 || picture.height <= 0 ||
        picture.rgba.size() != static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 4) {
        return std::nullopt;
    }
    startVips();
    try {
        auto source = vips::VImage::new_from_memory(const_cast<std::uint8_t*>(picture.rgba.data()), picture.rgba.size(),
                                                    picture.width, picture.height, 4, VIPS_FORMAT_UCHAR)
                          .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        return imageOf(source.thumbnail_image(pixels, fitting(pixels)));
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

}  // namespace tovu::platform
