#pragma once

#include <optional>
#include <string_view>

namespace tovu {

// What the header of a picture that may be passed on says, read without decoding a pixel: its
// stored width and height and whether it holds more than one frame. For a program without a
// picture decoder (the outside agents' helper), which can still pass a small picture on unchanged.
//
// Contract:
// - PNG (an "acTL" chunk before the image data makes it animated), GIF (a second image descriptor),
//   JPEG (the first start-of-frame segment) and WebP ("VP8 ", "VP8L", or "VP8X" with its animation
//   flag); anything else, or a header cut short or malformed, gives none.
// - Bounded by the bytes given: every length read from the file is checked before it is followed.
struct AgentPictureHeader {
    long long width = 0;
    long long height = 0;
    bool manyFrames = false;

    static std::optional<AgentPictureHeader> read(std::string_view bytes);
};

}  // namespace tovu
