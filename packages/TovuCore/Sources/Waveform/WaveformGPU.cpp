#include "TovuCore/Waveform/WaveformGPU.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace tovu {

namespace {

// "One, one minus source alpha" over premultiplied BGRA8.
inline void blend(std::uint8_t* pixel, float red, float green, float blue, float alpha) {
    if (!(alpha > 0)) return;
    const float keep = 1.0f - alpha;
    const float source[4] = {blue * alpha * 255.0f, green * alpha * 255.0f, red * alpha * 255.0f, alpha * 255.0f};
    for (int c = 0; c < 4; ++c) {
        const float value = source[c] + static_cast<float>(pixel[c]) * keep;
        pixel[c] = static_cast<std::uint8_t>(std::lround(std::min(value, 255.0f)));
    }
}

inline std::uint8_t toByte(float value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// Pixels whose centres lie in [from, to) along one axis, in pixel units.
inline void pixelSpan(float from, float to, int limit, int& first, int& end) {
    first = std::max(0, static_cast<int>(std::ceil(from - 0.5f)));
    end = std::min(limit, static_cast<int>(std::ceil(to - 0.5f)));
}

}  // namespace

void WaveformGPU::clear(const WaveformTexture& texture) {
    if (texture.pixels && texture.width > 0 && texture.height > 0)
        std::memset(texture.pixels, 0,
                    static_cast<std::size_t>(texture.width) * static_cast<std::size_t>(texture.height) * 4);
}

void WaveformGPU::drawBars(const WaveformTexture& texture, const WaveformUniforms& u, const WaveformSample* samples,
                           std::size_t count) {
    if (!texture.pixels || texture.width <= 0 || texture.height <= 0 || !(u.viewSize[0] > 0) || !(u.viewSize[1] > 0))
        return;
    // Pixels per point on each axis: the clip-space mapping of the vertex stage.
    const float scaleX = static_cast<float>(texture.width) / u.viewSize[0];
    const float scaleY = static_cast<float>(texture.height) / u.viewSize[1];
    const float halfWidth = u.barWidth / 2;
    const float middle = u.viewSize[1] / 2;
    // Per-column coverage of the straight part of a capsule, where the field depends on x alone.
    // Kept per thread so that a frame allocates only when a wider bar than before comes along.
    thread_local std::vector<float> straightCoverage;
    thread_local std::vector<float> columnOffsets;
    for (std::size_t i = 0; i < count; ++i) {
        // Vertex stage.
        const float x = u.viewSize[0] - (u.headTime - samples[i].time) * u.pointsPerSecond;
        const float reach = std::max(u.barWidth, samples[i].level * (u.viewSize[1] - u.barWidth));
        const float halfHeight = reach / 2;
        const float fade = std::clamp(x / std::max(u.fadeWidth, 1.0f), 0.0f, 1.0f);
        const float alphaScale = u.tint[3] * fade;
        if (!(alphaScale > 0)) continue;
        int left, right, top, bottom;
        pixelSpan((x - halfWidth - u.edgePad) * scaleX, (x + halfWidth + u.edgePad) * scaleX, texture.width, left,
                  right);
        pixelSpan((middle - halfHeight - u.edgePad) * scaleY, (middle + halfHeight + u.edgePad) * scaleY,
                  texture.height, top, bottom);
        if (left >= right || top >= bottom) continue;
        const std::uint8_t opaque[4] = {toByte(u.tint[2]), toByte(u.tint[1]), toByte(u.tint[0]), 255};
        // Fragment stage: the capsule's distance field, one pixel of coverage at its edge. The
        // pixel footprint of d is |∂d/∂x| + |∂d/∂y| per pixel, as fwidth gives it.
        const auto columns = static_cast<std::size_t>(right - left);
        straightCoverage.resize(columns);
        columnOffsets.resize(columns);
        for (std::size_t c = 0; c < columns; ++c) {
            const float offsetX = (static_cast<float>(left + static_cast<int>(c)) + 0.5f) / scaleX - x;
            columnOffsets[c] = offsetX;
            const float d = std::fabs(offsetX) - halfWidth;
            const float aa = offsetX != 0 ? 1 / scaleX : 0.00001f;
            straightCoverage[c] = std::clamp(0.5f - d / aa, 0.0f, 1.0f);
        }
        for (int py = top; py < bottom; ++py) {
            const float offsetY = (static_cast<float>(py) + 0.5f) / scaleY - middle;
            const float straight = std::max(0.0f, std::fabs(offsetY) - (halfHeight - halfWidth));
            std::uint8_t* row =
                texture.pixels + (static_cast<std::size_t>(py) * static_cast<std::size_t>(texture.width) +
                                  static_cast<std::size_t>(left)) *
                                     4;
            for (std::size_t c = 0; c < columns; ++c, row += 4) {
                float coverage;
                if (straight == 0) {
                    coverage = straightCoverage[c];
                } else {
                    const float offsetX = columnOffsets[c];
                    const float length = std::sqrt(offsetX * offsetX + straight * straight);
                    const float d = length - halfWidth;
                    const float aa =
                        std::max(std::fabs(offsetX) / length / scaleX + straight / length / scaleY, 0.00001f);
                    coverage = std::clamp(0.5f - d / aa, 0.0f, 1.0f);
                }
                if (coverage >= 1 && alphaScale >= 1) {
                    std::memcpy(row, opaque, 4);  // blending an opaque source leaves the source
                } else if (coverage > 0) {
                    blend(row, u.tint[0], u.tint[1], u.tint[2], alphaScale * coverage);
                }
            }
        }
    }
}

void WaveformGPU::drawColumns(const WaveformTexture& texture, const WaveformUniforms& u,
                              const WaveformColumnVertex* vertices, std::size_t vertexCount) {
    if (!texture.pixels || texture.width <= 0 || texture.height <= 0) return;
    const float width = static_cast<float>(texture.width);
    const float height = static_cast<float>(texture.height);
    for (std::size_t i = 0; i + 1 < vertexCount; i += 2) {
        const auto& a = vertices[i];
        const auto& b = vertices[i + 1];
        // A line covers the one pixel column its x falls in; the right edge belongs to the last column.
        const int column =
            std::clamp(static_cast<int>(std::floor((a.position[0] + 1) / 2 * width)), 0, texture.width - 1);
        const float y0 = (1 - std::max(a.position[1], b.position[1])) / 2 * height;
        const float y1 = (1 - std::min(a.position[1], b.position[1])) / 2 * height;
        const int top = std::max(0, static_cast<int>(std::ceil(y0 - 0.5f)));
        const int bottom = std::min(texture.height - 1, static_cast<int>(std::floor(y1 - 0.5f)));
        const float alpha = u.tint[3] * a.fade;
        for (int py = top; py <= bottom; ++py)
            blend(texture.pixels + (static_cast<std::size_t>(py) * static_cast<std::size_t>(texture.width) +
                                    static_cast<std::size_t>(column)) *
                                       4,
                  u.tint[0], u.tint[1], u.tint[2], alpha);
    }
}

}  // namespace tovu
