#pragma once

#include <cstdint>

namespace tovu::ui {

// Premultiplied ARGB32 arithmetic rounded as Qt's raster engine rounds it, so that pixels blended
// by our own loops equal the ones Qt's source-over blend would make.

// Each channel of `x` times `a` / 255.
inline std::uint32_t byteMul(std::uint32_t x, std::uint32_t a) {
    std::uint64_t t = ((std::uint64_t{x} | (std::uint64_t{x} << 24)) & 0x00ff00ff00ff00ffULL) * a;
    t = (t + ((t >> 8) & 0x00ff00ff00ff00ffULL) + 0x0080008000800080ULL) >> 8;
    t &= 0x00ff00ff00ff00ffULL;
    return static_cast<std::uint32_t>(t) | static_cast<std::uint32_t>(t >> 24);
}

// `source` drawn over `destination`.
inline std::uint32_t sourceOver(std::uint32_t source, std::uint32_t destination) {
    return source + byteMul(destination, 255 - (source >> 24));
}

}  // namespace tovu::ui
