/*
 * Checks that a picture split into runs draws exactly as Qt draws the whole picture. PixelRuns is
 * made from a premultiplied image and the pixel value of its plain surface; it keeps spans for
 * each row, which blendOnto or a QPainterContext then puts on a target. The tests first check the
 * spans themselves, then compare the results pixel for pixel with QPainter::drawImage, under
 * varied origins, clips, alphas and densities. Pictures and backgrounds come from seeded
 * generators, so the two sides of a comparison start from equal pixels.
 */
#include "TovuUI/Graphics/PixelRuns.h"

#include "../QtTestApplication.h"

#include "TovuUI/Graphics/QPainterContext.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>

namespace tovu::ui {
namespace {

using ui::testing::ensureQtApplication;

constexpr QRgb plain = 0x0d000000;  // black at 5 %, premultiplied

// A card-like picture: clear corners, a translucent plain surface, antialiased-looking edges, marks
// of every alpha, and plain gaps of every length between marks (short ones stay with the marks).
QImage picture(int width, int height, unsigned seed) {
    // The seed alone decides the random colours, so the same size and seed give the same picture
    // again.
    std::mt19937 random(seed);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const bool corner = (x < 3 || x >= width - 3) && (y < 3 || y >= height - 3);
            const bool edge = x == 3 || x == width - 4 || y == 0 || y == height - 1;
            // The first part marks blocks of 5 by 3 pixels along diagonals. The second, on the
            // middle row, makes marks that grow as x does: 11 to 12, then 22 to 25, then 33 to 38,
            // with plain gaps of other lengths between them.
            const bool mark = (x / 5 + y / 3) % 7 == 0 || (y == height / 2 && x % 11 < x % 13);
            if (corner) {
                line[x] = 0;
            } else if (edge || mark) {
                const int alpha = static_cast<int>(random() % 256);
                // Premultiplying keeps each channel at or below the alpha, as the image format
                // requires.
                line[x] = qPremultiply(qRgba(static_cast<int>(random() % 256), static_cast<int>(random() % 256),
                                             static_cast<int>(random() % 256), alpha));
            } else {
                line[x] = plain;
            }
        }
    }
    return image;
}

// Makes a page of 90 by 70 random pixels. For RGB32 they are opaque, so the conversion at the end
// loses nothing; otherwise their alpha is 200, which lets the tests blend onto a translucent
// target.
QImage background(QImage::Format format, unsigned seed) {
    std::mt19937 random(seed);
    QImage image(90, 70, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            reinterpret_cast<QRgb*>(image.scanLine(y))[x] =
                qPremultiply(qRgba(static_cast<int>(random() % 256), static_cast<int>(random() % 256),
                                   static_cast<int>(random() % 256), format == QImage::Format_RGB32 ? 255 : 200));
    return format == QImage::Format_RGB32 ? image.convertToFormat(format) : image;
}

// Compares the raw 32-bit values, alpha byte included, so a rounding difference of 1 in one
// channel counts. Both images need 32 bits a pixel, and b must be at least as large as a.
int differingPixels(const QImage& a, const QImage& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += reinterpret_cast<const QRgb*>(a.constScanLine(y))[x] !=
                     reinterpret_cast<const QRgb*>(b.constScanLine(y))[x];
    return count;
}

TEST(PixelRuns, RunsCoverEveryPixelThatIsNotClearOnceAndPlainOnesOnlyWhereThePictureIsPlain) {
    const QImage image = picture(67, 29, 1);
    const PixelRuns runs(image, plain);
    ASSERT_TRUE(runs.hasRuns());
    std::size_t plainPixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        std::vector<int> covered(static_cast<std::size_t>(image.width()));
        // The end of the previous run. A run that starts before it would overlap that run and
        // blend some pixels twice.
        int last = 0;
        for (const auto& run : runs.row(y)) {
            EXPECT_GE(run.x, last) << "row " << y << ": runs in order, apart";
            EXPECT_GT(run.length, 0);
            last = run.x + run.length;
            for (int x = run.x; x < run.x + run.length; ++x) {
                ++covered[static_cast<std::size_t>(x)];
                if (run.kind == PixelRuns::Kind::plain) {
                    EXPECT_EQ(line[x], plain) << x << "," << y;
                    ++plainPixels;
                }
            }
        }
        EXPECT_LE(last, image.width());
        for (int x = 0; x < image.width(); ++x) {
            // A pixel that is not clear must be in exactly one run: with none it would be missing,
            // with two it would be blended twice.
            if (line[x] != 0) {
                EXPECT_EQ(covered[static_cast<std::size_t>(x)], 1) << x << "," << y;
            }
        }
    }
    // The picture has 67 * 29 = 1943 pixels, so more than 647 must be in plain runs. Without this,
    // runs that never use the plain kind would pass.
    EXPECT_GT(plainPixels, static_cast<std::size_t>(image.width() * image.height() / 3));
    // A picture in another format keeps no runs, and so draws nothing by itself.
    EXPECT_FALSE(PixelRuns(image.convertToFormat(QImage::Format_ARGB32), plain).hasRuns());
}

