/*
 * Draws a two-coloured picture with libvips and returns its encoded bytes, so that tests need no
 * picture files.
 */
#include "TestPictures.h"

#include <gtest/gtest.h>
#include <vips/vips8>

namespace tovu::testing {

std::string testPicture(int width, int height, const char* suffix, std::optional<int> orientation) {
    static const bool started = VIPS_INIT("tovu-tests") == 0;
    EXPECT_TRUE(started);
    auto left = vips::VImage::black(width / 2, height).new_from_image({220, 20, 20});
    // The right half takes the odd column: a width of 5 gives 2 red and 3 blue.
    auto right = vips::VImage::black(width - width / 2, height).new_from_image({20, 20, 220});
    auto image = left.join(right, VIPS_DIRECTION_HORIZONTAL)
                     .cast(VIPS_FORMAT_UCHAR)
                     .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    // Only the tag is set; the pixels stay unturned, leaving the turning to the reader.
    if (orientation) image.set(VIPS_META_ORIENTATION, *orientation);
    void* memory = nullptr;
    std::size_t size = 0;
    image.write_to_buffer(suffix, &memory, &size);
    std::string bytes(static_cast<const char*>(memory), size);
    g_free(memory);
    return bytes;
}

}  // namespace tovu::testing
