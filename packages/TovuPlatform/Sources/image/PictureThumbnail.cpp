/*
 * Makes thumbnails, reads properties and encodes pictures, by two routes. The first four bytes
 * decide: BMP and icon data is decoded by FFmpeg from memory, and everything else goes to the
 * picture module. Files on the FFmpeg route are read whole first, up to a size limit. Once that
 * route is chosen, a failure gives none and never falls through to the other. Encoding and scaling
 * of decoded pixels use the picture module for both.
 */
#include "TovuPlatform/image/PictureThumbnail.h"

#include "TovuPlatform/image/FFmpegFrames.h"
#include "TovuPlatform/libraries/MediaModules.h"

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

using modules::largestPicture;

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
        // A signal interrupted the read before any data came, so it is simply tried again.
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
        // Checked after each block, so memory use stops at most one 64 KiB buffer past the limit,
        // even for a file that grows while it is read. Exactly `limit` bytes are accepted.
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
    // pread leaves the file offset at 0, so readWhole still starts at the first byte.
    const ssize_t length = ::pread(descriptor, head.data(), head.size(), 0);
    const char* demuxer = length > 0 ? memoryDemuxer(head, static_cast<std::size_t>(length)) : nullptr;
    if (demuxer == nullptr) {
        ::close(descriptor);
        return std::nullopt;
    }
    const auto bytes = readWhole(descriptor, largestMemoryPicture);
    ::close(descriptor);
    if (!bytes) {
        // Handled but without a picture: the filled outer optional keeps the caller from trying
        // libvips on this file.
        return std::optional<Image>();
    }
    return detail::pictureFromMemory(*bytes, demuxer, pixels, largestPicture);
}

Image imageOf(modules::Pixels&& pixels) { return Image{pixels.width, pixels.height, std::move(pixels.rgba)}; }

std::optional<Image> imageOf(std::optional<modules::Pixels>&& pixels) {
    if (!pixels) return std::nullopt;
    return imageOf(std::move(*pixels));
}

// The view borrows the picture's pixels, so `picture` must outlive every use of it.
modules::PixelsView viewOf(const Image& picture) {
    return {picture.width, picture.height, picture.rgba.data(), picture.rgba.size()};
}

// The callers refuse empty input first; shorter input than four bytes leaves zeros in `head`, and
// `length` tells how many are real.
const char* memoryDemuxer(std::string_view bytes) {
    std::array<unsigned char, 4> head{};
    const std::size_t length = std::min(bytes.size(), head.size());
    std::memcpy(head.data(), bytes.data(), length);
    return memoryDemuxer(head, length);
}

// A header libvips read. Resolutions come as pixels per millimetre; exactly 1 is what libvips
// gives a file that states none.
std::optional<PictureProperties> propertiesOf(modules::PictureSource source) {
    const auto* functions = detail::availablePictureModule();
    if (!functions) return std::nullopt;
    const auto header = functions->header(source);
    if (!header) return std::nullopt;
    PictureProperties properties;
    properties.pixelWidth = header->pixelWidth;
    properties.pixelHeight = header->pixelHeight;
    // A value outside the EXIF range of 1 to 8 is ignored, and the property keeps its default.
    if (header->orientation && *header->orientation >= 1 && *header->orientation <= 8)
        properties.orientation = *header->orientation;
    if (header->pageCount) properties.pageCount = std::max(1, *header->pageCount);
    const double xres = header->xres;
    const double yres = header->yres;
    // Only the pair 1 and 1 counts as unstated; 1 by 2 is kept. Times 25.4 gives pixels per inch:
    // 11.811 per millimetre is about 300.
    if (xres > 0 && yres > 0 && !(xres == 1.0 && yres == 1.0)) {
        properties.horizontalResolution = xres * 25.4;
        properties.verticalResolution = yres * 25.4;
    }
    return properties;
}

