#pragma once

#include "TovuPlatform/image/Image.h"

#include <cstdint>
#include <optional>
#include <string_view>

struct AVFormatContext;

namespace tovu::platform::detail {

// Frames decoded with FFmpeg for the thumbnail makers.
//
// Contract:
// - firstFrameThumbnail decodes the first frame of the input's best video stream (after a seek
//   into it when `seekIntoVideo`, as a video's thumbnail wants) and scales it so that its longer
//   side is `pixels` (kept at its own size when `pixels` is not above 0, and when it is no larger
//   than `pixels` and `enlarges` is false). None without a decodable stream, for a cover
//   picture of an audio file, and for a frame with a side above 16,384 pixels or more than `largestFrame` pixels.
// - pictureFromMemory reads bytes held in memory through the named demuxer only ("bmp_pipe",
//   "ico"): no probing, no file opened, nothing read beyond the bytes.
// - silenceFFmpegLog() (called by both, and by anyone opening an input first) keeps FFmpeg's own
//   log off stderr for the process; it loads FFmpeg's libraries, and throws MediaLibraryError
//   when they cannot be (libraries/MediaLibraries.h). loadedFFmpeg() does the same and answers
//   false instead (logged); pictureFromMemory gives none then.
void silenceFFmpegLog();
bool loadedFFmpeg();
std::optional<Image> firstFrameThumbnail(AVFormatContext* format, int pixels, bool seekIntoVideo,
                                         std::int64_t largestFrame, bool enlarges = true);
std::optional<Image> pictureFromMemory(std::string_view bytes, const char* demuxer, int pixels,
                                       std::int64_t largestFrame, bool enlarges = true);

}  // namespace tovu::platform::detail
