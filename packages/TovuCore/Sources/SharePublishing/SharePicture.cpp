/*
 * Turns a picture file or bytes into share data in three steps: read the header, decode upright
 * within maxPixelSize, encode. The header's loader name also helps pick the output format, and a
 * step that yields nothing ends the whole work with nothing.
 */
#include "TovuCore/SharePublishing/SharePicture.h"

#include "TovuPlatform/image/PictureCodec.h"

#include <array>

namespace tovu {

namespace {

// The loaders a picture from the web may run: the common picture containers, none of the
// document or scientific formats libvips can also open.
bool isPictureLoader(std::string_view loader) {
    constexpr std::array<std::string_view, 6> accepted{"jpegload", "pngload",  "gifload",
                                                       "webpload", "heifload", "tiffload"};
    for (const auto name : accepted) {
        // Matched by prefix because libvips adds suffixes for the source: "jpegload_buffer" passes
        // through "jpegload".
        if (loader.starts_with(name)) return true;
    }
    return false;
}

std::optional<SharePicture> encoded(const platform::PictureHeader& header, const platform::DecodedPicture& picture) {
    // JPEG has no alpha channel, so transparency forces PNG whatever the container: an opaque WebP
    // becomes JPEG, a transparent one PNG.
    const bool png = picture.hasAlpha || header.loader.starts_with("pngload") || header.loader.starts_with("gifload");
    auto bytes =
        png ? platform::PictureCodec::png(picture) : platform::PictureCodec::jpeg(picture, SharePicture::jpegQuality);
    if (!bytes) return std::nullopt;
    if (png) return SharePicture{std::move(*bytes), "image/png", "png"};
    return SharePicture{std::move(*bytes), "image/jpeg", "jpg"};
}

}  // namespace

std::optional<SharePicture> SharePicture::reencode(const std::filesystem::path& file) {
    const auto header = platform::PictureCodec::header(file);
    if (!header) return std::nullopt;
    const auto picture = platform::PictureCodec::upright(file, maxPixelSize);
    if (!picture) return std::nullopt;
    return encoded(*header, *picture);
}

std::optional<SharePicture> SharePicture::reencode(std::string_view bytes) {
    const auto header = platform::PictureCodec::header(bytes);
    // The loader must be checked before upright runs, so that a refused format never reaches the
    // decoder.
    if (!header || !isPictureLoader(header->loader)) return std::nullopt;
    const auto picture = platform::PictureCodec::upright(bytes, maxPixelSize);
    if (!picture) return std::nullopt;
    return encoded(*header, *picture);
}

}  // namespace tovu
