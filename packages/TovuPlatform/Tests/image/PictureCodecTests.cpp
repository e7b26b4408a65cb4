/*
 * Checks reading picture headers, decoding to an upright bounded frame, and encoding to JPEG and
 * PNG. Fixtures are mostly made with libvips in memory as a red half beside a blue half, so a
 * wrong turn shows up in the colours. The bytes then go through PictureCodec, either directly or
 * from a file, and the results are compared with tables of expected values. Encoded output is read
 * back through PictureCodec and also opened with libvips itself to look for leftover metadata.
 */
#include "TovuPlatform/image/PictureCodec.h"

#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <zlib.h>
#include <vips/vips8>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tovu::platform {
namespace {

namespace fs = std::filesystem;

void startVipsForFixtures() {
    // A static local runs VIPS_INIT once per process, however many tests call this. Tests that use
    // libvips directly call it first, since the library must be started before its images are
    // made.
    static const bool started = VIPS_INIT("tovu-tests") == 0;
    ASSERT_TRUE(started);
}

// A picture whose left half is red and right half blue, with an alpha band when asked.
vips::VImage halves(int width, int height, bool alpha) {
    // new_from_image makes a constant picture of the same size with one band per value, so the
    // single black band turns into three.
    auto left = vips::VImage::black(width / 2, height).new_from_image({255, 0, 0});
    // Subtracting instead of halving again keeps the full width when it is odd: 5 gives 2 and 3.
    auto right = vips::VImage::black(width - width / 2, height).new_from_image({0, 0, 255});
    auto picture = left.join(right, VIPS_DIRECTION_HORIZONTAL)
                       .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                       .cast(VIPS_FORMAT_UCHAR);
    if (alpha) picture = picture.bandjoin_const({128});
    return picture;
}

std::string saved(vips::VImage picture, const char* suffix, std::optional<int> orientation = std::nullopt) {
    // A VImage is a shared handle, so the copy gets a header of its own before the orientation is
    // set on it. The caller's picture stays unmarked.
    picture = picture.copy();
    if (orientation) picture.set(VIPS_META_ORIENTATION, *orientation);
    void* memory = nullptr;
    std::size_t size = 0;
    // The suffix selects the encoder. libvips allocates the buffer and hands it over, so it is
    // copied into the string and then released with g_free.
    picture.write_to_buffer(suffix, &memory, &size);
    std::string bytes(static_cast<const char*>(memory), size);
    g_free(memory);
    return bytes;
}

// A PNG holding only a header that claims the given size, which is all a header read sees.
std::string pngClaiming(std::uint32_t width, std::uint32_t height) {
    // The length is given because the signature is raw bytes and not text that should be measured
    // up to a terminator.
    std::string png("\x89PNG\r\n\x1a\n", 8);
    // Appends one PNG chunk: length, type, body and checksum, with both numbers written high byte
    // first. The length counts the body alone, while the checksum covers the type and the body,
    // which is why they are joined first.
    const auto chunk = [&](std::string type, std::string body) {
        const auto length = static_cast<std::uint32_t>(body.size());
        for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((length >> shift) & 0xFF);
        const std::string typed = type + body;
        png += typed;
        const auto crc = static_cast<std::uint32_t>(
            ::crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size())));
        for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((crc >> shift) & 0xFF);
    };
    std::string header;
    for (const std::uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>((value >> shift) & 0xFF);
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
    chunk("IHDR", header);
    chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));  // an empty zlib stream
    chunk("IEND", "");
    return png;
}

void expectColour(const Image& image, int x, int y, int red, int green, int blue) {
    const std::uint8_t* pixel = image.pixel(x, y);
    EXPECT_NEAR(pixel[0], red, 40) << x << "," << y;
    EXPECT_NEAR(pixel[1], green, 40) << x << "," << y;
    EXPECT_NEAR(pixel[2], blue, 40) << x << "," << y;
}

