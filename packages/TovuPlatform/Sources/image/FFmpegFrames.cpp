/*
 * Turns an opened FFmpeg input, or picture bytes in memory, into one RGBA Image. Control runs from
 * pictureFromMemory, which wraps the bytes in a custom I/O context, to firstFrameThumbnail, which
 * picks a stream, checks its size, opens a decoder, takes one frame and scales it. FFmpeg objects
 * sit in unique_ptrs, and their declaration order matters, since later ones point into earlier
 * ones. The libraries must be loaded before the function table is used, which loadedFFmpeg does
 * without throwing.
 */
#include "TovuPlatform/image/FFmpegFrames.h"

#include "TovuPlatform/image/FFmpegOwners.h"
#include "TovuPlatform/libraries/MediaLibraries.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace tovu::platform::detail {
namespace {

// Frames beyond this many pixels on a side are refused rather than scaled.
constexpr int largestFrameSide = 16384;

struct FormatCloser {
    void operator()(AVFormatContext* context) const { ffmpeg().avformat_close_input(&context); }
};
// The buffer is freed through the context because FFmpeg may have replaced the one first given to
// it, and avio_context_free leaves the buffer alone.
struct IOFreer {
    void operator()(AVIOContext* context) const {
        ffmpeg().av_freep(&context->buffer);
        ffmpeg().avio_context_free(&context);
    }
};

// Decodes until the first frame comes out; none at the end of the stream or on an error.
Frame firstFrame(AVFormatContext* format, AVCodecContext* decoder, int stream) {
    Frame frame(ffmpeg().av_frame_alloc());
    std::unique_ptr<AVPacket, PacketFreer> packet(ffmpeg().av_packet_alloc());
    if (!frame || !packet) {
        return nullptr;
    }
    // Set once reading has ended. The decoder may still hold delayed frames, which it gives up
    // after a null packet.
    bool draining = false;
    for (;;) {
        const int received = ffmpeg().avcodec_receive_frame(decoder, frame.get());
        if (received == 0) {
            return frame;
        }
        // EAGAIN means the decoder wants more input. While draining there is none left to give, so
        // it ends the loop like any other error.
        if (received != AVERROR(EAGAIN) || draining) {
            return nullptr;
        }
        const int read = ffmpeg().av_read_frame(format, packet.get());
        if (read < 0) {
            draining = true;
            ffmpeg().avcodec_send_packet(decoder, nullptr);
            continue;
        }
        if (packet->stream_index == stream) {
            ffmpeg().avcodec_send_packet(decoder, packet.get());
        }
        // The packet is reused for the next read, so its data is released each time, for packets
        // of other streams too.
        ffmpeg().av_packet_unref(packet.get());
    }
}

Image scaled(const AVFrame& frame, int pixels, bool enlarges) {
    const bool fits = !enlarges && std::max(frame.width, frame.height) <= pixels;
    // With `pixels` 256, a 1920 × 1080 frame becomes 256 × 144. A 48 × 48 frame becomes 256 × 256,
    // or stays 48 × 48 when `enlarges` is false.
    const ImageSize size =
        pixels > 0 && !fits ? fittedSize(frame.width, frame.height, pixels) : ImageSize{frame.width, frame.height};
    Image image{size.width, size.height, {}};
    std::unique_ptr<SwsContext, ScalerFreer> scaler(
        ffmpeg().sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), size.width,
                                size.height, AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr));
    // An empty image reports the failure; firstFrameThumbnail tests for it through `rgba`.
    if (!scaler) {
        return {};
    }
    image.rgba.resize(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * 4);
    // RGBA is a packed format, so only the first plane is used. A stride of exactly width × 4
    // gives the unpadded rows that Image promises.
    std::uint8_t* planes[4] = {image.rgba.data(), nullptr, nullptr, nullptr};
    int strides[4] = {size.width * 4, 0, 0, 0};
    ffmpeg().sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
    return image;
}

// The sides are checked before the product, which therefore stays within 2^28 and cannot overflow.
// A side of 16,384 still passes; 16,385 does not.
bool isTooLarge(std::int64_t width, std::int64_t height, std::int64_t largestFrame) {
    return width <= 0 || height <= 0 || width > largestFrameSide || height > largestFrameSide ||
           width * height > largestFrame;
}

// The bytes a demuxer reads from memory, and where it has got to.
struct MemoryInput {
    std::string_view bytes;
    std::size_t position = 0;

    static int read(void* opaque, std::uint8_t* buffer, int size) {
        auto& input = *static_cast<MemoryInput*>(opaque);
        const std::size_t left = input.bytes.size() - input.position;
        if (left == 0) {
            // The end has its own code, as FFmpeg does not take a return of 0 for the end of the
            // input.
            return AVERROR_EOF;
        }
        const std::size_t taken = std::min(left, static_cast<std::size_t>(std::max(size, 0)));
        std::memcpy(buffer, input.bytes.data() + input.position, taken);
        input.position += taken;
        return static_cast<int>(taken);
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto& input = *static_cast<MemoryInput*>(opaque);
        const auto size = static_cast<std::int64_t>(input.bytes.size());
        // AVSEEK_SIZE asks for the length only and must not move the position.
        if ((whence & AVSEEK_SIZE) != 0) {
            return size;
        }
        std::int64_t target = offset;
        switch (whence & ~AVSEEK_FORCE) {
            case SEEK_SET:
                break;
            case SEEK_CUR:
                target += static_cast<std::int64_t>(input.position);
                break;
            case SEEK_END:
                target += size;
                break;
            default:
                return AVERROR(EINVAL);
        }
        // The end itself is a valid target, and the next read then reports the end. In 1,000
        // bytes, SEEK_END with -10 gives 990, and with 1 it is refused.
        if (target < 0 || target > size) {
            return AVERROR(EINVAL);
        }
        input.position = static_cast<std::size_t>(target);
        return target;
    }
};

}  // namespace

