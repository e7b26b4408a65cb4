#include "TovuUI/Graphics/CoverageMask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace tovu::ui {
namespace {

int alphaAt(const CoverageMask& mask, int x, int y) {
    if (!mask.rect.contains(x, y)) return 0;
    return mask
        .alpha[std::size_t(y - mask.rect.top()) * std::size_t(mask.rect.width()) + std::size_t(x - mask.rect.left())];
}

QPainterPath rectangle(double left, double top, double right, double bottom, bool reversed = false) {
    QPainterPath path;
    path.moveTo(left, top);
    if (reversed) {
        path.lineTo(left, bottom);
        path.lineTo(right, bottom);
        path.lineTo(right, top);
    } else {
        path.lineTo(right, top);
        path.lineTo(right, bottom);
        path.lineTo(left, bottom);
    }
    path.closeSubpath();
    return path;
}

TEST(CoverageMask, CoversEachPixelOnceByTheNonZeroRule) {
    struct Probe {
        int x, y, alpha;
    };
    struct Case {
        const char* name;
        std::function<QPainterPath()> path;
        std::vector<Probe> probes;
    } cases[] = {
        // Rows the edges cross whole have their exact area; rows where edges start or end count
        // the 15 sub-rows whose middles lie inside (2.2 starts at the 4th, 5.6 ends after the 9th).
        {"rectangle",
         [] { return rectangle(2.5, 2.2, 6.5, 5.6); },
         {{4, 3, 255},
          {2, 3, 128},
          {6, 4, 128},
          {4, 2, 204},
          {2, 2, 102},
          {4, 5, 153},
          {2, 5, 77},
          {7, 3, 0},
          {4, 6, 0}}},
        {"the same rectangle twice covers as once",
         [] {
             QPainterPath p = rectangle(2.5, 2.2, 6.5, 5.6);
             p.addPath(rectangle(2.5, 2.2, 6.5, 5.6));
             return p;
         },
         {{4, 3, 255}, {2, 3, 128}, {4, 2, 204}, {2, 5, 77}}},
        {"overlapping rectangles cover their union",
         [] {
             QPainterPath p = rectangle(2.5, 2.2, 6.5, 5.6);
             p.addPath(rectangle(2.5, 3.0, 8.25, 5.6));
             return p;
         },
         {{2, 3, 128}, {6, 3, 255}, {8, 4, 64}, {2, 2, 102}, {7, 2, 0}}},
        {"opposite windings cancel",
         [] {
             QPainterPath p = rectangle(2.5, 2.2, 6.5, 5.6);
             p.addPath(rectangle(2.5, 2.2, 6.5, 5.6, true));
             return p;
         },
         {{4, 3, 0}, {2, 3, 0}, {4, 2, 0}}},
        {"beyond the bounds on every side",
         [] { return rectangle(-1000.5, -50.3, 1000.5, 60.7); },
         {{0, 0, 255}, {19, 0, 255}, {0, 19, 255}, {19, 19, 255}}},
        {"a diagonal edge has the area on its side",
         [] {
             QPainterPath p;
             p.moveTo(0, 0);
             p.lineTo(10, 10);
             p.lineTo(0, 10);
             p.closeSubpath();
             return p;
         },
         {{3, 3, 128}, {2, 3, 255}, {4, 3, 0}, {0, 9, 255}}},
    };
    for (const Case& c : cases) {
        const CoverageMask mask = CoverageMask::ofPath(c.path(), QTransform(), QRect(0, 0, 20, 20));
        for (const Probe& p : c.probes)
            EXPECT_NEAR(alphaAt(mask, p.x, p.y), p.alpha, 1) << c.name << " at " << p.x << "," << p.y;
        EXPECT_TRUE(QRect(0, 0, 20, 20).contains(mask.rect) || mask.alpha.empty()) << c.name;
        // Every covered pixel lies in a run.
        std::vector<bool> inRun(mask.alpha.size());
        for (const CoverageMask::Run& run : mask.runs)
            for (int x = run.begin; x < run.end; ++x) inRun[std::size_t(run.row * mask.rect.width() + x)] = true;
        std::size_t outside = 0;
        for (std::size_t i = 0; i < mask.alpha.size(); ++i) outside += mask.alpha[i] && !inRun[i];
        EXPECT_EQ(outside, 0u) << c.name;
    }
}

TEST(CoverageMask, CurvesAreFollowedWithinTheTolerance) {
    // A disc of radius 12.3 as four cubics, scaled 3x: each pixel must be as covered as the true
    // disc's 15 sub-rows are, each by its exact width, once the curves are followed closely.
    const double cx = 16.1, cy = 15.7, r = 12.3, k = 0.5522847498 * r, scale = 3;
    QPainterPath disc;
    disc.moveTo(cx + r, cy);
    disc.cubicTo(cx + r, cy + k, cx + k, cy + r, cx, cy + r);
    disc.cubicTo(cx - k, cy + r, cx - r, cy + k, cx - r, cy);
    disc.cubicTo(cx - r, cy - k, cx - k, cy - r, cx, cy - r);
    disc.cubicTo(cx + k, cy - r, cx + r, cy - k, cx + r, cy);
    disc.closeSubpath();
    const double R = r * scale, X = cx * scale, Y = cy * scale;
    for (const double tolerance : {0.1, 0.002}) {
        const CoverageMask mask =
            CoverageMask::ofPath(disc, QTransform::fromScale(scale, scale), QRect(0, 0, 100, 100), tolerance);
        int worst = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                double covered = 0;
                for (int j = 0; j < 15; ++j) {
                    const double dy = y + (j + 0.5) / 15 - Y;
                    if (dy * dy >= R * R) continue;
                    const double half = std::sqrt(R * R - dy * dy);
                    covered += std::max(0.0, std::min(x + 1.0, X + half) - std::max(double(x), X - half));
                }
                worst = std::max(worst, std::abs(alphaAt(mask, x, y) - int(std::lround(covered / 15 * 255))));
            }
        // A tenth of a pixel from the curve shows as up to a tenth of full coverage; the cubics
        // themselves stray from the circle by about 0.03 % of its radius.
        EXPECT_LE(worst, tolerance > 0.01 ? 20 : 5) << tolerance;
    }
}

}  // namespace
}  // namespace tovu::ui
