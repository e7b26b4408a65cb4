// The libvips side of the picture adapters, built as the module tovu-pictures (see
// TovuPlatform/modules/PictureModule.h). Links libvips and nothing of ours.
#include "TovuPlatform/modules/PictureModule.h"

#include <vips/vips8>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tovu::platform::modules {
namespace {

void startVips() {
    static std::once_flag started;
    std::call_once(started, [] {
        VIPS_INIT("tovu");
        // Pictures come from synced vaults: loaders libvips does not trust with hostile files
        // (ImageMagick's above all) never run in this process.
        vips_block_untrusted_set(TRUE);
        // Save SVG, which librsvg reads (a parser written for untrusted input) and which the
        // attachments need; libvips counts it among the untrusted ones.
        vips_operation_block_set("VipsForeignLoadSvg", FALSE);
        // A file replaced under the same name must not come back from the operation cache.
        vips_cache_set_max(0);
        // Each worker keeps its own buffers along a pipeline: with one per core an 8000 by 6000
        // photo shrunk while it loads took 80 MB beside the 28 MB of one worker, for no gain in
        // time on pictures this size. A VIPS_CONCURRENCY the user set still wins.
        if (g_getenv("VIPS_CONCURRENCY") == nullptr && vips_concurrency_get() > 4) vips_concurrency_set(4);
    });
}

struct BlobReleaser {
    void operator()(VipsBlob* blob) const { vips_area_unref(VIPS_AREA(blob)); }
};

bool hasField(const vips::VImage& image, const char* name) {
    return vips_image_get_typeof(image.get_image(), name) != 0;
}

bool tooLarge(const vips::VImage& header) {
    return static_cast<std::int64_t>(header.width()) * header.height() > largestPicture;
}

vips::VImage opened(PictureSource source, vips::VOption* options = nullptr) {
    if (source.file) return vips::VImage::new_from_file(source.file, options);
    return vips::VImage::new_from_buffer(source.bytes.data(), source.bytes.size(), "", options);
}

// The pixels libvips wrote to memory, copied out and freed.
Pixels copied(const vips::VImage& picture) {
    std::size_t size = 0;
    void* memory = picture.write_to_memory(&size);
    Pixels pixels{picture.width(), picture.height(), {}};
    pixels.rgba.assign(static_cast<std::uint8_t*>(memory), static_cast<std::uint8_t*>(memory) + size);
    g_free(memory);
    return pixels;
}

std::string bufferOf(const vips::VImage& picture, const char* suffix, vips::VOption* options = nullptr) {
    void* memory = nullptr;
    std::size_t size = 0;
    picture.write_to_buffer(suffix, &memory, &size, options);
    std::string bytes(static_cast<const char*>(memory), size);
    g_free(memory);
    return bytes;
}

bool isWellFormed(const PixelsView& image) {
    return image.width > 0 && image.height > 0 && image.rgba != nullptr &&
           image.size == static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4;
}

// The pixels as a libvips image of four bands; they must outlive it.
vips::VImage vipsImage(const PixelsView& image) {
    return vips::VImage::new_from_memory(const_cast<std::uint8_t*>(image.rgba), image.size, image.width, image.height,
                                         4, VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

std::optional<PictureFacts> header(PictureSource source) {
    if (!source.file && source.bytes.empty()) return std::nullopt;
    try {
        const auto image = opened(source);
        if (tooLarge(image)) return std::nullopt;
        PictureFacts facts;
        facts.pixelWidth = image.width();
        facts.pixelHeight = image.height();
        if (hasField(image, VIPS_META_ORIENTATION)) facts.orientation = image.get_int(VIPS_META_ORIENTATION);
        facts.hasAlpha = image.has_alpha();
        if (hasField(image, VIPS_META_LOADER)) facts.loader = image.get_string(VIPS_META_LOADER);
        if (hasField(image, "heif-compression")) facts.heifCompression = image.get_string("heif-compression");
        if (hasField(image, VIPS_META_N_PAGES)) facts.pageCount = image.get_int(VIPS_META_N_PAGES);
        facts.xres = image.xres();
        facts.yres = image.yres();
        return facts;
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

std::optional<DecodedPixels> upright(PictureSource source, int maxPixelSize) {
    if ((!source.file && source.bytes.empty()) || maxPixelSize <= 0) return std::nullopt;
    try {
        if (tooLarge(opened(source))) return std::nullopt;
        const auto shrinking = [&] {
            return vips::VImage::option()->set("height", maxPixelSize)->set("size", VIPS_SIZE_DOWN);
        };
        vips::VImage picture;
        if (source.file) {
            picture = vips::VImage::thumbnail(source.file, maxPixelSize, shrinking());
        } else {
            // The blob only borrows the bytes, which outlive the call.
            std::unique_ptr<VipsBlob, BlobReleaser> blob(
                vips_blob_new(nullptr, source.bytes.data(), source.bytes.size()));
            picture = vips::VImage::thumbnail_buffer(blob.get(), maxPixelSize, shrinking());
        }
        const bool alpha = picture.has_alpha();
        picture = picture.colourspace(VIPS_INTERPRETATION_sRGB);
        if (picture.format() != VIPS_FORMAT_UCHAR) picture = picture.cast(VIPS_FORMAT_UCHAR);
        if (!picture.has_alpha()) picture = picture.bandjoin_const({255});
        picture = picture.extract_band(0, vips::VImage::option()->set("n", 4));
        return DecodedPixels{copied(picture), alpha};
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

std::optional<std::string> encoded(const PixelsView& pixels, bool alpha, bool png, int quality) {
    if (!isWellFormed(pixels)) return std::nullopt;
    try {
        auto picture = vipsImage(pixels);
        if (!alpha) picture = picture.extract_band(0, vips::VImage::option()->set("n", 3));
        auto* options = vips::VImage::option();
        if (!png) options->set("Q", std::clamp(quality, 1, 100));
        return bufferOf(picture, png ? ".png" : ".jpg", options->set("strip", true));
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

// Any picture as 8-bit sRGB with alpha, copied out.
Pixels fourBands(vips::VImage picture) {
    picture = picture.colourspace(VIPS_INTERPRETATION_sRGB);
    if (!picture.has_alpha()) picture = picture.bandjoin_const({255});
    return copied(picture.extract_band(0, vips::VImage::option()->set("n", 4)).cast(VIPS_FORMAT_UCHAR));
}

vips::VOption* fitting(int pixels) {
    return vips::VImage::option()->set("height", pixels)->set("size", VIPS_SIZE_BOTH);
}

std::optional<Pixels> thumbnail(PictureSource source, int pixels) {
    if (pixels <= 0 || (!source.file && source.bytes.empty())) return std::nullopt;
    try {
        if (source.file) {
            const auto header = opened(source, vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
            if (tooLarge(header)) return std::nullopt;
            return fourBands(vips::VImage::thumbnail(source.file, pixels, fitting(pixels)));
        }
        if (tooLarge(opened(source))) return std::nullopt;
        // The blob only borrows the bytes, which outlive the call.
        std::unique_ptr<VipsBlob, BlobReleaser> blob(vips_blob_new(nullptr, source.bytes.data(), source.bytes.size()));
        return fourBands(vips::VImage::thumbnail_buffer(blob.get(), pixels, fitting(pixels)));
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

std::optional<Pixels> scaledToFit(const PixelsView& picture, int pixels) {
    if (pixels <= 0 || !isWellFormed(picture)) return std::nullopt;
    try {
        return fourBands(vipsImage(picture).thumbnail_image(pixels, fitting(pixels)));
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

// Flattened on white and written without metadata.
std::string encodedJPEG(vips::VImage picture, int quality) {
    picture = picture.colourspace(VIPS_INTERPRETATION_sRGB);
    if (picture.has_alpha())
        picture = picture.flatten(vips::VImage::option()->set("background", std::vector<double>{255, 255, 255}));
    picture = picture.cast(VIPS_FORMAT_UCHAR);
    return bufferOf(picture, ".jpg", vips::VImage::option()->set("Q", quality)->set("strip", true));
}

std::optional<std::string> jpegThumbnail(std::string_view bytes, int pixels, int quality) {
    if (pixels <= 0 || bytes.empty()) return std::nullopt;
    try {
        if (tooLarge(opened(PictureSource{nullptr, bytes}))) return std::nullopt;
        std::unique_ptr<VipsBlob, BlobReleaser> blob(vips_blob_new(nullptr, bytes.data(), bytes.size()));
        return encodedJPEG(
            vips::VImage::thumbnail_buffer(blob.get(), pixels,
                                           vips::VImage::option()->set("height", pixels)->set("size", VIPS_SIZE_DOWN)),
            quality);
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

std::optional<std::string> jpegOnWhite(const PixelsView& pixels, int quality) {
    if (!isWellFormed(pixels)) return std::nullopt;
    try {
        return encodedJPEG(vipsImage(pixels), quality);
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

std::optional<std::string> png(const PixelsView& pixels) {
    if (!isWellFormed(pixels)) return std::nullopt;
    try {
        return bufferOf(vipsImage(pixels), ".png");
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

}  // namespace
}  // namespace tovu::platform::modules

extern "C" __attribute__((visibility("default"))) const tovu::platform::modules::PictureFunctions*
tovu_picture_functions() {
    namespace m = tovu::platform::modules;
    // libvips starts here, as the module is opened, and not at a first picture: starting, it
    // loads its own modules (ImageMagick's brings OpenMP's runtime). The module is opened under
    // the loaders' exit guard, so that never happens on a pool thread while the program exits,
    // when a runtime already finalised would be initialised again and abort the exit.
    m::startVips();
    static const m::PictureFunctions functions{
        m::PictureFunctions::currentVersion,
        &m::header,
        &m::upright,
        &m::encoded,
        &m::thumbnail,
        &m::scaledToFit,
        &m::jpegThumbnail,
        &m::jpegOnWhite,
        &m::png,
    };
    return &functions;
}
