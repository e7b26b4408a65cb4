#include "TovuPlatform/image/PictureThumbnail.h"

#include "TovuPlatform/image/FFmpegFrames.h"
#include "TovuPlatform/image/VipsStart.h"

#include <vips/vips8>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace tovu::platform {
namespace {

using detail::largestPicture;
using detail::startVips;

// The largest BMP or ICO file read into memory for decoding (a 24-bit BMP of 8,192 × 8,192 is 192 MiB).
constexpr std::size_t largestMemoryPicture = std::size_t{256} << 20;

// The FFmpeg demuxer for the formats only an untrusted libvips loader reads, chosen by the
// file's first bytes whatever its name says; none for everything else.
const char* memoryDemuxer(const std::array<unsigned char, 4>& head, std::size_t length) {
    if (length >= 2 && head[0] == 'B' && head[1] == 'M') {
        return "bmp_pipe";
    }
    // An icon or cursor directory: reserved 0, type 1 (icon) or 2 (cursor).
    if (length >= 4 && head[0] == 0 && head[1] == 0 && (head[2] == 1 || head[2] == 2) && head[3] == 0) {
        return "ico";
    }
    return nullptr;
}

// The whole file, unless it cannot be read or is longer than `limit`.
std::optional<std::string> readWhole(int descriptor, std::size_t limit) {
    std::string bytes;
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            return bytes;
        }
        bytes.append(buffer.data(), static_cast<std::size_t>(got));
        if (bytes.size() > limit) {
            return std::nullopt;
        }
    }
}

// A BMP or ICO file decoded through FFmpeg; none (not handled) for other files.
std::optional<std::optional<Image>> memoryPictureThumbnail(const std::filesystem::path& file, int pixels) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return std::nullopt;
    }
    std::array<unsigned char, 4> head{};
    const ssize_t length = ::pread(descriptor, head.data(), head.size(), 0);
    const char* demuxer = length > 0 ? memoryDemuxer(head, static_cast<std::size_t>(length)) : nullptr;
    if (demuxer == nullptr) {
        ::close(descriptor);
        return std::nullopt;
    }
    const auto bytes = readWhole(descriptor, largestMemoryPicture);
    ::close(descriptor);
    if (!bytes) {
        return std::optional<Image>();
    }
    return detail::pictureFromMemory(*bytes, demuxer, pixels, largestPicture);
}

// Any picture as 8-bit sRGB with alpha, copied out.
Image imageOf(vips::VImage picture) {
    picture = picture.colourspace(VIPS_INTERPRETATION_sRGB);
    if (!picture.has_alpha()) {
        picture = picture.bandjoin_const({255});
    }
    picture = picture.extract_band(0, vips::VImage::option()->set("n", 4)).cast(VIPS_FORMAT_UCHAR);
    std::size_t size = 0;
    void* memory = picture.write_to_memory(&size);
    Image image{picture.width(), picture.height(), {}};
    image.rgba.assign(static_cast<std::uint8_t*>(memory), static_cast<std::uint8_t*>(memory) + size);
    g_free(memory);
    return image;
}

vips::VOption* fitting(int pixels) {
    return vips::VImage::option()->set("height", pixels)->set("size", VIPS_SIZE_BOTH);
}

const char* memoryDemuxer(std::string_view bytes) {
    std::array<unsigned char, 4> head{};
    const std::size_t length = std::min(bytes.size(), head.size());
    std::memcpy(head.data(), bytes.data(), length);
    return memoryDemuxer(head, length);
}

// A header libvips read. Resolutions come as pixels per millimetre; exactly 1 is what libvips
// gives a file that states none.
PictureProperties propertiesOf(const vips::VImage& header) {
    PictureProperties properties;
    properties.pixelWidth = header.width();
    properties.pixelHeight = header.height();
    if (vips_image_get_typeof(header.get_image(), VIPS_META_ORIENTATION) != 0) {
        const int orientation = header.get_int(VIPS_META_ORIENTATION);
        if (orientation >= 1 && orientation <= 8) properties.orientation = orientation;
    }
    if (vips_image_get_typeof(header.get_image(), VIPS_META_N_PAGES) != 0) {
        properties.pageCount = std::max(1, header.get_int(VIPS_META_N_PAGES));
    }
    const double xres = header.xres();
    const double yres = header.yres();
    if (xres > 0 && yres > 0 && !(xres == 1.0 && yres == 1.0)) {
        properties.horizontalResolution = xres * 25.4;
        properties.verticalResolution = yres * 25.4;
    }
    return properties;
}

std::optional<PictureProperties> memoryPictureProperties(std::string_view bytes, const char* demuxer) {
    const auto decoded = detail::pictureFromMemory(bytes, demuxer, 0, largestPicture);
    if (!decoded) return std::nullopt;
    PictureProperties properties;
    properties.pixelWidth = decoded->width;
    properties.pixelHeight = decoded->height;
    return properties;
}

bool isWellFormed(const Image& picture) {
    return picture.width > 0 && picture.height > 0 &&
           picture.rgba.size() ==
               static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 4;
}

