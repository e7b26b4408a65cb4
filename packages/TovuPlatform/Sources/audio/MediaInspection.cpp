/*
 * Opens the file through a MediaInput, takes the duration and the first moving-picture stream from
 * what FFmpeg parsed, and returns them by value. The stream and matrix pointers belong to the
 * local MediaInput, which closes on return, so they must not leave inspectMedia. A failed open
 * returns the inspection with both members empty.
 */
#include "TovuPlatform/audio/MediaInspection.h"

#include "TovuPlatform/audio/MediaInput.h"
#include "TovuPlatform/libraries/MediaLibraries.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <cmath>
#include <cstdint>

namespace tovu::platform {

// The zero test keeps the division defined. The absolute value drops a sign, so -1920 by 1080
// gives about 1.78.
std::optional<double> MediaVideoTrack::aspect() const {
    if (!std::isfinite(displayWidth) || !std::isfinite(displayHeight) || displayWidth == 0 || displayHeight == 0) {
        return std::nullopt;
    }
    return std::fabs(displayWidth / displayHeight);
}

MediaInspection inspectMedia(const std::filesystem::path& path) {
    MediaInspection inspection;
    MediaInput input;
    if (input.open(path, embeddedMediaContainers) != MediaInput::Failure::none) return inspection;
    const AVFormatContext* format = input.format();
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
        inspection.duration = static_cast<double>(format->duration) / AV_TIME_BASE;
    }
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        // Cover art in an audio file is a picture, not a video.
        if ((stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) continue;
        // The container's own length wins; a video stream's length, counted in its time base,
        // stands in. 180000 ticks of 1/90000 s make 2 s.
        if (!inspection.duration && stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
            inspection.duration = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
        }
        MediaVideoTrack track;
        track.width = stream->codecpar->width;
        track.height = stream->codecpar->height;
        track.displayWidth = track.width;
        track.displayHeight = track.height;
        std::size_t size = 0;
        const auto* matrix = reinterpret_cast<const std::int32_t*>(
            detail::ffmpeg().av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
        // The code below reads entries up to matrix[4], so side data shorter than nine integers is
        // ignored and the stored size stands.
        if (matrix != nullptr && size >= 9 * sizeof(std::int32_t)) {
            const double turn = detail::ffmpeg().av_display_rotation_get(matrix);
            if (std::isfinite(turn)) track.rotation = turn;
            // The matrix's linear part (16.16 fixed point) applied to the frame's size, as the
            // displayed picture has it; a shear or mirror keeps its extent.
            const double a = matrix[0] / 65536.0, b = matrix[1] / 65536.0;
            const double c = matrix[3] / 65536.0, d = matrix[4] / 65536.0;
            // For a 1920 × 1080 frame with a = 0, b = 1, c = -1, d = 0, the width becomes |-1080|
            // = 1080 and the height 1920.
            track.displayWidth = std::fabs(a * track.width + c * track.height);
            track.displayHeight = std::fabs(b * track.width + d * track.height);
        }
        inspection.video = track;
        break;
    }
    if (inspection.duration && !(std::isfinite(*inspection.duration) && *inspection.duration > 0)) {
        inspection.duration.reset();
    }
    return inspection;
}

}  // namespace tovu::platform
