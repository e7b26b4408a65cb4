#pragma once

#include "TovuPlatform/image/Image.h"

#include <filesystem>
#include <optional>

namespace tovu::platform {

// The first page of a PDF on white paper, scaled so that its longer side is `pixels`. None when
// the file is not a readable PDF, is locked by a password or has no page.
std::optional<Image> pdfThumbnail(const std::filesystem::path& file, int pixels);

}  // namespace tovu::platform
