#include "TovuCore/Waveform/WaveformGPU.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovu {
namespace {

// A 400 × 26 pt view at scale 2, bars as the live row draws them, opaque white tint.
struct Canvas {
    static constexpr int scale = 2;
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(800 * 52 * 4, 0);
    WaveformTexture texture{800, 52, pixels.data()};
    WaveformUniforms uniforms;

    Canvas() {
        uniforms.viewSize[0] = 400;
        uniforms.viewSize[1] = 26;
        uniforms.headTime = 5;
        uniforms.pointsPerSecond = 78.444443f;
        uniforms.barWidth = 3.5f;
        uniforms.fadeWidth = 48;
        uniforms.edgePad = 1.5f;
        for (auto& c : uniforms.tint) c = 1;
    }

    // A bar whose centre lies at `x` points.
    void bar(float x, float level) {
        const WaveformSample sample{level, uniforms.headTime - (400 - x) / uniforms.pointsPerSecond};
        WaveformGPU::drawBars(texture, uniforms, &sample, 1);
    }
    float alpha(int px, int py) const {
        return pixels[(static_cast<std::size_t>(py) * 800 + static_cast<std::size_t>(px)) * 4 + 3] / 255.0f;
    }
    // Covered length in points through a pixel row or column (coverage summed).
    double rowCoverage(int py) const {
        double sum = 0;
        for (int px = 0; px < 800; ++px) sum += alpha(px, py);
        return sum / scale;
    }
    double columnCoverage(int px) const {
        double sum = 0;
        for (int py = 0; py < 52; ++py) sum += alpha(px, py);
        return sum / scale;
    }
    float maxAlpha() const {
        float best = 0;
        for (int py = 0; py < 52; ++py)
            for (int px = 0; px < 800; ++px) best = std::max(best, alpha(px, py));
        return best;
    }
};

TEST(WaveformRaster, BarsAreCapsulesOfTheBarWidthWithOnePixelEdges) {
    struct Case {
        const char* name;
        float level;
        double height;  // points
    };
    const Case cases[] = {{"level 0 is a round dot", 0, 3.5},
                          {"level 1 fills the height less a bar width", 1, 22.5},
                          {"half level", 0.5f, 0.5 * 22.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas;
        canvas.bar(200, c.level);  // centre on the boundary between pixel columns 399 and 400
        EXPECT_NEAR(canvas.rowCoverage(25), 3.5, 0.1);
        EXPECT_NEAR(canvas.columnCoverage(399), c.height, 0.15);
        EXPECT_NEAR(canvas.alpha(399, 25), 1.0f, 1e-6);
        // Nothing outside the quad.
        EXPECT_EQ(canvas.columnCoverage(390), 0);
        // Colour stays premultiplied: no channel above alpha.
        for (int c4 = 0; c4 < 3; ++c4)
            EXPECT_LE(canvas.pixels[(25 * 800 + 397) * 4 + c4], canvas.pixels[(25 * 800 + 397) * 4 + 3]);
    }
    // A dot is round: its corners along the diagonal are not covered as a square's would be.
    Canvas dot;
    dot.bar(200, 0);
    EXPECT_LT(dot.alpha(396, 22), 0.05f);
    EXPECT_GT(dot.alpha(399, 23), 0.9f);
}

TEST(WaveformRaster, TheLeftEdgeFadesBarsIn) {
    struct Case {
        float centre;
        float alpha;
    };
    for (const auto& c : {Case{12, 0.25f}, Case{24, 0.5f}, Case{48, 1.0f}, Case{100, 1.0f}}) {
        SCOPED_TRACE(c.centre);
        Canvas canvas;
        canvas.bar(c.centre, 1);
        EXPECT_NEAR(canvas.maxAlpha(), c.alpha, 1.0 / 255);
    }
    Canvas gone;
    gone.bar(-5, 1);
    EXPECT_EQ(gone.maxAlpha(), 0);
}

TEST(WaveformRaster, OverlappingBarsBlendOverEachOther) {
    Canvas canvas;
    canvas.uniforms.tint[3] = 0.5f;
    canvas.bar(200, 1);
    const float once = canvas.alpha(399, 25);
    canvas.bar(200, 1);
    EXPECT_NEAR(once, 0.5f, 1.0 / 255);
    EXPECT_NEAR(canvas.alpha(399, 25), 0.75f, 1.0 / 255);
}

TEST(WaveformRaster, ColumnsCoverOnePixelColumnAcrossTheirLevel) {
    Canvas canvas;
    const WaveformColumnVertex pair[] = {
        {{0.0f, -0.5f}, 1, 0}, {{0.0f, 0.5f}, 1, 0}, {{1.0f, -1.0f}, 0.5f, 0}, {{1.0f, 1.0f}, 0.5f, 0}};
    WaveformGPU::drawColumns(canvas.texture, canvas.uniforms, pair, 4);
    EXPECT_NEAR(canvas.columnCoverage(400), 13, 1e-6);  // clip −0.5…0.5 of 26 pt
    EXPECT_EQ(canvas.columnCoverage(399), 0);
    EXPECT_EQ(canvas.columnCoverage(401), 0);
    EXPECT_NEAR(canvas.alpha(799, 0), 0.5f, 1.0 / 255);  // the right edge lands in the last column
    EXPECT_NEAR(canvas.columnCoverage(799), 13, 0.1);
}

}  // namespace
}  // namespace tovu
