#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the picture adapters (image/PictureCodec.h, image/PictureThumbnail.h) ask of libvips,
// behind one table of functions. The table lives in a module of its own (tovu-pictures), which the
// adapters open when a picture is first read or written: libvips and the hundred libraries it
// brings cost tens of milliseconds of every start, which a program showing a note without a
// picture should not pay. Headers only, shared by the adapters and the module; the module links
// nothing of ours.
//
// Contract:
// - Every function starts libvips for the process first (once), with only its trusted loaders
//   (SVG through librsvg excepted) and its operation cache off.
// - Pictures of more than `largestPicture` pixels are refused before decoding.
// - Bytes or files libvips cannot read give none; nothing throws. Safe from any thread.
// - Pixels come out and go in as 8-bit sRGB with alpha, rows packed from the top.
namespace tovu::platform::modules {

inline constexpr std::int64_t largestPicture = std::int64_t{1} << 28;

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// Pixels of the caller's, read in place.
struct PixelsView {
    int width = 0;
    int height = 0;
    const std::uint8_t* rgba = nullptr;
    std::size_t size = 0;
};

// A picture read from a file (when `file` is set) or from bytes.
struct PictureSource {
    const char* file = nullptr;
    std::string_view bytes;
};

// A picture's header as libvips reads it, without decoding its pixels.
struct PictureFacts {
    int pixelWidth = 0;
    int pixelHeight = 0;
    std::optional<int> orientation;
    bool hasAlpha = false;
    std::string loader;
    // "heif-compression" of a HEIF file ("hevc", "av1"); empty for others.
    std::string heifCompression;
    std::optional<int> pageCount;
    // Pixels per millimetre, as libvips gives them (1 for a file that states none).
    double xres = 0;
    double yres = 0;
};

struct DecodedPixels {
    Pixels pixels;
    // Whether the picture had an alpha channel before it was decoded.
    bool hadAlpha = false;
};

struct PictureFunctions {
    // The layout of this table; a module built for another is refused.
    static constexpr std::uint32_t currentVersion = 1;
    std::uint32_t version = currentVersion;

    std::optional<PictureFacts> (*header)(PictureSource source);
    // The first frame or page, oriented, its longer side shrunk to at most `maxPixelSize`, while
    // it loads where the format allows (never enlarged).
    std::optional<DecodedPixels> (*upright)(PictureSource source, int maxPixelSize);
    // JPEG (alpha dropped, colour values kept) or PNG (RGBA when `alpha`, RGB otherwise), without
    // metadata; `quality` for JPEG only.
    std::optional<std::string> (*encoded)(const PixelsView& pixels, bool alpha, bool png, int quality);
    // The picture oriented and scaled so that its longer side is `pixels` (enlarged if smaller);
    // a file's header is read in sequential access first.
    std::optional<Pixels> (*thumbnail)(PictureSource source, int pixels);
    // The same scaling of pixels in memory.
    std::optional<Pixels> (*scaledToFit)(const PixelsView& picture, int pixels);
    // Bytes as a JPEG of at most `pixels` on the longer side (never enlarged), oriented, flattened
    // on white, without metadata; pixels in memory encoded the same way.
    std::optional<std::string> (*jpegThumbnail)(std::string_view bytes, int pixels, int quality);
    std::optional<std::string> (*jpegOnWhite)(const PixelsView& pixels, int quality);
    // PNG of all four channels, as libvips writes it by default.
    std::optional<std::string> (*png)(const PixelsView& pixels);
};

// The module's one exported symbol, an extern "C" function without arguments that returns the
// table.
inline constexpr const char* pictureFunctionsEntry = "tovu_picture_functions";

}  // namespace tovu::platform::modules
