// Preparing vault files for the model: documents as they are, small still pictures passed on,
// everything else re-encoded within 2048 pixels, and hostile headers refused before decoding.
#include "TovuCore/AgentMedia/AgentAttachmentImages.h"

#include "TovuPlatform/image/PictureThumbnail.h"
#include "TovuTestSupport/Slowdown.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>

namespace tovu {
namespace {

using AgentAttachmentLoader::LoadError;

// Cairo hands over the encoded PNG in pieces, so each call appends. The closure must be a
// std::string that outlives the write call.
cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// A PNG of the size, half transparent when `alpha`.
std::string png(int width, int height, bool alpha) {
    // With RGB24 cairo writes a PNG without an alpha channel, so the opaque case has no
    // transparency to flatten.
    cairo_surface_t* surface =
        cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cairo = cairo_create(surface);
    cairo_set_source_rgba(cairo, 0.2, 0.4, 0.8, alpha ? 0.5 : 1.0);
    cairo_paint(cairo);
    cairo_destroy(cairo);
    std::string bytes;
    cairo_surface_write_to_png_stream(surface, appendTo, &bytes);
    cairo_surface_destroy(surface);
    return bytes;
}

// Most significant byte first, as PNG stores its integers: 60000 is 0xEA60 and becomes 00 00 EA
// 60.
void appendBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// Only a PNG signature and a header chunk that declares the size: a few bytes, billions of pixels.
std::string pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    // The type letters open the chunk string because the checksum covers them together with the
    // data, but not the length field.
    std::string chunk = "IHDR";
    appendBigEndian(chunk, width);
    appendBigEndian(chunk, height);
    // The explicit length keeps the zero bytes, at the first of which a plain C string would end.
    chunk += std::string("\x08\x06\x00\x00\x00", 5);
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    // The length counts the data alone, without the four type letters: 4 + 4 + 5 = 13.
    appendBigEndian(bytes, 13);
    bytes += chunk;
    // A correct checksum keeps a decoder from rejecting the chunk as damaged before it looks at
    // the size.
    appendBigEndian(bytes,
                    static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), chunk.size())));
    return bytes;
}

TEST(AgentAttachmentImages, EachFileGoesAsTheRulesSay) {
    const auto document = AgentAttachmentLoader::attachment("Scans/Report.PDF", "%PDF-1.4 bytes");
    EXPECT_EQ(document, (AgentAttachment{"Scans/Report.PDF", AgentAttachment::Kind::file, "application/pdf", 14,
                                         "%PDF-1.4 bytes"}));

    // Exactly 2048 on the long side, so this pins the limit as inclusive.
    const auto fits = png(2048, 1536, false);
    const auto passed = AgentAttachmentLoader::attachment("a.png", fits);
    EXPECT_EQ(passed.mimeType, "image/png");
    EXPECT_EQ(passed.data, fits) << "passed on unchanged";

    // One pixel over the limit. Scaling by 2048/2049 takes the height to 99.95, which rounds back
    // to 100.
    const auto wide = AgentAttachmentLoader::attachment("wide.png", png(2049, 100, true));
    EXPECT_EQ(wide.mimeType, "image/jpeg");
    ASSERT_TRUE(wide.data);
    EXPECT_EQ(wide.byteCount, static_cast<std::int64_t>(wide.data->size()));
    const auto properties = platform::pictureProperties(std::string_view(*wide.data));
    ASSERT_TRUE(properties);
    EXPECT_EQ(properties->pixelWidth, 2048);
    EXPECT_EQ(properties->pixelHeight, 100);
    EXPECT_EQ(wide.data->find("Exif"), std::string::npos) << "no metadata";
    const auto pixels = platform::pictureThumbnail(std::string_view(*wide.data), 2048);
    ASSERT_TRUE(pixels);
    // At half alpha over white, 0.2, 0.4, 0.8 becomes 0.6, 0.7, 0.9, about 153, 178, 230. Over
    // black, red would be about 25 and blue 102, so both checks below would fail.
    const auto probe = pixels->pixel(10, 10);
    // Half-transparent blue on white: flattened, no black where the alpha was.
    EXPECT_GT(probe[0], 100);
    EXPECT_GT(probe[2], 200);

    EXPECT_THROW(AgentAttachmentLoader::attachment("notes.txt", "text"), LoadError);
    try {
        (void)AgentAttachmentLoader::attachment("broken.png", "not a picture");
        FAIL();
    } catch (const LoadError& error) {
        EXPECT_STREQ(error.what(), "\"broken.png\" could not be decoded as an image");
    }
}

TEST(AgentAttachmentImages, AHugeDeclaredPictureIsRefusedAtOnce) {
    const auto started = std::chrono::steady_clock::now();
    try {
        (void)AgentAttachmentLoader::attachment("huge.png", pngHeaderOnly(60000, 60000));
        FAIL() << "a 3.6-gigapixel picture was accepted";
    } catch (const LoadError& error) {
        // An excessive declared size is reported with the same code as a picture that can't be
        // decoded.
        EXPECT_EQ(error.code(), AgentAttachmentLoadErrorCode::undecodableImage);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, testing::scaled(std::chrono::seconds(2)));
}

}  // namespace
}  // namespace tovu
