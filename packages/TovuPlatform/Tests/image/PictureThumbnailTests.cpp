/*
 * Checks thumbnails, picture headers and PNG encoding on files that ffmpeg and exiftool write into
 * a temporary directory per test. A hook on libvips's object construction records loader nicknames
 * in one list shared by the process, so a test can assert both the decoded result and which
 * decoder was involved. traceLoaders() has to come before the calls under test: it installs the
 * hook once and empties the list, and the counts read later cover what was built since.
 */
#include "TovuPlatform/image/PictureThumbnail.h"

#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tovu::platform {
namespace {

using tovu::testing::ffmpeg;
namespace fs = std::filesystem;

// The nickname of every libvips loader built in this process, as it is built.
std::vector<std::string>& builtLoaders() {
    // Allocated once and never deleted, so the list still exists if a loader is built while static
    // objects are being destroyed at exit.
    static auto* loaders = new std::vector<std::string>();
    return *loaders;
}

// Called for postbuild emissions of any libvips object, as the hook is not tied to one instance.
// values[0] is the emitting object; images and operations that are not loaders go unrecorded.
gboolean recordLoader(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
    if (count > 0 && G_VALUE_HOLDS_OBJECT(&values[0])) {
        GObject* object = G_OBJECT(g_value_get_object(&values[0]));
        if (object != nullptr && VIPS_IS_FOREIGN_LOAD(object)) {
            builtLoaders().push_back(VIPS_OBJECT_GET_CLASS(object)->nickname);
        }
    }
    // GLib removes an emission hook that returns FALSE, so TRUE keeps the recording going after
    // the first object.
    return TRUE;
}

// The hook is added in the initialiser of a static, so however many tests call this, a loader is
// recorded once and not once per call.
void traceLoaders() {
    static const bool installed = [] {
        // The signal exists once libvips's object class is made, which a test run on its own has
        // not done before its first thumbnail; the class is kept for the process.
        if (VIPS_INIT("tovu-tests") != 0) ADD_FAILURE() << "libvips did not start";
        g_type_class_ref(VIPS_TYPE_OBJECT);
        const guint postbuild = g_signal_lookup("postbuild", VIPS_TYPE_OBJECT);
        EXPECT_NE(postbuild, 0u);
        g_signal_add_emission_hook(postbuild, 0, recordLoader, nullptr, nullptr);
        return true;
    }();
    (void)installed;
    // Runs on every call, not just the first, so loaders built by an earlier test in the same
    // process do not count in this one.
    builtLoaders().clear();
}

// The ASSERT lines leave only this helper, so a test goes on to its next picture after a fatal
// mismatch here.
void expectColour(const std::optional<Image>& image, int width, int height, int red, int green, int blue) {
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, width);
    EXPECT_EQ(image->height, height);
    // Four bytes a pixel without row padding: 20x10 must hold 800 bytes. A mismatch is fatal
    // because the pixel reads below rely on the size.
    ASSERT_EQ(image->rgba.size(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // Two opposite corners and the middle; for 20x10 these are (0,0), (19,9) and (10,5).
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{width - 1, height - 1}, std::pair{width / 2, height / 2}}) {
        const std::uint8_t* pixel = image->pixel(x, y);
        // The margin of 24 accepts 231 to 255 for a full channel and 0 to 24 for an empty one,
        // which leaves room for colour conversion and scaling. Alpha has no margin.
        EXPECT_NEAR(pixel[0], red, 24) << x << "," << y;
        EXPECT_NEAR(pixel[1], green, 24) << x << "," << y;
        EXPECT_NEAR(pixel[2], blue, 24) << x << "," << y;
        EXPECT_EQ(pixel[3], 255) << x << "," << y;
    }
}

