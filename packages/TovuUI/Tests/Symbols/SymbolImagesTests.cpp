/*
 * Draws named symbols in two ways, as a QImage and as raw RGBA bytes, and checks their size, their
 * colour and how much of the picture they cover. The QImage test measures through coverageOf,
 * while the raw pixels are walked where they are tested. Both ask contains first, so a name that
 * is not known fails before anything is drawn. The last test holds the other side: an unknown name
 * or an empty size gives an empty picture.
 */
#include "TovuUI/Symbols/SymbolImages.h"

#include <gtest/gtest.h>

namespace tovu::ui {
namespace {

// The share of pixels the symbol covers, and whether every covered pixel has the colour.
struct Coverage {
    double share = 0;
    bool coloured = true;
};

// Expects an image with pixels: with none the share would be zero divided by zero, so the caller
// checks isNull first.
Coverage coverageOf(const QImage& image, const QColor& color) {
    Coverage coverage;
    int covered = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 0) continue;
            ++covered;
            // Faint edge pixels count as covered but are not held to the colour, since their
            // components are rounded too coarsely at low alpha; the others may differ by 2 in each
            // component.
            if (pixel.alpha() > 200 &&
                (std::abs(pixel.red() - color.red()) > 2 || std::abs(pixel.green() - color.green()) > 2 ||
                 std::abs(pixel.blue() - color.blue()) > 2)) {
                coverage.coloured = false;
            }
        }
    }
    coverage.share = static_cast<double>(covered) / (image.width() * image.height());
    return coverage;
}

TEST(SymbolImages, EveryKindSymbolIsDrawnInTheAskedColour) {
    const QColor color(200, 30, 90);
    for (const char* name : {"photo", "doc.richtext", "waveform", "film", "doc", "icloud.and.arrow.down",
                             "arrow.up.left.and.arrow.down.right", "chevron.left.forwardslash.chevron.right"}) {
        ASSERT_TRUE(SymbolImages::contains(name)) << name;
        const QImage image = SymbolImages::image(name, QSize(48, 48), color, 2);
        ASSERT_FALSE(image.isNull()) << name;
        // The size is in device pixels, so the ratio of 2 leaves it at 48 by 48.
        EXPECT_EQ(image.size(), QSize(48, 48));
        EXPECT_EQ(image.devicePixelRatio(), 2);
        const Coverage coverage = coverageOf(image, color);
        // Of 2304 pixels, at least 116 and at most 1382 must be covered, which rules out both a
        // blank picture and a filled square.
        EXPECT_GT(coverage.share, 0.05) << name;
        EXPECT_LT(coverage.share, 0.6) << name;
        EXPECT_TRUE(coverage.coloured) << name;
    }
}

TEST(SymbolImages, CalloutSymbolsComeAsPicturesInTheTint) {
    const Color tint{0.8, 0.1, 0.3, 1};
    for (const char* name : {"exclamationmark.triangle.fill", "bolt.fill", "xmark.circle", "ladybug",
                             "checkmark.circle", "flame.fill", "star.fill", "questionmark.circle", "list.bullet",
                             "quote.opening", "text.alignleft", "info.circle", "square.and.pencil"}) {
        ASSERT_TRUE(SymbolImages::contains(name)) << name;
        const Image image = SymbolImages::pixels(name, 34, tint);
        ASSERT_EQ(image.width, 34);
        ASSERT_EQ(image.height, 34);
        ASSERT_EQ(image.rgba.size(), 34u * 34u * 4u);
        int covered = 0;
        bool tinted = true;
        // Four bytes a pixel, alpha last. The tint in bytes is 0.8 * 255 = 204, 0.1 * 255 = 25.5
        // or about 26, and 0.3 * 255 = 76.5 or about 77.
        for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
            if (image.rgba[i + 3] == 0) continue;
            ++covered;
            // Not premultiplied: opaque enough pixels carry the tint's own components.
            if (image.rgba[i + 3] > 200 && (std::abs(image.rgba[i] - 204) > 2 || std::abs(image.rgba[i + 1] - 26) > 2 ||
                                            std::abs(image.rgba[i + 2] - 77) > 2))
                tinted = false;
        }
        EXPECT_GT(covered, 34 * 34 / 20) << name;
        EXPECT_TRUE(tinted) << name;
    }
}

TEST(SymbolImages, UnknownNamesAndEmptySizesGiveNothing) {
    EXPECT_FALSE(SymbolImages::contains("no.such.symbol"));
    EXPECT_TRUE(SymbolImages::image("no.such.symbol", QSize(16, 16), Qt::black).isNull());
    EXPECT_TRUE(SymbolImages::pixels("no.such.symbol", 16, Color::black()).rgba.empty());
    EXPECT_TRUE(SymbolImages::pixels("doc", 0, Color::black()).rgba.empty());
    EXPECT_TRUE(SymbolImages::image("doc", QSize(0, 16), Qt::black).isNull());
}

}  // namespace
}  // namespace tovu::ui
