#include "TovuUI/Graphics/QPainterContext.h"

#include "../QtTestApplication.h"

#include "TovuUI/Fonts/DejaVuFontBackend.h"
#include "TovuUI/Fonts/Font.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tovu::ui {
namespace {

using ui::testing::ensureQtApplication;

QImage canvas() {
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

TEST(QPainterContext, ATransparencyLayerCompositesItsDrawingOnce) {
    ensureQtApplication();
    QImage image = canvas();
    {
        QPainter painter(&image);
        QPainterContext context(painter, 100);
        context.setAlpha(0.5);
        context.beginTransparencyLayer();
        context.setFillColor(Color{0, 0, 1, 1});
        context.fill(Rect{10, 10, 40, 40});
        context.fill(Rect{30, 30, 40, 40});  // overlaps the first
        context.endTransparencyLayer();
        context.setAlpha(0.5);
        context.fill(Rect{10, 80, 10, 10});
        context.fill(Rect{15, 80, 10, 10});
    }
    // Inside the layer the overlap is as light as either square alone ...
    EXPECT_EQ(image.pixelColor(20, 20), image.pixelColor(40, 40));
    EXPECT_NEAR(image.pixelColor(40, 40).redF(), 0.5, 0.02);
    // ... while two translucent fills outside a layer darken where they meet.
    EXPECT_LT(image.pixelColor(17, 85).redF(), image.pixelColor(12, 85).redF() - 0.1);
}

TEST(QPainterContext, PathsFillByTheNonZeroWindingRule) {
    ensureQtApplication();
    QImage image = canvas();
    {
        QPainter painter(&image);
        QPainterContext context(painter, 100);
        Path path;  // two squares wound the same way: the inner one is filled too
        path.addRect({10, 10, 80, 80});
        path.addRect({30, 30, 40, 40});
        context.setFillColor(Color{0, 0, 1, 1});
        context.fill(path);
    }
    EXPECT_EQ(image.pixelColor(50, 50), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(20, 20), QColor(0, 0, 255));
}

// Every pixel on a circle's edge is nearly as dark as the share of it the circle covers: curves
// are followed to a tenth of a pixel, as librsvg (through cairo) follows them, and each pixel row
// is sampled on 15 sub-rows where edges start or end in it, as cairo samples; together they
// leave an edge pixel up to 13 levels from the exact area.
TEST(QPainterContext, CurvedEdgesCoverPixelsByTheCurvesArea) {
    ensureQtApplication();
    QImage image = canvas();
    const double cx = 50.3, cy = 50.7, r = 37.3;
    {
        QPainter painter(&image);
        QPainterContext context(painter, 100, true);
        Path circle;
        circle.addEllipse(Rect{cx - r, cy - r, 2 * r, 2 * r});
        context.setFillColor(Color{0, 0, 0, 1});
        context.fill(circle);
    }
    int worst = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            int inside = 0;  // of 64 by 64 samples
            for (int j = 0; j < 64; ++j)
                for (int i = 0; i < 64; ++i) {
                    const double dx = x + (i + 0.5) / 64 - cx, dy = y + (j + 0.5) / 64 - cy;
                    inside += dx * dx + dy * dy <= r * r;
                }
            const int expected = 255 - (inside * 255 + 2048) / 4096;
            worst = std::max(worst, std::abs(image.pixelColor(x, y).red() - expected));
        }
    EXPECT_LE(worst, 13);
}

// A line that goes back over itself covers the same pixels as the line once: its outline
// overlaps itself, and summing each edge's coverage would darken the edge pixels there.
TEST(QPainterContext, AStrokeThatDoublesBackDrawsAsTheLineOnce) {
    ensureQtApplication();
    struct Case {
        const char* name;
        std::vector<Point> there, back;
    } cases[] = {
        // Through a point on the way, as a lone segment (convex, so drawn by Qt) is not.
        {"diagonal", {{10.3, 12.1}, {49.45, 41.75}, {88.6, 71.4}}, {{10.3, 12.1}}},
        {"bent", {{12.2, 80.4}, {50.7, 20.3}, {86.1, 77.9}}, {{50.7, 20.3}, {12.2, 80.4}}},
    };
    for (const Case& c : cases) {
        const auto draw = [&](bool doubled) {
            QImage image = canvas();
            QPainter painter(&image);
            QPainterContext context(painter, 100, true);
            Path line;
            line.moveTo(c.there[0]);
            for (std::size_t i = 1; i < c.there.size(); ++i) line.lineTo(c.there[i]);
            if (doubled)
                for (const Point& p : c.back) line.lineTo(p);
            context.setStrokeColor(Color{0, 0, 0, 1});
            context.setLineWidth(2.5);
            context.setLineCap(LineCap::round);
            context.setLineJoin(LineJoin::round);
            context.stroke(line);
            painter.end();
            return image;
        };
        const QImage once = draw(false), twice = draw(true);
        int worst = 0, edge = 0;
        // Away from the turning end, where the single line ends in its cap.
        for (int y = 0; y < 100; ++y)
            for (int x = 20; x < 80; ++x) {
                const int a = once.pixelColor(x, y).red(), b = twice.pixelColor(x, y).red();
                edge += a > 0 && a < 255;
                worst = std::max(worst, std::abs(a - b));
            }
        EXPECT_GT(edge, 50) << c.name;
        EXPECT_LE(worst, 1) << c.name;
    }
}

TEST(QPainterContext, RectangularAndShapedClipsCutDrawingAlike) {
    ensureQtApplication();
    struct Case {
        const char* name;
        std::function<void(GraphicsContext&)> clip;
        std::vector<std::pair<QPoint, bool>> painted;
    } cases[] = {
        {"rectangle",
         [](GraphicsContext& c) {
             c.clip(Rect{20, 20, 30, 30});
         },
         {{{25, 25}, true}, {{55, 25}, false}, {{25, 55}, false}}},
        {"nested rectangles",
         [](GraphicsContext& c) {
             c.clip(Rect{20, 20, 30, 30});
             c.translate(10, 0);
             c.clip(Rect{20, 20, 30, 30});  // (30, 20) to (60, 50) in the device: the intersection is 30...50
         },
         {{{25, 25}, false}, {{35, 25}, true}, {{55, 25}, false}}},
        {"turned square",
         [](GraphicsContext& c) {
             Path diamond;
             diamond.moveTo({50, 10});
             diamond.lineTo({90, 50});
             diamond.lineTo({50, 90});
             diamond.lineTo({10, 50});
             diamond.close();
             c.clip(diamond);
         },
         {{{50, 50}, true}, {{15, 15}, false}, {{85, 85}, false}}},
    };
    for (const auto& c : cases) {
        QImage image = canvas();
        {
            QPainter painter(&image);
            QPainterContext context(painter, 100);
            c.clip(context);
            context.setFillColor(Color{1, 0, 0, 1});
            context.fill(Rect{-100, -100, 300, 300});
        }
        for (const auto& [at, painted] : c.painted)
            EXPECT_EQ(image.pixelColor(at) == QColor(Qt::red), painted) << c.name << " " << at.x() << "," << at.y();
    }
}

// A path much larger than its clip (a grid of crossing translucent lines, whose crossings must be
// covered once) draws inside the clip exactly the pixels it draws unclipped, and nothing outside:
// into premultiplied pixels it blends itself, into others the painter blends it, with whole-pixel
// clips and with clips between pixels.
TEST(QPainterContext, AClippedPathDrawsInsideItsClipWhatItDrawsUnclipped) {
    ensureQtApplication();
    Path grid;
    for (int i = 0; i < 12; ++i) {
        grid.moveTo({0.5 + 9 * i, -400});
        grid.lineTo({0.5 + 9 * i, 500});
        grid.moveTo({-400, 0.5 + 9 * i});
        grid.lineTo({500, 0.5 + 9 * i});
    }
    const auto drawn = [&](QImage::Format format, std::optional<Rect> clip) {
        QImage image(100, 100, format);
        image.fill(Qt::white);
        QPainter painter(&image);
        {
            QPainterContext context(painter, 100, true);
            if (clip) context.clip(*clip);
            context.setStrokeColor(Color{0, 0, 0.5, 0.3});
            context.setLineWidth(1);
            context.stroke(grid);
        }
        painter.end();
        return image;
    };
    for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_ARGB32}) {
        const QImage whole = drawn(format, std::nullopt);
        for (const Rect clip : {Rect{20, 30, 25, 15}, Rect{20.5, 30.25, 24.5, 15.5}}) {
            const QImage part = drawn(format, clip);
            const QRect inside = QRectF(clip.x(), clip.y(), clip.width(), clip.height()).toAlignedRect();
            int differing = 0, outside = 0;
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 100; ++x) {
                    const QPoint at(x, y);
                    const bool whollyInside = x >= std::ceil(clip.x()) && x + 1 <= std::floor(clip.maxX()) &&
                                              y >= std::ceil(clip.y()) && y + 1 <= std::floor(clip.maxY());
                    if (whollyInside && part.pixel(at) != whole.pixel(at)) ++differing;
                    if (!inside.contains(at) && part.pixel(at) != qRgb(255, 255, 255)) ++outside;
                }
            EXPECT_EQ(differing, 0) << format << " " << clip.x();
            EXPECT_EQ(outside, 0) << format << " " << clip.x();
        }
    }
}