// BMP and ICO, which only ImageMagick's loader reads in this libvips, are decoded without it;
// the untrusted loaders cannot run at all; a PNG under a .bmp name is still read, by libvips.
TEST(PictureThumbnailTests, BmpAndIcoAreThumbnailedWithoutAnUntrustedLoader) {
    testing::TemporaryDirectory folder;
    ffmpeg("-f lavfi -i color=c=red:s=40x20 -frames:v 1", folder / "red.bmp");
    // An icon can hold its picture as a BMP or as a PNG; these two files cover both.
    ffmpeg("-f lavfi -i color=c=blue:s=32x16 -frames:v 1 -pix_fmt bgra -c:v bmp", folder / "blue.ico");
    ffmpeg("-f lavfi -i color=c=lime:s=16x32 -frames:v 1 -pix_fmt rgba -c:v png", folder / "lime.ico");
    ffmpeg("-f lavfi -i color=c=yellow:s=30x30 -frames:v 1", folder / "png.png");
    // Name and content disagree in both directions, PNG bytes under .bmp and BMP bytes under .png,
    // so choosing a decoder by extension would fail one of them.
    fs::copy_file(folder / "png.png", folder / "renamed.bmp");
    fs::copy_file(folder / "red.bmp", folder / "bmp named.png");
    traceLoaders();

    // The second argument bounds the longer side and the other follows: 40x20 at 20 gives 20x10,
    // and the tall 16x32 at 16 gives 8x16.
    expectColour(pictureThumbnail(folder / "red.bmp", 20), 20, 10, 255, 0, 0);
    expectColour(pictureThumbnail(folder / "blue.ico", 16), 16, 8, 0, 0, 255);
    expectColour(pictureThumbnail(folder / "lime.ico", 16), 8, 16, 0, 255, 0);
    expectColour(pictureThumbnail(folder / "bmp named.png", 40), 40, 20, 255, 0, 0);
    expectColour(pictureThumbnail(folder / "renamed.bmp", 15), 15, 15, 255, 255, 0);
    // Loading from a file and from memory are separate libvips operations with separate nicknames,
    // so both are counted.
    EXPECT_EQ(std::count(builtLoaders().begin(), builtLoaders().end(), "magickload"), 0);
    EXPECT_EQ(std::count(builtLoaders().begin(), builtLoaders().end(), "magickload_buffer"), 0);
    // Proves that the recording works: if the hook never ran, the two zero counts above would hold
    // as well.
    EXPECT_NE(std::count(builtLoaders().begin(), builtLoaders().end(), "pngload"), 0);
    const GType magick = vips_type_find("VipsOperation", "magickload");
    // The type is 0 when libvips has no such loader, and then there is no flag to look at.
    if (magick != 0) {
        const auto* operation = VIPS_OPERATION_CLASS(g_type_class_ref(magick));
        EXPECT_NE(operation->flags & VIPS_OPERATION_BLOCKED, 0) << "ImageMagick's loader is not blocked";
    }

    // Blocked for the process: libvips itself no longer opens a BMP.
    VipsImage* opened = vips_image_new_from_file((folder / "red.bmp").c_str(), nullptr);
    EXPECT_EQ(opened, nullptr);
    if (opened != nullptr) g_object_unref(opened);
    // The refused open leaves its message in libvips's error buffer, where it would be mixed into
    // the text of a later error.
    vips_error_clear();
    EXPECT_EQ(std::count(builtLoaders().begin(), builtLoaders().end(), "magickload"), 0);

    // Damaged or cut files of either kind are no picture, and nothing else.
    const auto bmp = testing::readFile(folder / "red.bmp");
    // The first 40 bytes end inside the BMP's headers, which take 54 bytes (14 for the file, 40
    // for the picture), so no pixel is left.
    testing::writeFile(folder / "cut.bmp", bmp.substr(0, 40));
    // The length is passed because the data begins with a zero byte, at which a plain C string
    // would already end.
    testing::writeFile(folder / "header.ico", std::string("\0\0\1\0\1\0", 6));
    EXPECT_FALSE(pictureThumbnail(folder / "cut.bmp", 20));
    EXPECT_FALSE(pictureThumbnail(folder / "header.ico", 20));
}

