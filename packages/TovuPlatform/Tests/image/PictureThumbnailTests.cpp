#include "TovuPlatform/image/PictureThumbnail.h"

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

namespace fs = std::filesystem;

// The nickname of every libvips loader built in this process, as it is built.
std::vector<std::string>& builtLoaders() {
    static auto* loaders = new std::vector<std::string>();
    return *loaders;
}

gboolean recordLoader(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
    if (count > 0 && G_VALUE_HOLDS_OBJECT(&values[0])) {
        GObject* object = G_OBJECT(g_value_get_object(&values[0]));
        if (object != nullptr && VIPS_IS_FOREIGN_LOAD(object)) {
            builtLoaders().push_back(VIPS_OBJECT_GET_CLASS(object)->nickname);
        }
    }
    return TRUE;
}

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
    builtLoaders().clear();
}

void ffmpeg(const std::string& arguments, const fs::path& output) {
    const std::string command = "ffmpeg -loglevel error -y " + arguments + " '" + output.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

void expectColour(const std::optional<Image>& image, int width, int height, int red, int green, int blue) {
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, width);
    EXPECT_EQ(image->height, height);
    ASSERT_EQ(image->rgba.size(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{width - 1, height - 1}, std::pair{width / 2, height / 2}}) {
        const std::uint8_t* pixel = image->pixel(x, y);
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
    ffmpeg("-f lavfi -i color=c=blue:s=32x16 -frames:v 1 -pix_fmt bgra -c:v bmp", folder / "blue.ico");
    ffmpeg("-f lavfi -i color=c=lime:s=16x32 -frames:v 1 -pix_fmt rgba -c:v png", folder / "lime.ico");
    ffmpeg("-f lavfi -i color=c=yellow:s=30x30 -frames:v 1", folder / "png.png");
    fs::copy_file(folder / "png.png", folder / "renamed.bmp");
    fs::copy_file(folder / "red.bmp", folder / "bmp named.png");
    traceLoaders();

    expectColour(pictureThumbnail(folder / "red.bmp", 20), 20, 10, 255, 0, 0);
    expectColour(pictureThumbnail(folder / "blue.ico", 16), 16, 8, 0, 0, 255);
    expectColour(pictureThumbnail(folder / "lime.ico", 16), 8, 16, 0, 255, 0);
    expectColour(pictureThumbnail(folder / "bmp named.png", 40), 40, 20, 255, 0, 0);
    expectColour(pictureThumbnail(folder / "renamed.bmp", 15), 15, 15, 255, 255, 0);
    EXPECT_EQ(std::count(builtLoaders().begin(), builtLoaders().end(), "magickload"), 0);
    EXPECT_EQ(std::count(builtLoaders().begin(), builtLoaders().end(), "magickload_buffer"), 0);
    EXPECT_NE(std::count(builtLoaders().begin(), builtLoaders().end(), "pngload"), 0);
    const GType magick = vips_type_find("VipsOperation", "magickload");
    if (magick != 0) {
        const auto* operation = VIPS_OPERATION_CLASS(g_type_class_ref(magick));
        EXPECT_NE(operation->flags & VIPS_OPERATION_BLOCKED, 0) << "ImageMagick's loader is not blocked";
    }

    // Blocked for the process: libvips itself no longer opens a BMP.
    VipsImage* opened = vips_image_new_from_file((folder / "red.bmp").c_str(), nullptr);
    EXPECT_EQ(opened, nullptr);
    if (opened != nullptr) g_object_unref(opened);
    vips_error_clear();
    EXPECT_EQ(std::count(builtLoaders().begin(), builtLoaders().end(), "magickload"), 0);

    // Damaged or cut files of either kind are no picture, and nothing else.
    const auto bmp = testing::readFile(folder / "red.bmp");
    testing::writeFile(folder / "cut.bmp", bmp.substr(0, 40));
    testing::writeFile(folder / "header.ico", std::string("\0\0\1\0\1\0", 6));
    EXPECT_FALSE(pictureThumbnail(folder / "cut.bmp", 20));
    EXPECT_FALSE(pictureThumbnail(folder / "header.ico", 20));
}

}  // namespace
}  // namespace tovu::platform