// Rectangles filled one after another, translucent, touching and overlapping, on whole pixels and
// off them, moved and scaled: each pixel ends as Qt's path fill of the same rectangles leaves it
// (whole pixels are filled as rectangles, the others as paths).
TEST(QPainterContext, RectangleFillsCoverPixelsAsThePathFillOfTheSameRectangles) {
    ensureQtApplication();
    const std::vector<Rect> rects{{10, 10, 30, 1},   {10, 11, 1, 20}, {39, 11, 1, 20},    {10, 31, 30, 1},
                                  {20, 5, 40, 40},   {22, 7, 10, 10}, {50.5, 50, 10, 10}, {60, 60.25, 7.5, 3},
                                  {70, 10, 0.5, 30}, {-5, -5, 200, 2}};
    for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
        for (const auto& [dx, factor] :
             std::vector<std::pair<double, double>>{{0, 1}, {3, 1}, {0.5, 1}, {2, 2}, {0, 1.5}}) {
            QImage ours(100, 100, format), qt(100, 100, format);
            ours.fill(Qt::white);
            qt.fill(Qt::white);
            {
                QPainter painter(&ours);
                painter.setRenderHint(QPainter::Antialiasing);
                QPainterContext context(painter, 100, true);
                context.translate(dx, dx);
                context.scale(factor, factor);
                context.setFillColor(Color{0.1, 0.2, 0.6, 0.35});
                for (const Rect& r : rects) context.fill(r);
            }
            {
                QPainter painter(&qt);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.translate(dx, dx);
                painter.scale(factor, factor);
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor::fromRgbF(0.1f, 0.2f, 0.6f, 0.35f));
                for (const Rect& r : rects) {
                    QPainterPath path;
                    path.addRect(QRectF(r.x(), r.y(), r.width(), r.height()));
                    painter.drawPath(path);
                }
            }
            int differing = 0;
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 100; ++x)
                    if (ours.pixel(x, y) != qt.pixel(x, y)) ++differing;
            EXPECT_EQ(differing, 0) << format << " " << dx << " " << factor;
        }
    }
}

