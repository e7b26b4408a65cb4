#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// A picture as a Word package stores it: PNG, JPEG or GIF bytes and their pixel size.
//
// Contract: upright PNG, JPEG and GIF bytes are kept as they are; anything else that decodes
// (another type, a turned or mirrored picture) is redrawn upright at full size through the
// picture codec (ExportPicture), as JPEG at quality 90 without alpha or as PNG with it. Pictures the codec
// refuses (unreadable, or over its pixel bound) give none, and callers fall back to text.
struct WordPicture {
    std::string data;
    std::string fileExtension;  // "png", "jpeg" or "gif"
    int pixelWidth = 0;
    int pixelHeight = 0;

    static std::optional<WordPicture> make(std::string_view data, std::string_view mimeType);
};

}  // namespace tovu
