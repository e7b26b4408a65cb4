#pragma once

#include "TovuPlatform/image/Image.h"

#include <filesystem>
#include <optional>

namespace tovu::platform {

// A picture of a file's contents whose longer side is `pixels`, chosen by the file's type:
// pictures (SVG included) scaled, a PDF's first page, a frame of a video. Any other file, and one
// that cannot be read as its type says, has none; the caller shows a symbol instead.
std::optional<Image> fileThumbnail(const std::filesystem::path& file, int pixels);

}  // namespace tovu::platform
