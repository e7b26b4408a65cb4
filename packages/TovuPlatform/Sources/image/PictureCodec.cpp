#include "TovuPlatform/image/PictureCodec.h"

#include "TovuPlatform/image/VipsStart.h"

#include <vips/vips8>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace tovu::platform {
namespace {

struct BlobReleaser {
    void operator()(VipsBlob* blob) const { vips_area_unref(VIPS_AREA(blob)); }
};

bool hasField(const vips::VImage& image, const char* name) {
    return vips_image_get_typeof(image.get_image(), name) != 0;
}

bool tooLarge(const vips::VImage& header) {
    return static_cast<std::int64_t>(header.width()) * header.height() > detail::largestPicture;
}

std::optional<UniformType> containerOf(const std::string& loader, const vips::VImage& header) {
    const auto startsWith = [&](std::string_view prefix) { return loader.rfind(prefix, 0) == 0; };
    if (startsWith("jpegload")) return UniformType::jpeg();
    if (startsWith("pngload")) return UniformType::png();
    if (startsWith("gifload")) return UniformType::gif();
    if (startsWith("tiffload")) return UniformType::forIdentifier("public.tiff");
    if (startsWith("webpload")) return UniformType::forIdentifier("org.webmproject.webp");
    if (startsWith("svgload")) return UniformType::forIdentifier("public.svg-image");
    if (startsWith("heifload")) {
        const bool av1 =
            hasField(header, "heif-compression") && std::strcmp(header.get_string("heif-compression"), "av1") == 0;
        return UniformType::forIdentifier(av1 ? "public.avif" : "public.heic");
    }
    return std::nullopt;
}

PictureHeader headerOf(const vips::VImage& image) {
    PictureHeader header;
    header.pixelWidth = image.width();
    header.pixelHeight = image.height();
    if (hasField(image, VIPS_META_ORIENTATION)) header.orientation = image.get_int(VIPS_META_ORIENTATION);
    header.hasAlpha = image.has_alpha();
    if (hasField(image, VIPS_META_LOADER)) header.loader = image.get_string(VIPS_META_LOADER);
    header.containerType = containerOf(header.loader, image);
    if (hasField(image, VIPS_META_N_PAGES)) header.pageCount = std::max(1, image.get_int(VIPS_META_N_PAGES));
    return header;
}

vips::VOption* shrinking(int maxPixelSize) {
    return vips::VImage::option()->set("height", maxPixelSize)->set("size", VIPS_SIZE_DOWN);
}

DecodedPicture decoded(vips::VImage picture) {
    const bool alpha = picture.has_alpha();
    picture = picture.colourspace(VIPS_INTERPRETATION_sRGB);
    if (picture.format() != VIPS_FORMAT_UCHAR) picture = picture.cast(VIPS_FORMAT_UCHAR);
    if (!picture.has_alpha()) picture = picture.bandjoin_const({255});
    picture = picture.extract_band(0, vips::VImage::option()->set("n", 4));
    std::size_t size = 0;
    void* memory = picture.write_to_memory(&size);
    DecodedPicture result{Image{picture.width(), picture.height(), {}}, alpha};
    result.image.rgba.assign(static_cast<std::uint8_t*>(memory), static_cast<std::uint8_t*>(memory) + size);
    g_free(memory);
    return result;
}

bool isWellFormed(const Image& image) {
    return image.width > 0 && image.height > 0 &&
           image.rgba.size() == static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4;
}

// The pixels as a libvips image, 3 or 4 bands; they must outlive it.
vips::VImage vipsImage(const Image& image, bool alpha) {
    auto all = vips::VImage::new_from_memory(const_cast<std::uint8_t*>(image.rgba.data()), image.rgba.size(),
                                             image.width, image.height, 4, VIPS_FORMAT_UCHAR)
                   .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    return alpha ? all : all.extract_band(0, vips::VImage::option()->set("n", 3));
}

std::optional<std::string> encoded(const Image& image, bool alpha, const char* suffix, vips::VOption* options) {
    if (!isWellFormed(image)) {
        delete options;
        return std::nullopt;
    }
    detail::startVips();
    try {
        void* memory = nullptr;
        std::size_t size = 0;
        vipsImage(image, alpha).write_to_buffer(suffix, &memory, &size, options->set("strip", true));
        std::string bytes(static_cast<const char*>(memory), size);
        g_free(memory);
        return bytes;
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<PictureHeader> PictureCodec::header(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    detail::startVips();
    try {
        const auto image = vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "");
        if (tooLarge(image)) return std::nullopt;
        return headerOf(image);
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

std::optional<PictureHeader> PictureCodec::header(const std::filesystem::path& file) {
    detail::startVips();
    try {
        const auto image = vips::VImage::new_from_file(file.c_str());
        if (tooLarge(image)) return std::nullopt;
        return headerOf(image);
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

std::optional<DecodedPicture> PictureCodec::upright(std::string_view bytes, int maxPixelSize) {
    if (bytes.empty() || maxPixelSize <= 0) return std::nullopt;
    detail::startVips();
    try {
        if (tooLarge(vips::VImage::new_from_buffer(bytes.data(), bytes.size(), ""))) return std::nullopt;
        // The blob only borrows the bytes, which outlive the call.
        std::unique_ptr<VipsBlob, BlobReleaser> blob(vips_blob_new(nullptr, bytes.data(), bytes.size()));
        return decoded(vips::VImage::thumbnail_buffer(blob.get(), maxPixelSize, shrinking(maxPixelSize)));
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

std::optional<DecodedPicture> PictureCodec::upright(const std::filesystem::path& file, int maxPixelSize) {
    if (maxPixelSize <= 0) return std::nullopt;
    detail::startVips();
    try {
        if (tooLarge(vips::VImage::new_from_file(file.c_str()))) return std::nullopt;
        return decoded(vips::VImage::thumbnail(file.c_str(), maxPixelSize, shrinking(maxPixelSize)));
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

std::optional<std::string> PictureCodec::jpeg(const DecodedPicture& picture, int quality) {
    return encoded(picture.image, false, ".jpg", vips::VImage::option()->set("Q", std::clamp(quality, 1, 100)));
}

std::optional<std::string> PictureCodec::png(const DecodedPicture& picture) {
    return encoded(picture.image, picture.hasAlpha, ".png", vips::VImage::option());
}

}  // namespace tovu::platform
