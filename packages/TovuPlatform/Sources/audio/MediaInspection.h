#pragma once

#include <filesystem>
#include <optional>

// What an embedded audio or video file holds, read from its container without decoding: the
// stand-in for loading a media asset's duration and first video track. The file is opened through
// one checked descriptor with the embedded-media container allowlist (see MediaInput.h). Any
// thread; each call opens the file afresh.
namespace tovu::platform {

// The first video stream's picture as stored and how it is turned for display.
struct MediaVideoTrack {
    // Stored frame size in pixels, before any turn.
    int width = 0;
    int height = 0;
    // The display matrix's turn, in degrees counterclockwise (0 without a matrix).
    double rotation = 0;
    // The frame size after the display matrix: a quarter turn swaps width and height.
    double displayWidth = 0;
    double displayHeight = 0;

    // |displayWidth ÷ displayHeight| when both are finite and non-zero, else none.
    std::optional<double> aspect() const;
};

struct MediaInspection {
    // Seconds, when the container announces a finite length above 0.
    std::optional<double> duration;
    // None for a file without video (or with only a cover picture).
    std::optional<MediaVideoTrack> video;
};

// Reads `path`'s duration and first video stream. A file that cannot be opened, is no regular
// file or is no accepted container gives an empty inspection; nothing throws.
MediaInspection inspectMedia(const std::filesystem::path& path);

}  // namespace tovu::platform