TEST(QPainterContext, TextRunsInARowDrawAsEachAloneAndLeaveThePainterAsGiven) {
    // Runs of text share one painter state while clip and transform stay; a run after a clip
    // ends, a move, a layer or a fill must still get its own. The reference draws a clear fill
    // before every run, so each run sets its state up afresh.
    ensureQtApplication();
    const Font font = Font::system(14, FontWeight::regular, false, std::make_shared<DejaVuFontBackend>());
    const auto run = [&](std::u16string_view text, Point at, Color color) {
        std::vector<Glyph> glyphs(text.size());
        font.glyphs(text, glyphs.data());
        std::vector<Point> positions;
        for (std::size_t i = 0; i < text.size(); ++i) positions.push_back({at.x + 8.0 * static_cast<double>(i), at.y});
        return GlyphRun{font, glyphs, positions, std::u16string(text), color};
    };
    const auto draw = [&](QImage& image, bool alone) {
        QPainter painter(&image);
        painter.setPen(Qt::green);
        {
            QPainterContext context(painter, 100);
            const auto text = [&](std::u16string_view words, Point at, Color color) {
                if (alone) {
                    context.setFillColor(Color{0, 0, 0, 0});
                    context.fill(Rect{0, 0, 1, 1});
                }
                context.drawGlyphs(run(words, at, color));
            };
            text(u"Hello", {5, 15}, Color::black());
            text(u"again", {50, 15}, Color{0, 0, 1, 1});
            context.saveState();
            context.clip(Rect{0, 20, 40, 20});
            text(u"Clipped words", {5, 35}, Color::black());
            context.restoreState();
            text(u"Whole again", {5, 50}, Color{1, 0, 0, 1});
            context.saveState();
            context.translate(30, 0);
            text(u"Moved", {5, 65}, Color::black());
            context.restoreState();
            context.setFillColor(Color{0, 1, 0, 1});
            context.fill(Rect{0, 70, 100, 12});
            text(u"Over it", {5, 80}, Color::black());
            context.setAlpha(0.5);
            context.beginTransparencyLayer();
            text(u"Layered", {5, 95}, Color::black());
            context.endTransparencyLayer();
        }
        EXPECT_FALSE(painter.hasClipping());
        EXPECT_TRUE(painter.transform().isIdentity());
        EXPECT_EQ(painter.pen().color(), QColor(Qt::green));
    };
    QImage together = canvas(), alone = canvas();
    draw(together, false);
    draw(alone, true);
    EXPECT_TRUE(together == alone);
    const auto inked = [&](int x0, int y0, int x1, int y1) {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) count += together.pixelColor(x, y).lightness() < 160;
        return count;
    };
    EXPECT_GT(inked(0, 22, 40, 40), 10);    // the clipped run inside its clip
    EXPECT_EQ(inked(42, 22, 100, 40), 0);   // and none of it beyond
    EXPECT_GT(inked(60, 40, 100, 55), 10);  // the next run whole again
    EXPECT_GT(inked(30, 55, 40, 68), 3);    // the moved run starts 30 points on
}

