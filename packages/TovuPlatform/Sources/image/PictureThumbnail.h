#pragma once

#include "TovuPlatform/image/Image.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovu::platform {

// A picture file scaled, its orientation applied, so that its longer side is `pixels`. None when
// the file cannot be read as a picture or is absurdly large.
//
// Contract:
// - libvips reads it with its trusted loaders only, and SVG through librsvg; the untrusted ones,
//   ImageMagick's among them, are blocked for the process when libvips starts.
// - libvips lives in the picture module, loaded on first use (libraries/MediaModules.h), FFmpeg's
//   libraries likewise (libraries/MediaLibraries.h); when one cannot be loaded, what needs it
//   gives none and the reason is logged.
// - BMP and ICO (known by their first bytes, whatever the name) are read into memory and decoded
//   with FFmpeg's "bmp_pipe" and "ico" demuxers.
std::optional<Image> pictureThumbnail(const std::filesystem::path& file, int pixels);

// The same from a picture's bytes (a fetched image, a pasted one).
std::optional<Image> pictureThumbnail(std::string_view bytes, int pixels);

// The picture scaled the same way; none when it is empty or cannot be scaled.
std::optional<Image> scaledToFit(const Image& picture, int pixels);

// What a picture's header tells before it is decoded.
struct PictureProperties {
    // As stored, before the orientation is applied.
    int pixelWidth = 0;
    int pixelHeight = 0;
    // EXIF orientation, 1 to 8; 5 to 8 turn the picture by a quarter.
    int orientation = 1;
    // Frames of an animation, pages of a TIFF or PDF; 1 for a still picture.
    int pageCount = 1;
    // Dots per inch along the stored picture's sides; none when the file states none.
    std::optional<double> horizontalResolution;
    std::optional<double> verticalResolution;

    bool isTurned() const { return orientation >= 5 && orientation <= 8; }
    int uprightWidth() const { return isTurned() ? pixelHeight : pixelWidth; }
    int uprightHeight() const { return isTurned() ? pixelWidth : pixelHeight; }
    // The resolution along the upright picture's width and height.
    std::optional<double> uprightHorizontalResolution() const {
        return isTurned() ? verticalResolution : horizontalResolution;
    }
    std::optional<double> uprightVerticalResolution() const {
        return isTurned() ? horizontalResolution : verticalResolution;
    }
};

// The header of a picture file or of its bytes, read by the same loaders as the thumbnails
// (BMP and ICO by decoding them); none when it is no picture or is absurdly large.
std::optional<PictureProperties> pictureProperties(const std::filesystem::path& file);
std::optional<PictureProperties> pictureProperties(std::string_view bytes);

// A picture's bytes as a JPEG whose longer side is at most `pixels` (never enlarged), its
// orientation applied, transparency flattened on white, with no metadata; the first frame of an
// animation or page of a document. JPEG, WebP and HEIC are shrunk while they load, never decoded at
// full size. None when the bytes are no picture or one larger than the thumbnails allow.
std::optional<std::string> jpegThumbnail(std::string_view bytes, int pixels, int quality);

// The picture encoded as PNG (8-bit RGBA); none for an empty or malformed image.
std::optional<std::string> pngData(const Image& picture);

}  // namespace tovu::platform
