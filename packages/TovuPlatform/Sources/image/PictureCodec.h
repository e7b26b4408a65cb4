#pragma once

#include "TovuPlatform/image/Image.h"
#include "TovuPlatform/types/UniformType.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovu::platform {

// What a picture's header tells, read without decoding its pixels.
struct PictureHeader {
    // As stored, before the orientation is applied; of the first frame or page.
    int pixelWidth = 0;
    int pixelHeight = 0;
    // The EXIF orientation as stored; none when the picture states none.
    std::optional<int> orientation;
    // Whether the stored pixels carry an alpha channel (whatever its values).
    bool hasAlpha = false;
    // The libvips loader that read it ("jpegload", "pngload_buffer", "heifload", ...).
    std::string loader;
    // The container's type, when the loader names one the type table knows.
    std::optional<UniformType> containerType;
    // Frames of an animation, pages of a TIFF or PDF; 1 for a still picture.
    int pageCount = 1;

    // Whether it shows as stored: no orientation, or orientation 1.
    bool isUpright() const { return !orientation || *orientation == 1; }
};

// Decoded pixels as 8-bit sRGB (alpha 255 where the picture has none), and whether the decoded
// picture has an alpha channel, which decides between JPEG and PNG for its callers.
struct DecodedPicture {
    Image image;
    bool hasAlpha = false;
};

// Reading, shrinking and writing pictures through libvips.
//
// Contract:
// - Only libvips' trusted loaders run (see modules/PictureModule.h); bytes they cannot read give none.
// - Pictures of more than modules::largestPicture (2^28) pixels are refused before decoding, by
//   every operation here.
// - `upright` decodes the first frame or page only, applies the stored orientation and shrinks
//   it so that its longer side is at most `maxPixelSize` (never enlarged); JPEG, WebP and HEIF
//   shrink while they load, from the full image, never from an embedded preview.
// - The encoders write no metadata: no EXIF, no ICC profile, no XMP, nothing of the source.
// - Everything is synchronous and safe to call from any thread; nothing throws.
// - libvips lives in the picture module, loaded on first use (libraries/MediaModules.h); when it
//   cannot be loaded, every operation gives none and the reason is logged.
class PictureCodec {
public:
    // libvips' own JPEG quality, for callers that set none.
    static constexpr int defaultJPEGQuality = 75;

    static std::optional<PictureHeader> header(std::string_view bytes);
    static std::optional<PictureHeader> header(const std::filesystem::path& file);

    static std::optional<DecodedPicture> upright(std::string_view bytes, int maxPixelSize);
    static std::optional<DecodedPicture> upright(const std::filesystem::path& file, int maxPixelSize);

    // `quality` 1 to 100. Alpha, if any, is dropped (the pixels keep their colour values).
    static std::optional<std::string> jpeg(const DecodedPicture& picture, int quality = defaultJPEGQuality);
    // 8-bit RGBA when the picture has alpha, RGB otherwise.
    static std::optional<std::string> png(const DecodedPicture& picture);
};

}  // namespace tovu::platform
