#pragma once

#include "TovuPlatform/image/Image.h"

#include <filesystem>
#include <optional>

namespace tovu::platform {

// A picture file scaled, its orientation applied, so that its longer side is `pixels`. None when
// the file cannot be read as a picture or is absurdly large.
//
// Contract:
// - libvips reads it with its trusted loaders only, and SVG through librsvg; the untrusted ones,
//   ImageMagick's among them, are blocked for the process when libvips starts.
// - BMP and ICO (known by their first bytes, whatever the name) are read into memory and decoded
//   with FFmpeg's "bmp_pipe" and "ico" demuxers.
std::optional<Image> pictureThumbnail(const std::filesystem::path& file, int pixels);

// The picture scaled the same way; none when it is empty or cannot be scaled.
std::optional<Image> scaledToFit(const Image& picture, int pixels);

}  // namespace tovu::platform