void silenceFFmpegLog() {
    static std::once_flag quieted;
    // If loading the libraries throws, call_once does not count the call as done, so a later call
    // tries again.
    std::call_once(quieted, [] { ffmpeg().av_log_set_level(AV_LOG_QUIET); });
}

bool loadedFFmpeg() {
    try {
        silenceFFmpegLog();
        return true;
    } catch (const MediaLibraryError& error) {
        logUnavailable(error);
        return false;
    }
}

std::optional<Image> firstFrameThumbnail(AVFormatContext* format, int pixels, bool seekIntoVideo,
                                         std::int64_t largestFrame, bool enlarges) {
    // Whoever opened `format` loaded the libraries.
    silenceFFmpegLog();
    if (ffmpeg().avformat_find_stream_info(format, nullptr) < 0) {
        return std::nullopt;
    }
    const AVCodec* codec = nullptr;
    const int stream = ffmpeg().av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0 || codec == nullptr) {
        return std::nullopt;
    }
    const AVStream* video = format->streams[stream];
    // A cover picture in an audio file is not a video.
    if (video->disposition & AV_DISPOSITION_ATTACHED_PIC) {
        return std::nullopt;
    }
    // A picture's header already tells its size: nothing absurd is decoded.
    if (video->codecpar->width > 0 && isTooLarge(video->codecpar->width, video->codecpar->height, largestFrame)) {
        return std::nullopt;
    }
    std::unique_ptr<AVCodecContext, CodecFreer> decoder(ffmpeg().avcodec_alloc_context3(codec));
    if (!decoder || ffmpeg().avcodec_parameters_to_context(decoder.get(), video->codecpar) < 0 ||
        ffmpeg().avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        return std::nullopt;
    }
    if (seekIntoVideo && format->duration > 0) {
        // A tenth of the way in, at most one second: a 5-second video seeks to 0.5 s, a 60-second
        // one to 1 s. The duration is in AV_TIME_BASE units, so it is then converted to the
        // stream's own.
        const std::int64_t target = std::min<std::int64_t>(format->duration / 10, AV_TIME_BASE);
        const std::int64_t position = ffmpeg().av_rescale_q(target, AV_TIME_BASE_Q, video->time_base);
        if (ffmpeg().av_seek_frame(format, stream, position, AVSEEK_FLAG_BACKWARD) < 0) {
            ffmpeg().av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD);
        }
        ffmpeg().avcodec_flush_buffers(decoder.get());
    }
    const Frame frame = firstFrame(format, decoder.get(), stream);
    // Checked again because the decoded frame can differ in size from what the header said.
    if (!frame || isTooLarge(frame->width, frame->height, largestFrame)) {
        return std::nullopt;
    }
    Image image = scaled(*frame, pixels, enlarges);
    if (image.rgba.empty()) {
        return std::nullopt;
    }
    return image;
}

std::optional<Image> pictureFromMemory(std::string_view bytes, const char* demuxer, int pixels,
                                       std::int64_t largestFrame, bool enlarges) {
    if (!loadedFFmpeg()) return std::nullopt;
    const AVInputFormat* input = ffmpeg().av_find_input_format(demuxer);
    if (input == nullptr || bytes.empty()) {
        return std::nullopt;
    }
    // Declared before `io` and `format`, which reach it through a raw pointer, so that it is
    // destroyed after both.
    MemoryInput memory{bytes, 0};
    constexpr int bufferSize = 1 << 16;
    auto* buffer = static_cast<std::uint8_t*>(ffmpeg().av_malloc(bufferSize));
    if (buffer == nullptr) {
        return std::nullopt;
    }
    std::unique_ptr<AVIOContext, IOFreer> io(
        ffmpeg().avio_alloc_context(buffer, bufferSize, 0, &memory, &MemoryInput::read, nullptr, &MemoryInput::seek));
    if (!io) {
        // No context took the buffer over, so it has to be freed by hand here.
        ffmpeg().av_free(buffer);
        return std::nullopt;
    }
    AVFormatContext* opened = ffmpeg().avformat_alloc_context();
    if (opened == nullptr) {
        return std::nullopt;
    }
    opened->pb = io.get();
    // Tells FFmpeg that `pb` belongs to the caller, so closing the input leaves it for `io` to
    // free.
    opened->flags |= AVFMT_FLAG_CUSTOM_IO;
    // On failure avformat_open_input frees the context itself.
    if (ffmpeg().avformat_open_input(&opened, nullptr, input, nullptr) < 0) {
        return std::nullopt;
    }
    // Declared after `io`, so the input is closed while its I/O context still exists.
    std::unique_ptr<AVFormatContext, FormatCloser> format(opened);
    return firstFrameThumbnail(format.get(), pixels, false, largestFrame, enlarges);
}

}  // namespace tovu::platform::detail