TEST(PixelRuns, BlendingTheRunsGivesQtsBlendOfTheWholePicture) {
    ensureQtApplication();
    const QImage image = picture(67, 29, 2);
    const PixelRuns runs(image, plain);
    // The surface of the picture is not 0, so here it is not recognised as plain and is blended
    // like the marks. The result has to be the same.
    const PixelRuns nothingPlain(image, 0);
    // The cases cut the picture at the edges of the 90 by 70 target. From (40, 50) it would reach
    // (107, 79), and from x 95 it lies wholly outside, where nothing may be written.
    struct Case {
        const char* name;
        QImage::Format format;
        QPoint origin;
        QRect clip;
    } cases[] = {
        {"inside", QImage::Format_ARGB32_Premultiplied, {5, 3}, {0, 0, 90, 70}},
        {"at the origin, RGB32", QImage::Format_RGB32, {0, 0}, {0, 0, 90, 70}},
        {"past the top left", QImage::Format_ARGB32_Premultiplied, {-9, -4}, {0, 0, 90, 70}},
        {"past the bottom right", QImage::Format_RGB32, {40, 50}, {0, 0, 90, 70}},
        {"clipped inside", QImage::Format_ARGB32_Premultiplied, {7, 11}, {20, 15, 31, 9}},
        {"clip past the target", QImage::Format_ARGB32_Premultiplied, {7, 11}, {-5, -5, 200, 30}},
        {"outside", QImage::Format_ARGB32_Premultiplied, {95, 2}, {0, 0, 90, 70}},
    };
    for (const auto& c : cases) {
        QImage expected = background(c.format, 3);
        {
            // The inner block ends the painter before the image is read and compared.
            QPainter painter(&expected);
            painter.setClipRect(c.clip);
            painter.drawImage(c.origin, image);
        }
        for (const PixelRuns* pixels : {&runs, &nothingPlain}) {
            // The same seed as for the expected image, so both blends start from equal pixels.
            QImage blended = background(c.format, 3);
            pixels->blendOnto(blended, c.origin, c.clip);
            EXPECT_EQ(differingPixels(blended, expected), 0) << c.name << (pixels == &runs ? "" : ", nothing plain");
        }
    }
}

TEST(PixelRuns, APlainSurfaceOfEveryAlphaBlendsOverEveryChannelValueAsQtBlendsIt) {
    ensureQtApplication();
    // Every value in every channel, premultiplied and not: row 0 is grey i at alpha i, row 1 opaque
    // with three different values, row 2 alpha i with values past it (which Qt blends all the same).
    QImage target(256, 3, QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<QRgb>(i);
        reinterpret_cast<QRgb*>(target.scanLine(0))[i] = v << 24 | v << 16 | v << 8 | v;
        // At i = 100 this gives red 100, green 155 and blue 700 % 256 = 188, so a mix-up of
        // channels would show.
        reinterpret_cast<QRgb*>(target.scanLine(1))[i] = 0xff000000u | v << 16 | (255 - v) << 8 | (v * 7 % 256);
        reinterpret_cast<QRgb*>(target.scanLine(2))[i] = v << 24 | (255 - v) << 16 | (v * 3 % 256) << 8 | 255;
    }
    // Alpha 0 is left out: the surface would be clear, and clear pixels need no run.
    for (int alpha = 1; alpha < 256; ++alpha) {
        // A surface colour of each alpha, plain over whole rows (so every pixel blends as the plain
        // colour, the first few on their own up to the target's alignment).
        const QRgb surface = qPremultiply(qRgba(40, 200, 120, alpha));
        QImage image(256, 3, QImage::Format_ARGB32_Premultiplied);
        // This fill takes the number as the stored pixel value, so the colour, already
        // premultiplied, is not changed again.
        image.fill(surface);
        const PixelRuns runs(image, surface);
        // The comparison below tests the plain blend only if the whole row is a single plain run,
        // so this is made certain first.
        ASSERT_EQ(runs.row(0).size(), 1u);
        ASSERT_EQ(runs.row(0)[0].kind, PixelRuns::Kind::plain);
        QImage expected = target.copy(), blended = target.copy();
        {
            QPainter painter(&expected);
            painter.drawImage(QPoint(0, 0), image);
        }
        runs.blendOnto(blended, {0, 0}, blended.rect());
        EXPECT_EQ(differingPixels(blended, expected), 0) << "alpha " << alpha;
    }
}