TEST(QPainterContext, PathsAndTextInARowDrawAsEachInAContextOfItsOwn) {
    // Fills, strokes and text share one painter state while the clip stays: each must still get
    // its own transform, pen, brush and dashes, and a new clip its own state. Each step sets up
    // what it needs and puts it back, so drawing each in a context of its own is the reference.
    ensureQtApplication();
    const Font font = Font::system(12, FontWeight::regular, false, std::make_shared<DejaVuFontBackend>());
    const auto text = [&](GraphicsContext& c, std::u16string_view words, Point at) {
        std::vector<Glyph> glyphs(words.size());
        font.glyphs(words, glyphs.data());
        std::vector<Point> positions;
        for (std::size_t i = 0; i < words.size(); ++i) positions.push_back({at.x + 7.0 * static_cast<double>(i), at.y});
        c.drawGlyphs(GlyphRun{font, glyphs, positions, std::u16string(words), Color::black()});
    };
    Path zigzag;
    zigzag.moveTo({5, 40});
    zigzag.lineTo({30, 30});
    zigzag.lineTo({55, 40});
    zigzag.lineTo({80, 30});
    const std::vector<std::function<void(GraphicsContext&)>> steps = {
        [](GraphicsContext& c) {
            c.setFillColor(Color{0, 0, 1, 1});
            c.fill(Rect{5, 5, 30, 15});
        },
        [&](GraphicsContext& c) {
            text(c, u"Box", {40, 17});
        },
        [&](GraphicsContext& c) {
            c.saveState();
            c.setStrokeColor(Color{1, 0, 0, 1});
            c.setLineWidth(3);
            c.setLineDash(0, {6, 3});
            c.stroke(zigzag);
            c.restoreState();
        },
        [&](GraphicsContext& c) {
            c.saveState();
            c.translate(10, 20);
            c.scale(1.5, 1.5);
            c.setStrokeColor(Color{0, 0.5, 0, 1});
            c.setLineWidth(1);
            c.stroke(zigzag);
            text(c, u"Moved", {5, 50});
            c.restoreState();
        },
        [](GraphicsContext& c) {
            c.saveState();
            c.clip(Rect{0, 70, 50, 30});
            c.setFillColor(Color{1, 0.5, 0, 1});
            c.fill(Rect{0, 60, 100, 40});
            c.restoreState();
        },
        [](GraphicsContext& c) {
            c.setFillColor(Color{0.5, 0, 0.5, 0.5});
            c.fill(Rect{40, 80, 50, 15});
        },
        [&](GraphicsContext& c) {
            text(c, u"Last", {55, 92});
        },
        [&](GraphicsContext& c) {
            // The first zigzag again in another colour: the same outline, the new colour.
            c.saveState();
            c.setStrokeColor(Color{0, 0, 1, 1});
            c.setLineWidth(3);
            c.setLineDash(0, {6, 3});
            c.stroke(zigzag);
            c.restoreState();
        },
    };
    QImage together = canvas(), alone = canvas();
    {
        QPainter painter(&together);
        painter.setPen(Qt::green);
        {
            QPainterContext context(painter, 100, true);
            for (const auto& step : steps) step(context);
        }
        EXPECT_FALSE(painter.hasClipping());
        EXPECT_TRUE(painter.transform().isIdentity());
        EXPECT_EQ(painter.pen().color(), QColor(Qt::green));
    }
    {
        QPainter painter(&alone);
        for (const auto& step : steps) {
            QPainterContext context(painter, 100, true);
            step(context);
        }
    }
    EXPECT_TRUE(together == alone);
    EXPECT_EQ(together.pixelColor(20, 12), QColor(0, 0, 255));
    EXPECT_EQ(together.pixelColor(70, 75), QColor(Qt::white)) << "the clip ended with its state";
    EXPECT_NE(together.pixelColor(20, 75), QColor(Qt::white));
    // The moved zigzag's corner (30, 30) lands at (55, 65).
    bool green = false;
    for (int y = 63; y <= 67; ++y)
        for (int x = 53; x <= 57; ++x) {
            const QColor c = together.pixelColor(x, y);
            green |= c.green() > c.red() + 40 && c.green() > c.blue() + 40;
        }
    EXPECT_TRUE(green) << "the stroke takes the transform set for it";
    const QColor dash = together.pixelColor(7, 39);
    EXPECT_GT(dash.blue(), dash.red() + 100) << "the zigzag drawn again in blue";
}

