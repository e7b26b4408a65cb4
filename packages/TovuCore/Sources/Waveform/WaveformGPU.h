#pragma once

#include <cstddef>
#include <cstdint>

namespace tovu {

// The two looks of the live waveform: one capsule per 0.1 s of audio, or one line per pixel column.
enum class WaveformStyle { bars, columns };

// Byte layouts the frame engine writes and the rasteriser reads: 32-bit floats in machine order.
struct WaveformUniforms {
    float viewSize[2] = {0, 0};  // points
    float headTime = 0;          // visible duration: the right edge's time, measured from the left edge
    float pointsPerSecond = 0;
    float barWidth = 0;
    float fadeWidth = 0;
    float edgePad = 0;
    float pad = 0;                 // keeps `tint` on a 16-byte boundary
    float tint[4] = {0, 0, 0, 0};  // straight red, green, blue, alpha
};
static_assert(sizeof(WaveformUniforms) == 48 && offsetof(WaveformUniforms, tint) == 32);

struct WaveformColumnVertex {
    float position[2] = {0, 0};  // clip space
    float fade = 0;
    float padding = 0;
};
static_assert(sizeof(WaveformColumnVertex) == 16 && offsetof(WaveformColumnVertex, fade) == 8);

struct WaveformSample {
    float level = 0;  // 0...1
    float time = 0;   // end of the bar's time slot, in the `headTime` base; the bar is centred there
};
static_assert(sizeof(WaveformSample) == 8 && offsetof(WaveformSample, time) == 4);

// A render target: premultiplied BGRA, 8 bits a channel, rows of `width * 4` bytes.
struct WaveformTexture {
    int width = 0;
    int height = 0;
    std::uint8_t* pixels = nullptr;
};

// The process's drawing state for every live waveform. There is no GPU here: the two pipelines
// are a rasteriser on the CPU that runs the same per-vertex and per-pixel math a GPU would (the
// capsule's distance field with one pixel of coverage, one-pixel columns, premultiplied colour
// blended with "one, one minus source alpha").
// Stateless, so every thread and every live waveform shares it without a lock.
class WaveformGPU {
public:
    // Clears the texture to transparent.
    static void clear(const WaveformTexture& texture);
    // One capsule per sample, each positioned from its time.
    static void drawBars(const WaveformTexture& texture, const WaveformUniforms& uniforms,
                         const WaveformSample* samples, std::size_t count);
    // One line per vertex pair, covering one pixel column.
    static void drawColumns(const WaveformTexture& texture, const WaveformUniforms& uniforms,
                            const WaveformColumnVertex* vertices, std::size_t vertexCount);
};

}  // namespace tovu
