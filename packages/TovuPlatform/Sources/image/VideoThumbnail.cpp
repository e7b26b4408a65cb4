#include "TovuPlatform/image/VideoThumbnail.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <memory>
#include <mutex>

namespace tovu::platform {
namespace {

// Frames beyond this many pixels on a side are refused rather than scaled.
constexpr int largestFrameSide = 16384;

struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScalerFreer {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

using Frame = std::unique_ptr<AVFrame, FrameFreer>;

// Decodes until the first frame comes out; none at the end of the stream or on an error.
Frame firstFrame(AVFormatContext* format, AVCodecContext* decoder, int stream) {
    Frame frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    if (!frame || !packet) {
        return nullptr;
    }
    bool draining = false;
    for (;;) {
        const int received = avcodec_receive_frame(decoder, frame.get());
        if (received == 0) {
            return frame;
        }
        if (received != AVERROR(EAGAIN) || draining) {
            return nullptr;
        }
        const int read = av_read_frame(format, packet.get());
        if (read < 0) {
            draining = true;
            avcodec_send_packet(decoder, nullptr);
            continue;
        }
        if (packet->stream_index == stream) {
            avcodec_send_packet(decoder, packet.get());
        }
        av_packet_unref(packet.get());
    }
}

Image scaled(const AVFrame& frame, int pixels) {
    const ImageSize size = fittedSize(frame.width, frame.height, pixels);
    Image image{size.width, size.height, {}};
    std::unique_ptr<SwsContext, ScalerFreer> scaler(
        sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), size.width, size.height,
                       AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler) {
        return {};
    }
    image.rgba.resize(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * 4);
    std::uint8_t* planes[4] = {image.rgba.data(), nullptr, nullptr, nullptr};
    int strides[4] = {size.width * 4, 0, 0, 0};
    sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
    return image;
}

}  // namespace

std::optional<Image> videoThumbnail(const std::filesystem::path& file, int pixels) {
    if (pixels <= 0) {
        return std::nullopt;
    }
    static std::once_flag quieted;
    std::call_once(quieted, [] { av_log_set_level(AV_LOG_QUIET); });

    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, file.c_str(), nullptr, nullptr) < 0) {
        return std::nullopt;
    }
    std::unique_ptr<AVFormatContext, FormatCloser> format(opened);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) {
        return std::nullopt;
    }
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0 || codec == nullptr) {
        return std::nullopt;
    }
    const AVStream* video = format->streams[stream];
    // A cover picture in an audio file is not a video.
    if (video->disposition & AV_DISPOSITION_ATTACHED_PIC) {
        return std::nullopt;
    }
    std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), video->codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        return std::nullopt;
    }
    if (format->duration > 0) {
        const std::int64_t target = std::min<std::int64_t>(format->duration / 10, AV_TIME_BASE);
        const std::int64_t position = av_rescale_q(target, AV_TIME_BASE_Q, video->time_base);
        if (av_seek_frame(format.get(), stream, position, AVSEEK_FLAG_BACKWARD) < 0) {
            av_seek_frame(format.get(), stream, 0, AVSEEK_FLAG_BACKWARD);
        }
        avcodec_flush_buffers(decoder.get());
    }
    const Frame frame = firstFrame(format.get(), decoder.get(), stream);
    if (!frame || frame->width <= 0 || frame->height <= 0 || frame->width > largestFrameSide ||
        frame->height > largestFrameSide) {
        return std::nullopt;
    }
    Image image = scaled(*frame, pixels);
    if (image.rgba.empty()) {
        return std::nullopt;
    }
    return image;
}

}  // namespace tovu::platform
