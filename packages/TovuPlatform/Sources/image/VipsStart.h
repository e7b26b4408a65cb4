#pragma once

#include <cstdint>

namespace tovu::platform::detail {

// The largest picture, in pixels, that the picture readers decode; larger ones are refused.
inline constexpr std::int64_t largestPicture = std::int64_t{1} << 28;

// Starts libvips once for the process, with its untrusted loaders blocked (SVG through librsvg
// excepted) and its operation cache off. Every libvips caller runs it first.
void startVips();

}  // namespace tovu::platform::detail
