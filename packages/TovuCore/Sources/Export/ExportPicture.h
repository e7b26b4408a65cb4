#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// A picture redrawn for a document whose reader cannot show it as it is: upright, at full size,
// through the picture codec, as JPEG at quality 90 when it has no alpha and as PNG when it has.
// The Word writer and the HTML renderer both use it, so a picture looks the same in both.
//
// Contract: `redrawn` gives none for bytes the codec refuses (unreadable, or over its pixel
// bound). `browsersShow` tells the picture types every current browser draws in an `img`
// element (PNG, JPEG, GIF, WebP, AVIF, SVG, BMP, ICO); HEIC, TIFF and the rest are redrawn for
// HTML. Synchronous, thread-safe, nothing throws. `browsersShow` is defined here so that the
// HTML writer can ask it without linking the codec, which only `redrawn` needs.
struct ExportPicture {
    // A function that redraws picture bytes, as `redrawn` does.
    using Redrawing = std::optional<ExportPicture> (*)(std::string_view data);

    std::string data;
    std::string mimeType;  // "image/jpeg" or "image/png"
    int pixelWidth = 0;
    int pixelHeight = 0;

    static std::optional<ExportPicture> redrawn(std::string_view data);
    static bool browsersShow(std::string_view mimeType) {
        static constexpr std::array<std::string_view, 10> shown{
            "image/png",  "image/jpeg",    "image/gif", "image/webp",   "image/avif",
            "image/apng", "image/svg+xml", "image/bmp", "image/x-icon", "image/vnd.microsoft.icon"};
        return std::find(shown.begin(), shown.end(), mimeType) != shown.end();
    }
};

}  // namespace tovu