std::optional<PictureProperties> memoryPictureProperties(std::string_view bytes, const char* demuxer) {
    // A `pixels` of 0 keeps the picture's own size, which is what is wanted here. The frame is
    // fully decoded just to learn it, and the other properties keep their defaults.
    const auto decoded = detail::pictureFromMemory(bytes, demuxer, 0, largestPicture);
    if (!decoded) return std::nullopt;
    PictureProperties properties;
    properties.pixelWidth = decoded->width;
    properties.pixelHeight = decoded->height;
    return properties;
}

}  // namespace

std::optional<Image> pictureThumbnail(const std::filesystem::path& file, int pixels) {
    if (pixels <= 0) {
        return std::nullopt;
    }
    // This route has to come first, as it is the one that recognises BMP and icon files. The
    // dereference takes off the outer optional only, so a failed decode returns none.
    if (auto decoded = memoryPictureThumbnail(file, pixels)) {
        return *decoded;
    }
    const auto* functions = detail::availablePictureModule();
    if (!functions) return std::nullopt;
    return imageOf(functions->thumbnail({file.c_str(), {}}, pixels));
}

std::optional<Image> pictureThumbnail(std::string_view bytes, int pixels) {
    if (pixels <= 0 || bytes.empty()) return std::nullopt;
    if (const char* demuxer = memoryDemuxer(bytes)) {
        // The same limit as for files, though these bytes are already in memory.
        if (bytes.size() > largestMemoryPicture) return std::nullopt;
        return detail::pictureFromMemory(bytes, demuxer, pixels, largestPicture);
    }
    const auto* functions = detail::availablePictureModule();
    if (!functions) return std::nullopt;
    return imageOf(functions->thumbnail({nullptr, bytes}, pixels));
}

std::optional<PictureProperties> pictureProperties(const std::filesystem::path& file) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    std::array<unsigned char, 4> head{};
    const ssize_t length = ::pread(descriptor, head.data(), head.size(), 0);
    // Both branches close the descriptor: here after the whole file is read, and below when the
    // picture module opens the file by its path.
    if (const char* demuxer = length > 0 ? memoryDemuxer(head, static_cast<std::size_t>(length)) : nullptr) {
        const auto bytes = readWhole(descriptor, largestMemoryPicture);
        ::close(descriptor);
        if (!bytes) return std::nullopt;
        return memoryPictureProperties(*bytes, demuxer);
    }
    ::close(descriptor);
    return propertiesOf({file.c_str(), {}});
}

std::optional<PictureProperties> pictureProperties(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    if (const char* demuxer = memoryDemuxer(bytes)) {
        if (bytes.size() > largestMemoryPicture) return std::nullopt;
        return memoryPictureProperties(bytes, demuxer);
    }
    return propertiesOf({nullptr, bytes});
}

std::optional<std::string> jpegThumbnail(std::string_view bytes, int pixels, int quality) {
    if (pixels <= 0 || bytes.empty()) return std::nullopt;
    // Both routes need the module to write the JPEG, so it is asked for before any decoding is
    // done.
    const auto* functions = detail::availablePictureModule();
    if (!functions) return std::nullopt;
    if (const char* demuxer = memoryDemuxer(bytes)) {
        if (bytes.size() > largestMemoryPicture) return std::nullopt;
        // At most `pixels` on its longer side, as libvips' thumbnail: never enlarged.
        const auto decoded = detail::pictureFromMemory(bytes, demuxer, pixels, largestPicture, false);
        if (!decoded) return std::nullopt;
        // The encoder gets a view of `decoded`, which lives until the call has returned its own
        // string.
        return functions->jpegOnWhite(viewOf(*decoded), quality);
    }
    return functions->jpegThumbnail(bytes, pixels, quality);
}

std::optional<std::string> pngData(const Image& picture) {
    const auto* functions = detail::availablePictureModule();
    if (!functions) return std::nullopt;
    return functions->png(viewOf(picture));
}

// The source picture is only viewed, and the result is a new image.
std::optional<Image> scaledToFit(const Image& picture, int pixels) {
    if (pixels <= 0) return std::nullopt;
    const auto* functions = detail::availablePictureModule();
    if (!functions) return std::nullopt;
    return imageOf(functions->scaledToFit(viewOf(picture), pixels));
}

}  // namespace tovu::platform
