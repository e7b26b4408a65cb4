#pragma once

#include "TovuUI/Graphics/GraphicsContext.h"

#include <filesystem>
#include <optional>

namespace tovu {

// What the shared preview panel shows for a file of a note: a picture decoded and turned upright,
// or a PDF's first page on white paper, its longer side `longestSide` pixels (a picture is never
// enlarged). None for anything else. Any thread.
std::optional<ui::Image> quickLookPicture(const std::filesystem::path& file, int longestSide);

// Makes the preview panel load its items with quickLookPicture.
void installQuickLookContent();

}  // namespace tovu