// Every fixture is read once from memory and once from its file, and both ways must give the same
// answers. The size is the stored one, before any turn: the JPEG with orientation 6 still reports
// 40 x 20. An orientation that is absent is kept apart from one stated as 1, though both count as
// upright.
TEST(PictureCodecTests, headersTellSizeOrientationAlphaContainerAndPages) {
    startVipsForFixtures();
    testing::TemporaryDirectory folder;
    const std::string animated = (folder / "three.gif").string();
    const std::string command =
        "ffmpeg -loglevel error -y -f lavfi -i color=c=red:s=24x12:r=10 -frames:v 3 '" + animated + "'";
    // Three frames in one GIF give the table its only case with more than one page, and its height
    // must still be that of a single frame, 12.
    ASSERT_EQ(std::system(command.c_str()), 0);

    struct Case {
        std::string name;
        std::string bytes;
        int width, height;
        std::optional<int> orientation;
        bool alpha;
        std::string container;
        int pages;
    };
    const Case cases[] = {
        {"rgba.png", saved(halves(30, 20, true), ".png"), 30, 20, std::nullopt, true, "public.png", 1},
        {"rgb.png", saved(halves(30, 20, false), ".png"), 30, 20, std::nullopt, false, "public.png", 1},
        {"turned.jpg", saved(halves(40, 20, false), ".jpg", 6), 40, 20, 6, false, "public.jpeg", 1},
        {"upright.jpg", saved(halves(40, 20, false), ".jpg", 1), 40, 20, 1, false, "public.jpeg", 1},
        // libvips' WebP writer always adds an EXIF block stating orientation 1.
        {"opaque.webp", saved(halves(16, 8, false), ".webp"), 16, 8, 1, false, "org.webmproject.webp", 1},
        {"three.gif", testing::readFile(animated), 24, 12, std::nullopt, true, "com.compuserve.gif", 3},
    };
    for (const auto& c : cases) {
        testing::writeFile(folder / c.name, c.bytes);
        for (const auto& header :
             {PictureCodec::header(std::string_view(c.bytes)), PictureCodec::header(folder / c.name)}) {
            ASSERT_TRUE(header) << c.name;
            EXPECT_EQ(header->pixelWidth, c.width) << c.name;
            EXPECT_EQ(header->pixelHeight, c.height) << c.name;
            EXPECT_EQ(header->orientation, c.orientation) << c.name;
            EXPECT_EQ(header->isUpright(), !c.orientation || *c.orientation == 1) << c.name;
            EXPECT_EQ(header->hasAlpha, c.alpha) << c.name;
            // Stops before the container type is read when there is none, and names the loader to
            // show what the bytes were taken for.
            ASSERT_TRUE(header->containerType) << c.name << " " << header->loader;
            EXPECT_EQ(header->containerType->identifier(), c.container) << c.name;
            EXPECT_EQ(header->pageCount, c.pages) << c.name;
        }
    }
    testing::writeFile(folder / "text.png", "not a picture");
    // Bytes that are no picture, empty input, a wrong extension and an absent file all give an
    // empty result and no exception.
    EXPECT_FALSE(PictureCodec::header(std::string_view("not a picture")));
    EXPECT_FALSE(PictureCodec::header(std::string_view()));
    EXPECT_FALSE(PictureCodec::header(folder / "text.png"));
    EXPECT_FALSE(PictureCodec::header(folder / "absent.png"));
}

// The decoded frame stands upright, is shrunk to the bound but never enlarged, and knows its alpha.
TEST(PictureCodecTests, uprightFramesAreTurnedAndShrunkButNeverEnlarged) {
    startVipsForFixtures();
    testing::TemporaryDirectory folder;
    const auto big = saved(halves(4000, 3000, false), ".jpg");
    const auto turned = saved(halves(40, 20, false), ".jpg", 6);
    const auto translucent = saved(halves(1000, 800, true), ".png");
    testing::writeFile(folder / "turned.jpg", turned);

    struct Case {
        std::string name;
        std::optional<DecodedPicture> picture;
        int width, height;
        bool alpha;
    };
    // The bound applies to the longer side: 4000 x 3000 at 2048 shrinks by 0.512 to 2048 x 1536,
    // while 1000 x 800 already fits and stays. Checks after the loop pick rows by index, so new
    // cases belong at the end.
    const Case cases[] = {
        {"4000 x 3000 at 2048", PictureCodec::upright(std::string_view(big), 2048), 2048, 1536, false},
        {"1000 x 800 at 2048", PictureCodec::upright(std::string_view(translucent), 2048), 1000, 800, true},
        {"turned bytes", PictureCodec::upright(std::string_view(turned), 2048), 20, 40, false},
        {"turned file", PictureCodec::upright(folder / "turned.jpg", 2048), 20, 40, false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.picture) << c.name;
        EXPECT_EQ(c.picture->image.width, c.width) << c.name;
        EXPECT_EQ(c.picture->image.height, c.height) << c.name;
        EXPECT_EQ(c.picture->hasAlpha, c.alpha) << c.name;
        EXPECT_EQ(c.picture->image.rgba.size(), static_cast<std::size_t>(c.width) * c.height * 4) << c.name;
    }
    // Orientation 6 turns the stored picture a quarter clockwise: its red left half is now on top.
    for (const auto* upright : {&cases[2].picture, &cases[3].picture}) {
        // The halves meet at row 20 of 40, so rows 2 and 37 lie well away from the blurred edge.
        expectColour((*upright)->image, 10, 2, 255, 0, 0);
        expectColour((*upright)->image, 10, 37, 0, 0, 255);
    }
    // The half-transparent value has to come through decoding unchanged, since PNG loses nothing.
    EXPECT_EQ(cases[1].picture->image.pixel(0, 0)[3], 128);
    EXPECT_FALSE(PictureCodec::upright(std::string_view(big), 0));
    EXPECT_FALSE(PictureCodec::upright(std::string_view("not a picture"), 100));
}

