/*
 * Passes picture reading and writing on to the picture module and converts its results to this
 * library's types. The public methods check their arguments and build a source, with either a path
 * or bytes set, and the helpers above them do the calls. Each helper asks for the module itself
 * and gives none when it is not available.
 */
#include "TovuPlatform/image/PictureCodec.h"

#include "TovuPlatform/libraries/MediaModules.h"

#include <algorithm>
#include <string>
#include <utility>

namespace tovu::platform {
namespace {

std::optional<UniformType> containerOf(const modules::PictureFacts& facts) {
    // Only the start of the name is compared, so "pngload" and "pngload_buffer" both count as PNG.
    const auto startsWith = [&](std::string_view prefix) { return facts.loader.rfind(prefix, 0) == 0; };
    if (startsWith("jpegload")) return UniformType::jpeg();
    if (startsWith("pngload")) return UniformType::png();
    if (startsWith("gifload")) return UniformType::gif();
    if (startsWith("tiffload")) return UniformType::forIdentifier("public.tiff");
    if (startsWith("webpload")) return UniformType::forIdentifier("org.webmproject.webp");
    if (startsWith("svgload")) return UniformType::forIdentifier("public.svg-image");
    // One loader reads both HEIC and AVIF, so the compression decides: "av1" is AVIF, and anything
    // else is taken as HEIC.
    if (startsWith("heifload"))
        return UniformType::forIdentifier(facts.heifCompression == "av1" ? "public.avif" : "public.heic");
    return std::nullopt;
}

std::optional<PictureHeader> headerOf(modules::PictureSource source) {
    const auto* functions = detail::availablePictureModule();
    if (!functions) return std::nullopt;
    const auto facts = functions->header(source);
    if (!facts) return std::nullopt;
    PictureHeader header;
    header.pixelWidth = facts->pixelWidth;
    header.pixelHeight = facts->pixelHeight;
    header.orientation = facts->orientation;
    header.hasAlpha = facts->hasAlpha;
    header.loader = facts->loader;
    header.containerType = containerOf(*facts);
    // Without a stated count the default of 1 stays; a stated 0 or less is raised to 1.
    if (facts->pageCount) header.pageCount = std::max(1, *facts->pageCount);
    return header;
}

std::optional<DecodedPicture> uprightOf(modules::PictureSource source, int maxPixelSize) {
    const auto* functions = detail::availablePictureModule();
    if (!functions) return std::nullopt;
    auto decoded = functions->upright(source, maxPixelSize);
    if (!decoded) return std::nullopt;
    auto& pixels = decoded->pixels;
    // The pixel buffer is moved out of the module's result rather than copied.
    return DecodedPicture{Image{pixels.width, pixels.height, std::move(pixels.rgba)}, decoded->hadAlpha};
}

std::optional<std::string> encoded(const DecodedPicture& picture, bool alpha, bool png, int quality) {
    const auto* functions = detail::availablePictureModule();
    if (!functions) return std::nullopt;
    const auto& image = picture.image;
    // The view borrows the picture's pixels, which must stay alive during the call. They have four
    // channels whatever `alpha` says.
    return functions->encoded({image.width, image.height, image.rgba.data(), image.rgba.size()}, alpha, png, quality);
}

}  // namespace

std::optional<PictureHeader> PictureCodec::header(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    return headerOf({nullptr, bytes});
}

std::optional<PictureHeader> PictureCodec::header(const std::filesystem::path& file) {
    // The path pointer belongs to `file`, so the source is good only while this call runs.
    return headerOf({file.c_str(), {}});
}

std::optional<DecodedPicture> PictureCodec::upright(std::string_view bytes, int maxPixelSize) {
    if (bytes.empty() || maxPixelSize <= 0) return std::nullopt;
    return uprightOf({nullptr, bytes}, maxPixelSize);
}

std::optional<DecodedPicture> PictureCodec::upright(const std::filesystem::path& file, int maxPixelSize) {
    if (maxPixelSize <= 0) return std::nullopt;
    return uprightOf({file.c_str(), {}}, maxPixelSize);
}

std::optional<std::string> PictureCodec::jpeg(const DecodedPicture& picture, int quality) {
    // Out-of-range qualities are brought to the nearest bound: 0 becomes 1 and 250 becomes 100.
    return encoded(picture, false, false, std::clamp(quality, 1, 100));
}

std::optional<std::string> PictureCodec::png(const DecodedPicture& picture) {
    return encoded(picture, picture.hasAlpha, true, 0);
}

}  // namespace tovu::platform
