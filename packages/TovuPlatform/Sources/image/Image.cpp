/*
 * Computes aspect-preserving sizes in floating point, giving an empty size for non-positive input.
 */
#include "TovuPlatform/image/Image.h"

#include <algorithm>
#include <cmath>

namespace tovu::platform {

ImageSize fittedSize(int width, int height, int pixels) {
    if (width <= 0 || height <= 0 || pixels <= 0) {
        return {};
    }
    const auto shorter = [&](int side, int longer) {
        // 1920 × 1080 at 256 gives 144; 10000 × 10 gives 0.256, raised to 1.
        return std::max(1, static_cast<int>(std::lround(static_cast<double>(side) * pixels / longer)));
    };
    return width >= height ? ImageSize{pixels, shorter(height, width)} : ImageSize{shorter(width, height), pixels};
}

}  // namespace tovu::platform