TEST(QPainterContext, UnflippedContextsCountFromTheBottomAndKeepPicturesUpright) {
    ensureQtApplication();
    QImage image = canvas();
    {
        QPainter painter(&image);
        QPainterContext context(painter, 100, false);
        context.setFillColor(Color{1, 0, 0, 1});
        context.fill(Rect{0, 0, 20, 10});                       // the bottom-left corner
        Image picture{1, 2, {0, 255, 0, 255, 0, 0, 255, 255}};  // green above blue
        context.drawImage(picture, Rect{50, 50, 10, 20});
        context.clip(Rect{80, 0, 20, 20});
        context.setStrokeColor(Color{0, 0, 0, 1});
        context.setLineWidth(6);
        Path across;
        across.moveTo({0, 10});
        across.lineTo({100, 10});
        context.stroke(across);
    }
    EXPECT_EQ(image.pixelColor(5, 95), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::white));
    EXPECT_GT(image.pixelColor(55, 33).green(), 200);  // top half of the picture, 50..70 from the bottom
    EXPECT_GT(image.pixelColor(55, 47).blue(), 200);
    EXPECT_LT(image.pixelColor(90, 90).red(), 50);           // the stroke inside the clip
    EXPECT_EQ(image.pixelColor(40, 90), QColor(Qt::white));  // and nothing outside it
}

}  // namespace
}  // namespace tovu::ui
