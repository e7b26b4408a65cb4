#pragma once

#include "TovuPlatform/image/Image.h"

#include <filesystem>
#include <optional>

namespace tovu::platform {

// A frame from early in a video (the key frame at or before a tenth of its length, at most one
// second in), scaled so that its longer side is `pixels`. None when the file has no decodable
// video stream.
std::optional<Image> videoThumbnail(const std::filesystem::path& file, int pixels);

}  // namespace tovu::platform
