#include "TovuUI/Symbols/SymbolImages.h"

#include <gtest/gtest.h>

namespace tovu::ui {
namespace {

// The share of pixels the symbol covers, and whether every covered pixel has the colour.
struct Coverage {
    double share = 0;
    bool coloured = true;
};

Coverage coverageOf(const QImage& image, const QColor& color) {
    Coverage coverage;
    int covered = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 0) continue;
            ++covered;
            if (pixel.alpha() > 200 && (std::abs(pixel.red() - color.red()) > 2 || std::abs(pixel.green() - color.green()) > 2 ||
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
    for (const char* name : {"photo", "doc.richtext", "waveform", "film", "doc", "icloud.and.arrow.down"}) {
        ASSERT_TRUE(SymbolImages::contains(name)) << name;
        const QImage image = SymbolImages::image(name, QSize(48, 48), color, 2);
        ASSERT_FALSE(image.isNull()) << name;
        EXPECT_EQ(image.size(), QSize(48, 48));
        EXPECT_EQ(image.devicePixelRatio(), 2);
        const Coverage coverage = coverageOf(image, color);
        EXPECT_GT(coverage.share, 0.05) << name;
        EXPECT_LT(coverage.share, 0.6) << name;
        EXPECT_TRUE(coverage.coloured) << name;
    }
}

TEST(SymbolImages, UnknownNamesAndEmptySizesGiveNothing) {
    EXPECT_FALSE(SymbolImages::contains("star.fill"));
    EXPECT_TRUE(SymbolImages::image("star.fill", QSize(16, 16), Qt::black).isNull());
    EXPECT_TRUE(SymbolImages::image("doc", QSize(0, 16), Qt::black).isNull());
}

}  // namespace
}  // namespace tovu::ui
