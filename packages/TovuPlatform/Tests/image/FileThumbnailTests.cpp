/*
 * Checks thumbnails made from pictures, PDFs and videos by building small files of one known
 * colour, asking for a size, and comparing the dimensions and one pixel near the middle. The
 * fixtures come from ffmpeg, cairo and plain text written into a temporary folder for each test.
 * Files that cannot be shown must give an empty result and not an error. The last test scales
 * pictures held in memory and needs no files.
 */
#include "TovuPlatform/image/FileThumbnail.h"

#include "TovuPlatform/image/PictureThumbnail.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdlib>
#include <string>

namespace tovu::platform {
namespace {

using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
namespace fs = std::filesystem;

using tovu::testing::ffmpeg;

// A PDF whose first page is `width` × `height` points, red, with a second blue page.
void writePdf(const fs::path& output, double width, double height) {
    // For a PDF surface cairo takes the size in points, and each cairo_show_page ends one page.
    cairo_surface_t* surface = cairo_pdf_surface_create(output.c_str(), width, height);
    cairo_t* context = cairo_create(surface);
    cairo_set_source_rgb(context, 1, 0, 0);
    cairo_paint(context);
    cairo_show_page(context);
    cairo_set_source_rgb(context, 0, 0, 1);
    cairo_paint(context);
    cairo_show_page(context);
    // The context holds a reference to the surface, so both must be released before cairo finishes
    // the PDF and it can be read back.
    cairo_destroy(context);
    cairo_surface_destroy(surface);
}

struct Colour {
    int red, green, blue, alpha;
};

::testing::AssertionResult isNear(const Image& image, int x, int y, Colour expected) {
    const std::uint8_t* pixel = image.pixel(x, y);
    const int channels[4] = {expected.red, expected.green, expected.blue, expected.alpha};
    for (int channel = 0; channel < 4; ++channel) {
        // The margin of 24 steps per channel leaves room for lossy coding and colour conversion,
        // and still tells the plain test colours apart.
        if (std::abs(pixel[channel] - channels[channel]) > 24) {
            return ::testing::AssertionFailure() << "pixel " << x << "," << y << " channel " << channel << " is "
                                                 << int(pixel[channel]) << ", not about " << channels[channel];
        }
    }
    return ::testing::AssertionSuccess();
}

void expectSize(const std::optional<Image>& image, int width, int height) {
    // Leaves the helper when there is no image, so the size checks below do not read an empty
    // optional.
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, width);
    EXPECT_EQ(image->height, height);
    EXPECT_EQ(image->rgba.size(), static_cast<std::size_t>(width * height * 4));
}

// The requested size bounds the longer side and the other follows in proportion: 400 x 300 at 64
// gives 64 x 48, and 90 x 300 at 80 gives 24 x 80. Smaller pictures are enlarged too, as with 1000
// x 750.
TEST(FileThumbnail, PicturesComeOutAtTheRequestedPixelSize) {
    TemporaryDirectory folder;
    ffmpeg("-f lavfi -i color=c=red:s=400x300 -frames:v 1", folder / "wide.png");
    // The upper-case extension checks that the file type is recognised whatever the case.
    ffmpeg("-f lavfi -i color=c=blue:s=90x300 -frames:v 1", folder / "tall.JPG");
    writeFile(
        folder / "shape.svg",
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50"><rect width="100" height="50" fill="#00ff00"/></svg>)");

    const auto wide = fileThumbnail(folder / "wide.png", 64);
    expectSize(wide, 64, 48);
    EXPECT_TRUE(isNear(*wide, 32, 24, {255, 0, 0, 255}));
    expectSize(fileThumbnail(folder / "wide.png", 1000), 1000, 750);
    const auto tall = fileThumbnail(folder / "tall.JPG", 80);
    expectSize(tall, 24, 80);
    EXPECT_TRUE(isNear(*tall, 12, 40, {0, 0, 255, 255}));
    const auto shape = fileThumbnail(folder / "shape.svg", 120);
    expectSize(shape, 120, 60);
    EXPECT_TRUE(isNear(*shape, 60, 30, {0, 255, 0, 255}));
}

TEST(FileThumbnail, APdfShowsItsFirstPageOnWhitePaper) {
    TemporaryDirectory folder;
    writePdf(folder / "wide.pdf", 200, 100);
    writePdf(folder / "tall.pdf", 100, 300);
    const auto wide = fileThumbnail(folder / "wide.pdf", 128);
    expectSize(wide, 128, 64);
    // The second page is blue, so red shows that the first page was drawn.
    EXPECT_TRUE(isNear(*wide, 64, 32, {255, 0, 0, 255}));
    expectSize(fileThumbnail(folder / "tall.pdf", 90), 30, 90);
}

TEST(FileThumbnail, AVideoShowsAnEarlyFrame) {
    TemporaryDirectory folder;
    ffmpeg("-f lavfi -i color=c=yellow:s=320x240:d=3 -pix_fmt yuv420p", folder / "clip.mp4");
    const auto clip = fileThumbnail(folder / "clip.mp4", 64);
    expectSize(clip, 64, 48);
    EXPECT_TRUE(isNear(*clip, 32, 24, {255, 255, 0, 255}));
}

TEST(FileThumbnail, OtherFilesAndDamagedOnesHaveNone) {
    TemporaryDirectory folder;
    ffmpeg("-f lavfi -i sine=frequency=440:duration=1", folder / "tone.wav");
    writeFile(folder / "notes.txt", "text");
    writeFile(folder / "broken.png", "not a picture");
    writeFile(folder / "broken.pdf", "%PDF-1.4 nothing more");
    writeFile(folder / "broken.mp4", "not a video");
    writeFile(folder / "noextension", "text");
    // These cover sound without a picture, types that have no thumbnail, contents that do not
    // match their extension, and a file that does not exist.
    for (const char* name :
         {"tone.wav", "notes.txt", "broken.png", "broken.pdf", "broken.mp4", "noextension", "missing.png"}) {
        EXPECT_FALSE(fileThumbnail(folder / name, 64)) << name;
    }
    // The picture itself is good, so only the requested size of 0 can be the reason for the empty
    // result.
    ffmpeg("-f lavfi -i color=c=red:s=40x30 -frames:v 1", folder / "small.png");
    EXPECT_FALSE(fileThumbnail(folder / "small.png", 0));
}

TEST(FileThumbnail, ScalingAPictureInMemoryKeepsItsColoursAndAlpha) {
    // Eight pixels of four bytes fill the 4 x 2 picture with 32 bytes, the amount its dimensions
    // call for.
    Image picture{4, 2, {}};
    for (int pixel = 0; pixel < 8; ++pixel) {
        picture.rgba.insert(picture.rgba.end(), {10, 200, 30, 128});
    }
    const auto scaled = scaledToFit(picture, 8);
    expectSize(scaled, 8, 4);
    EXPECT_TRUE(isNear(*scaled, 4, 2, {10, 200, 30, 128}));
    // Three bytes cannot hold 4 x 2 pixels, so the mismatch is refused before the buffer is read
    // as a picture.
    EXPECT_FALSE(scaledToFit(Image{4, 2, {1, 2, 3}}, 8));
    // In proportion the height would be 0.01, so it is held at 1 to keep the picture from
    // vanishing. A side that is already 0 stays 0.
    EXPECT_EQ(fittedSize(1000, 1, 10).height, 1);
    EXPECT_EQ(fittedSize(0, 10, 10).width, 0);
}

}  // namespace
}  // namespace tovu::platform
