#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovu::platform {

// A picture in memory: 8-bit red, green, blue and alpha per pixel, alpha not premultiplied, rows
// packed from the top.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    // The four channels of the pixel at (x, y).
    const std::uint8_t* pixel(int x, int y) const {
        return rgba.data() +
               (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    }
};

// The size of a width × height picture scaled, aspect kept, so that its longer side is `pixels`;
// the shorter side is rounded and at least 1.
struct ImageSize {
    int width = 0;
    int height = 0;
};
ImageSize fittedSize(int width, int height, int pixels);

}  // namespace tovu::platform
