#pragma once

#include "TovuPlatform/libraries/MediaLibraries.h"

#include <memory>

// Owners of FFmpeg's objects, so that every way out of a decoding function frees them. For the
// media adapters' own sources only: it includes FFmpeg's headers. The frees go through the
// libraries' table, loaded before any such object could exist.
namespace tovu::platform::detail {

struct CodecFreer {
    void operator()(AVCodecContext* context) const { ffmpeg().avcodec_free_context(&context); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { ffmpeg().av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { ffmpeg().av_packet_free(&packet); }
};
struct ScalerFreer {
    void operator()(SwsContext* context) const { ffmpeg().sws_freeContext(context); }
};

using Frame = std::unique_ptr<AVFrame, FrameFreer>;

}  // namespace tovu::platform::detail