// Draws the picture through a context twice onto one background: by its runs, and as a whole image.
struct Drawn {
    QImage runs, whole;
};
Drawn drawBoth(const QImage& image, double density, const std::function<void(QPainterContext&)>& setUp, Point origin) {
    Drawn drawn;
    for (int pass = 0; pass < 2; ++pass) {
        // Both passes start from the same seeded page, so a difference between them comes from the
        // drawing alone.
        QImage page = background(QImage::Format_ARGB32_Premultiplied, 4);
        page.setDevicePixelRatio(density);
        {
            QPainter painter(&page);
            // The context is given the page's height in points, which is its pixel height divided
            // by the density.
            QPainterContext context(painter, page.height() / density);
            setUp(context);
            QImage scaled = image;
            // With the density of the page, one pixel of the picture falls on one pixel of the
            // page. It is set before the runs are made, as they are built from this image.
            scaled.setDevicePixelRatio(density);
            if (pass == 0)
                context.drawPixels(PixelRuns(scaled, plain), origin);
            else
                context.drawPixels(scaled, origin);
        }
        (pass == 0 ? drawn.runs : drawn.whole) = page;
    }
    return drawn;
}

TEST(PixelRuns, AContextDrawsTheRunsAsItDrawsThePictureUnderClipsDensityAndAlpha) {
    ensureQtApplication();
    const QImage image = picture(41, 23, 5);
    // At density 2 the origin (4.5, 6) is pixel (9, 12), so the picture still lies on whole pixels
    // although the point does not.
    struct Case {
        const char* name;
        double density;
        Point origin;
        std::function<void(QPainterContext&)> setUp;
    } cases[] = {
        {"plain", 1, {4, 6}, [](QPainterContext&) {}},
        {"translated", 1, {1, 2}, [](QPainterContext& c) { c.translate(13, 9); }},
        {"a rectangle clip between pixels", 1, {4, 6}, [](QPainterContext& c) { c.clip(Rect(10.4, 8.6, 20.2, 15.5)); }},
        {"two rectangle clips",
         1,
         {4, 6},
         [](QPainterContext& c) {
             // Together the two clips leave the overlap from (12, 10) to (30, 25), so the runs
             // must respect both and not just the last one.
             c.clip(Rect(0, 0, 30, 25));
             c.clip(Rect(12, 10, 40, 40));
         }},
        {"a round clip",
         1,
         {4, 6},
         [](QPainterContext& c) {
             // An oval clip is not a rectangle, so it cannot be passed on as one pixel rectangle
             // like those of the other cases.
             Path oval;
             oval.addEllipse(Rect(5, 5, 35, 20));
             c.clip(oval);
         }},
        {"faded", 1, {4, 6}, [](QPainterContext& c) { c.setAlpha(0.5); }},
        {"double density", 2, {4.5, 6}, [](QPainterContext& c) { c.clip(Rect(6, 7, 14, 9)); }},
    };
    for (const auto& c : cases) {
        const Drawn drawn = drawBoth(image, c.density, c.setUp, c.origin);
        EXPECT_EQ(differingPixels(drawn.runs, drawn.whole), 0) << c.name;
        // Guards against two passes that agree because neither draws: more than 50 pixels must
        // differ from the bare page.
        EXPECT_GT(differingPixels(drawn.runs, background(QImage::Format_ARGB32_Premultiplied, 4)), 50) << c.name;
    }
}

}  // namespace
}  // namespace tovu::ui
