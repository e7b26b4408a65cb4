#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// A picture as it travels in a share: its first frame, upright, at most 2048 pixels on its longer
// side, with nothing but its pixels, encoded as PNG (when it has alpha, or its container is PNG
// or GIF) or as JPEG at quality 82.
//
// Contract: never fails; anything that cannot be read, decoded or encoded answers nothing. Bytes
// from the web decode only when their loader is the JPEG, PNG, GIF, WebP, HEIF or TIFF one, and
// pictures over 2^28 pixels are refused before any pixel is decoded. Safe from any thread.
struct SharePicture {
    std::string data;
    std::string mimeType;
    std::string fileExtension;

    static constexpr int maxPixelSize = 2048;
    static constexpr int jpegQuality = 82;

    static std::optional<SharePicture> reencode(const std::filesystem::path& file);
    static std::optional<SharePicture> reencode(std::string_view bytes);

    friend bool operator==(const SharePicture&, const SharePicture&) = default;
};

}  // namespace tovu