// The limit is inclusive: 2^28 pixels pass, and one more column adds 16384 pixels and is refused.
// The files hold no pixel data for the size they claim, so the header alone has to settle it, for
// bytes and for files.
TEST(PictureCodecTests, picturesOverTheBoundAreRefusedBeforeDecoding) {
    testing::TemporaryDirectory folder;
    const auto largest = pngClaiming(16384, 16384);  // exactly 2^28 pixels
    const auto over = pngClaiming(16385, 16384);
    testing::writeFile(folder / "over.png", over);
    const auto header = PictureCodec::header(std::string_view(largest));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->pixelWidth, 16384);
    EXPECT_FALSE(PictureCodec::header(std::string_view(over)));
    EXPECT_FALSE(PictureCodec::header(folder / "over.png"));
    EXPECT_FALSE(PictureCodec::upright(std::string_view(over), 100));
    EXPECT_FALSE(PictureCodec::upright(folder / "over.png", 100));
}

// Encoded pictures carry only their pixels: no orientation or EXIF of the source, alpha only in
// PNGs of pictures that have it, and the quality the caller set.
TEST(PictureCodecTests, encodingsStripMetadataAndKeepAlphaOnlyInPng) {
    startVipsForFixtures();
    const auto source = saved(halves(64, 48, true).copy(), ".png");
    // Stored as 64 x 48 with orientation 6, so it decodes to 48 x 64. This gives the encoders a
    // source whose orientation must not be carried over into their output.
    auto picture = PictureCodec::upright(std::string_view(saved(halves(64, 48, false), ".jpg", 6)), 2048);
    ASSERT_TRUE(picture);
    const auto translucent = PictureCodec::upright(std::string_view(source), 2048);
    ASSERT_TRUE(translucent);

    struct Case {
        std::string name;
        std::optional<std::string> bytes;
        std::string container;
        bool alpha;
    };
    // The JPEG of the translucent picture must come out without alpha, as that format cannot hold
    // it. The PNG of the opaque one must not gain an alpha band either.
    const Case cases[] = {
        {"jpeg", PictureCodec::jpeg(*picture, 90), "public.jpeg", false},
        {"jpeg of alpha", PictureCodec::jpeg(*translucent), "public.jpeg", false},
        {"png", PictureCodec::png(*picture), "public.png", false},
        {"png of alpha", PictureCodec::png(*translucent), "public.png", true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.bytes) << c.name;
        const auto header = PictureCodec::header(std::string_view(*c.bytes));
        ASSERT_TRUE(header) << c.name;
        EXPECT_EQ(header->containerType->identifier(), c.container) << c.name;
        EXPECT_EQ(header->hasAlpha, c.alpha) << c.name;
        // The pixels were already turned when decoded, so an orientation left in the output would
        // make a viewer turn them a second time.
        EXPECT_EQ(header->orientation, std::nullopt) << c.name;
        // Opened with libvips directly, because the header type checked above does not show these
        // fields. A type of 0 means that the field is absent.
        const auto image = vips::VImage::new_from_buffer(c.bytes->data(), c.bytes->size(), "");
        EXPECT_EQ(vips_image_get_typeof(image.get_image(), VIPS_META_EXIF_NAME), 0u) << c.name;
        EXPECT_EQ(vips_image_get_typeof(image.get_image(), VIPS_META_ICC_NAME), 0u) << c.name;
    }
    // Upright 48 x 64 after orientation 6, red on top, and still so after a JPEG round trip.
    const auto back = PictureCodec::upright(std::string_view(*cases[0].bytes), 2048);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->image.width, 48);
    EXPECT_EQ(back->image.height, 64);
    expectColour(back->image, 24, 4, 255, 0, 0);
    expectColour(back->image, 24, 60, 0, 0, 255);

    // Quality reaches the encoder: noise at quality 95 costs more bytes than at quality 20.
    auto noise = vips::VImage::gaussnoise(256, 256).bandjoin(
        {vips::VImage::gaussnoise(256, 256), vips::VImage::gaussnoise(256, 256)});
    const auto noisy = PictureCodec::upright(std::string_view(saved(noise.cast(VIPS_FORMAT_UCHAR), ".png")), 2048);
    ASSERT_TRUE(noisy);
    EXPECT_GT(PictureCodec::jpeg(*noisy, 95)->size(), PictureCodec::jpeg(*noisy, 20)->size() * 2);
    // A picture without pixels is refused, and so is one whose buffer is empty although 2 x 2
    // pixels need 16 bytes.
    EXPECT_FALSE(PictureCodec::png(DecodedPicture{}));
    EXPECT_FALSE(PictureCodec::jpeg(DecodedPicture{Image{2, 2, {}}, false}));
}

}  // namespace
}  // namespace tovu::platform
