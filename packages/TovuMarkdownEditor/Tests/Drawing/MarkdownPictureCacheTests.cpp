#include "TovuMarkdownEditor/Drawing/MarkdownPictureCache.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

std::shared_ptr<const platform::Image> decoded(int width, int height, std::uint8_t shade) {
    auto image = std::make_shared<platform::Image>();
    image->width = width;
    image->height = height;
    image->rgba.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, shade);
    return image;
}

TEST(MarkdownPictureCache, APictureIsConvertedOnceWhileItsSourceLives) {
    auto red = decoded(4, 3, 200);
    const ui::Image& first = MarkdownPictureCache::picture(red);
    EXPECT_EQ(first.width, 4);
    EXPECT_EQ(first.height, 3);
    EXPECT_EQ(first.rgba, red->rgba);
    EXPECT_EQ(&MarkdownPictureCache::picture(red), &first);  // the same conversion, not a copy

    // A source gone is never confused with a new one, even at the same address.
    red.reset();
    auto blue = decoded(2, 2, 50);
    const ui::Image& second = MarkdownPictureCache::picture(blue);
    EXPECT_EQ(second.rgba, blue->rgba);

    // A picture beyond the budget is converted each time and still drawn right.
    auto huge = decoded(4000, 4000, 7);
    const ui::Image& big = MarkdownPictureCache::picture(huge);
    EXPECT_EQ(big.width, 4000);
    EXPECT_EQ(big.rgba.size(), huge->rgba.size());
    EXPECT_EQ(MarkdownPictureCache::picture(blue).rgba, blue->rgba);
}

}  // namespace
}  // namespace tovu