// The pixels as a libvips image; they must outlive it.
vips::VImage vipsImage(const Image& picture) {
    return vips::VImage::new_from_memory(const_cast<std::uint8_t*>(picture.rgba.data()), picture.rgba.size(),
                                         picture.width, picture.height, 4, VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Flattened on white and written without metadata.
std::string encodedJPEG(vips::VImage picture, int quality) {
    picture = picture.colourspace(VIPS_INTERPRETATION_sRGB);
    if (picture.has_alpha())
        picture = picture.flatten(vips::VImage::option()->set("background", std::vector<double>{255, 255, 255}));
    picture = picture.cast(VIPS_FORMAT_UCHAR);
    void* memory = nullptr;
    std::size_t size = 0;
    picture.write_to_buffer(".jpg", &memory, &size, vips::VImage::option()->set("Q", quality)->set("strip", true));
    std::string jpeg(static_cast<const char*>(memory), size);
    g_free(memory);
    return jpeg;
}

struct BlobReleaser {
    void operator()(VipsBlob* blob) const { vips_area_unref(VIPS_AREA(blob)); }
};

}  // namespace

std::optional<Image> pictureThumbnail(const std::filesystem::path& file, int pixels) {
    if (pixels <= 0) {
        return std::nullopt;
    }
    if (auto decoded = memoryPictureThumbnail(file, pixels)) {
        return *decoded;
    }
    startVips();
    try {
        const auto header =
            vips::VImage::new_from_file(file.c_str(), vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
        if (static_cast<std::int64_t>(header.width()) * header.height() > largestPicture) {
            return std::nullopt;
        }
        return imageOf(vips::VImage::thumbnail(file.c_str(), pixels, fitting(pixels)));
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

std::optional<Image> pictureThumbnail(std::string_view bytes, int pixels) {
    if (pixels <= 0 || bytes.empty()) return std::nullopt;
    if (const char* demuxer = memoryDemuxer(bytes)) {
        if (bytes.size() > largestMemoryPicture) return std::nullopt;
        return detail::pictureFromMemory(bytes, demuxer, pixels, largestPicture);
    }
    startVips();
    try {
        const auto header = vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "");
        if (static_cast<std::int64_t>(header.width()) * header.height() > largestPicture) return std::nullopt;
        // The blob only borrows the bytes, which outlive the call.
        std::unique_ptr<VipsBlob, BlobReleaser> blob(vips_blob_new(nullptr, bytes.data(), bytes.size()));
        return imageOf(vips::VImage::thumbnail_buffer(blob.get(), pixels, fitting(pixels)));
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

std::optional<PictureProperties> pictureProperties(const std::filesystem::path& file) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    std::array<unsigned char, 4> head{};
    const ssize_t length = ::pread(descriptor, head.data(), head.size(), 0);
    if (const char* demuxer = length > 0 ? memoryDemuxer(head, static_cast<std::size_t>(length)) : nullptr) {
        const auto bytes = readWhole(descriptor, largestMemoryPicture);
        ::close(descriptor);
        if (!bytes) return std::nullopt;
        return memoryPictureProperties(*bytes, demuxer);
    }
    ::close(descriptor);
    startVips();
    try {
        const auto header = vips::VImage::new_from_file(file.c_str());
        if (static_cast<std::int64_t>(header.width()) * header.height() > largestPicture) return std::nullopt;
        return propertiesOf(header);
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

std::optional<PictureProperties> pictureProperties(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    if (const char* demuxer = memoryDemuxer(bytes)) {
        if (bytes.size() > largestMemoryPicture) return std::nullopt;
        return memoryPictureProperties(bytes, demuxer);
    }
    startVips();
    try {
        const auto header = vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "");
        if (static_cast<std::int64_t>(header.width()) * header.height() > largestPicture) return std::nullopt;
        return propertiesOf(header);
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

std::optional<std::string> jpegThumbnail(std::string_view bytes, int pixels, int quality) {
    if (pixels <= 0 || bytes.empty()) return std::nullopt;
    startVips();
    try {
        vips::VImage picture;
        if (const char* demuxer = memoryDemuxer(bytes)) {
            if (bytes.size() > largestMemoryPicture) return std::nullopt;
            // At most `pixels` on its longer side, as libvips' thumbnail below: never enlarged.
            const auto decoded = detail::pictureFromMemory(bytes, demuxer, pixels, largestPicture, false);
            if (!decoded || !isWellFormed(*decoded)) return std::nullopt;
            // The pixels must outlive the encoding, which happens below in this scope.
            return encodedJPEG(vipsImage(*decoded), quality);
        }
        const auto header = vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "");
        if (static_cast<std::int64_t>(header.width()) * header.height() > largestPicture) return std::nullopt;
        std::unique_ptr<VipsBlob, BlobReleaser> blob(vips_blob_new(nullptr, bytes.data(), bytes.size()));
        picture = vips::VImage::thumbnail_buffer(
            blob.get(), pixels, vips::VImage::option()->set("height", pixels)->set("size", VIPS_SIZE_DOWN));
        return encodedJPEG(picture, quality);
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

std::optional<std::string> pngData(const Image& picture) {
    if (!isWellFormed(picture)) return std::nullopt;
    startVips();
    try {
        const auto source = vipsImage(picture);
        void* memory = nullptr;
        std::size_t size = 0;
        source.write_to_buffer(".png", &memory, &size);
        std::string bytes(static_cast<const char*>(memory), size);
        g_free(memory);
        return bytes;
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

std::optional<Image> scaledToFit(const Image& picture, int pixels) {
    if (pixels <= 0 || !isWellFormed(picture)) return std::nullopt;
    startVips();
    try {
        const auto source = vipsImage(picture);
        return imageOf(source.thumbnail_image(pixels, fitting(pixels)));
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

}  // namespace tovu::platform