// Edits a file's metadata in place, without the backup copy exiftool otherwise leaves beside it.
// The arguments reach the shell unquoted so that one string can carry several options; the path
// stands in single quotes and must not contain one.
void exiftool(const std::string& arguments, const fs::path& file) {
    const std::string command = "exiftool -q -overwrite_original " + arguments + " '" + file.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Headers as ImageIO would read them: the orientation turns the size, a stated resolution is
// kept per side, a file that states none has none; files and their bytes agree.
TEST(PicturePropertiesTests, readOrientationSizeAndResolution) {
    testing::TemporaryDirectory folder;
    ffmpeg("-f lavfi -i color=c=red:s=4000x3000 -frames:v 1", folder / "turned.jpg");
    // The # makes exiftool take 6 as the raw value instead of a printed name. Orientation 6 means
    // a quarter turn, so the stored 4000x3000 is 3000x4000 upright.
    exiftool("-Orientation#=6 -XResolution=72 -YResolution=72 -ResolutionUnit=inches", folder / "turned.jpg");
    ffmpeg("-f lavfi -i color=c=blue:s=1000x500 -frames:v 1", folder / "fine.png");
    exiftool("-XResolution=144 -YResolution=144 -ResolutionUnit=inches", folder / "fine.png");
    ffmpeg("-f lavfi -i color=c=lime:s=60x40 -frames:v 1", folder / "plain.png");
    ffmpeg("-f lavfi -i color=c=red:s=40x20 -frames:v 1", folder / "red.bmp");
    ffmpeg("-f lavfi -i color=c=blue:s=32x16 -frames:v 1 -pix_fmt bgra -c:v bmp", folder / "blue.ico");
    fs::copy_file(folder / "red.bmp", folder / "bmp named.png");
    testing::writeFile(folder / "text.png", "not a picture");

    // The expected size is the one after the orientation is applied. An empty dpi means that the
    // file states no resolution; otherwise the one value holds for both directions.
    struct Case {
        std::string file;
        int uprightWidth, uprightHeight, orientation;
        std::optional<double> dpi;
    };
    const Case cases[] = {
        {"turned.jpg", 3000, 4000, 6, 72},      {"fine.png", 1000, 500, 1, 144},
        {"plain.png", 60, 40, 1, std::nullopt}, {"red.bmp", 40, 20, 1, std::nullopt},
        {"blue.ico", 32, 16, 1, std::nullopt},  {"bmp named.png", 40, 20, 1, std::nullopt},
    };
    traceLoaders();
    for (const auto& c : cases) {
        // The first result comes from the path, the second from the bytes. The string from
        // readFile is a temporary that outlives the call, so the view stays valid while it is
        // read.
        for (const auto& properties : {pictureProperties(folder / c.file),
                                       pictureProperties(std::string_view(testing::readFile(folder / c.file)))}) {
            ASSERT_TRUE(properties) << c.file;
            EXPECT_EQ(properties->uprightWidth(), c.uprightWidth) << c.file;
            EXPECT_EQ(properties->uprightHeight(), c.uprightHeight) << c.file;
            EXPECT_EQ(properties->orientation, c.orientation) << c.file;
            if (c.dpi) {
                ASSERT_TRUE(properties->uprightHorizontalResolution()) << c.file;
                EXPECT_NEAR(*properties->uprightHorizontalResolution(), *c.dpi, 0.01) << c.file;
                EXPECT_NEAR(*properties->uprightVerticalResolution(), *c.dpi, 0.01) << c.file;
            } else {
                EXPECT_EQ(properties->uprightHorizontalResolution(), std::nullopt) << c.file;
            }
        }
    }
    // Text under a picture's name, the same text as bytes and a path without a file all give an
    // empty result, not an exception.
    EXPECT_FALSE(pictureProperties(folder / "text.png"));
    EXPECT_FALSE(pictureProperties(std::string_view("not a picture")));
    EXPECT_FALSE(pictureProperties(folder / "absent.png"));
    EXPECT_EQ(std::count(builtLoaders().begin(), builtLoaders().end(), "magickload_buffer"), 0);
    EXPECT_EQ(std::count(builtLoaders().begin(), builtLoaders().end(), "magickload"), 0);

    // The thumbnail of the turned photo stands upright, from the file and from its bytes.
    const auto bytes = testing::readFile(folder / "turned.jpg");
    // The bound applies to the upright size: 3000x4000 scaled by 0.4 gives 1200x1600.
    for (const auto& thumbnail :
         {pictureThumbnail(folder / "turned.jpg", 1600), pictureThumbnail(std::string_view(bytes), 1600)}) {
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(thumbnail->width, 1200);
        EXPECT_EQ(thumbnail->height, 1600);
    }
}

TEST(PicturePropertiesTests, bytesDecodeTheFirstFrameAndEncodeAsPng) {
    testing::TemporaryDirectory folder;
    // Two frames: red, then blue.
    ffmpeg(
        "-f lavfi -i color=c=red:s=20x10:d=0.2:r=10 -f lavfi -i color=c=blue:s=20x10:d=0.2:r=10 "
        "-filter_complex [0][1]concat=n=2:v=1 -loop 0",
        folder / "moving.gif");
    ffmpeg("-f lavfi -i color=c=red:s=40x20 -frames:v 1", folder / "red.bmp");
    traceLoaders();
    // The animation has one size throughout and turns from red to blue, so only the colour tells
    // which frame was decoded.
    expectColour(pictureThumbnail(std::string_view(testing::readFile(folder / "moving.gif")), 20), 20, 10, 255, 0, 0);
    expectColour(pictureThumbnail(std::string_view(testing::readFile(folder / "red.bmp")), 20), 20, 10, 255, 0, 0);
    // A bare GIF signature with nothing behind it, then no bytes at all.
    EXPECT_FALSE(pictureThumbnail(std::string_view("GIF89a"), 20));
    EXPECT_FALSE(pictureThumbnail(std::string_view(), 20));
    EXPECT_EQ(std::count(builtLoaders().begin(), builtLoaders().end(), "magickload_buffer"), 0);

    Image picture{3, 2, {}};
    // Red climbs from 0 to 200 in steps of 40, so no two pixels are equal and a swapped row or
    // column would show in the comparison below.
    for (int i = 0; i < 6; ++i) picture.rgba.insert(picture.rgba.end(), {std::uint8_t(40 * i), 20, 200, 128});
    const auto png = pngData(picture);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1a\n");
    // The bound equals the picture's width, so nothing is scaled and the bytes can be compared
    // exactly.
    const auto back = pictureThumbnail(std::string_view(*png), 3);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->rgba, picture.rgba);  // lossless, alpha kept
    // A 3x2 picture needs 24 bytes; a buffer of three is refused.
    EXPECT_FALSE(pngData(Image{3, 2, {1, 2, 3}}));
}

}  // namespace
}  // namespace tovu::platform
