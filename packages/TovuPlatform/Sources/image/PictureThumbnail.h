#pragma once

#include "TovuPlatform/image/Image.h"

#include <filesystem>
#include <optional>

namespace tovu::platform {

// A picture file (anything libvips reads, SVG included) scaled, its orientation applied, so that
// its longer side is `pixels`. None when the file cannot be read as a picture or is absurdly large.
std::optional<Image> pictureThumbnail(const std::filesystem::path& file, int pixels);

// The picture scaled the same way; none when it is empty or cannot be scaled.
std::optional<Image> scaledToFit(const Image& picture, int pixels);

}  // namespace tovu::platform
