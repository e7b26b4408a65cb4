/*
 * Opens a video container through FFmpeg's run-time function table and leaves decoding and scaling
 * to `firstFrameThumbnail`, with the context closed on return.
 */
#include "TovuPlatform/image/VideoThumbnail.h"

#include "TovuPlatform/image/FFmpegFrames.h"
#include "TovuPlatform/libraries/MediaLibraries.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <limits>
#include <memory>

namespace tovu::platform {
namespace {

struct FormatCloser {
    // FFmpeg takes the pointer's address and nulls it; here that clears only this by-value copy.
    void operator()(AVFormatContext* context) const { detail::ffmpeg().avformat_close_input(&context); }
};

}  // namespace

std::optional<Image> videoThumbnail(const std::filesystem::path& file, int pixels) {
    if (pixels <= 0) {
        return std::nullopt;
    }
    if (!detail::loadedFFmpeg()) return std::nullopt;
    AVFormatContext* opened = nullptr;
    // On failure FFmpeg leaves `opened` null, so nothing needs closing.
    if (detail::ffmpeg().avformat_open_input(&opened, file.c_str(), nullptr, nullptr) < 0) {
        return std::nullopt;
    }
    std::unique_ptr<AVFormatContext, FormatCloser> format(opened);
    return detail::firstFrameThumbnail(format.get(), pixels, true, std::numeric_limits<std::int64_t>::max());
}

}  // namespace tovu::platform
