#include "TovuViews/Thumbnails/ThumbnailSquare.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

namespace tovu::ui {
namespace {

// A 2:1 picture, red on its left half and blue on its right.
std::shared_ptr<const platform::Image> halfAndHalf() {
    auto picture = std::make_shared<platform::Image>(platform::Image{40, 20, {}});
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x) {
            picture->rgba.insert(picture->rgba.end(), {static_cast<std::uint8_t>(x < 20 ? 255 : 0), 0,
                                                       static_cast<std::uint8_t>(x < 20 ? 0 : 255), 255});
        }
    }
    return picture;
}

// The square drawn at 40 points on a display of scale 2, over white.
QImage drawn(const ThumbnailSquareContent& content, Appearance appearance = Appearance(Appearance::Name::light)) {
    QImage image(80, 80, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    QPainter painter(&image);
    ThumbnailSquare::draw(painter, QPointF(0, 0), 40, content, appearance);
    return image;
}

bool isNear(const QColor& color, int red, int green, int blue) {
    return std::abs(color.red() - red) < 20 && std::abs(color.green() - green) < 20 &&
           std::abs(color.blue() - blue) < 20;
}

TEST(ThumbnailSquare, APhotoFillsTheSquareAndIsCroppedAtTheCorners) {
    const QImage image = drawn({halfAndHalf(), "photo", true});
    EXPECT_TRUE(isNear(image.pixelColor(20, 40), 255, 0, 0));
    EXPECT_TRUE(isNear(image.pixelColor(60, 40), 0, 0, 255));
    // Filling a square with a 2:1 picture leaves no background above or below it.
    EXPECT_TRUE(isNear(image.pixelColor(20, 6), 255, 0, 0));
    // The rounded corner is clipped: the white behind shows.
    EXPECT_TRUE(isNear(image.pixelColor(0, 0), 255, 255, 255));
}

TEST(ThumbnailSquare, APdfPictureFitsInsideWithTheFillShowingAround) {
    const QImage image = drawn({halfAndHalf(), "doc.richtext", false});
    EXPECT_TRUE(isNear(image.pixelColor(20, 40), 255, 0, 0));
    // Above the fitted picture lies the faint fill, a little darker than white.
    const QColor above = image.pixelColor(40, 8);
    EXPECT_LT(above.red(), 250);
    EXPECT_GT(above.red(), 225);
}

TEST(ThumbnailSquare, WithoutAPictureTheSymbolIsDrawnInTheMiddle) {
    const QImage light = drawn({nullptr, "waveform", false});
    const QImage dark = drawn({nullptr, "waveform", false}, Appearance(Appearance::Name::dark));
    int darkerThanFill = 0;
    for (int y = 24; y < 56; ++y) {
        for (int x = 24; x < 56; ++x) {
            darkerThanFill += light.pixelColor(x, y).red() < 200 ? 1 : 0;
        }
    }
    EXPECT_GT(darkerThanFill, 30);
    EXPECT_NE(light, dark);
    // Unknown symbols draw only the square.
    const QImage blank = drawn({nullptr, "no.such.symbol", false});
    EXPECT_TRUE(isNear(blank.pixelColor(40, 40), 242, 242, 242));
}

TEST(ThumbnailSquare, TheWidgetHasTheSquaresSizeAndRepaintsOnNewContent) {
    // Headless, also when the runner did not say so.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    char name[] = "ThumbnailSquareTests";
    char* arguments[] = {name, nullptr};
    int count = 1;
    QApplication application(count, arguments);
    ThumbnailSquareWidget widget(40);
    EXPECT_EQ(widget.size(), QSize(40, 40));
    widget.setContent({halfAndHalf(), "photo", true});
    const QImage grabbed = widget.grab().toImage();
    EXPECT_TRUE(isNear(grabbed.pixelColor(10, 20), 255, 0, 0));
    EXPECT_EQ(widget.content().symbolName, "photo");
}

}  // namespace
}  // namespace tovu::ui
